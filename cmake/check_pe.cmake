# Checks a Windows file of a cross build as a file, without running it:
#   cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DFILE=F -DFORMAT=pei-x86-64
#         -DKIND=dll|exe [-DEXPORTS=a,b]
#         [-DOBJECTS=o1,o2] -P cmake/check_pe.cmake
#
# FORMAT  the object format objdump reports (pei-x86-64 or pei-i386)
# KIND    dll: the file must be a DLL; exe: a program
# EXPORTS the names the DLL exports, exactly: no other name, no stdcall
#         decoration (name@N), no leading underscore
# OBJECTS object files of the project's own code: they must do their
#         floating-point arithmetic in SSE2, never on the x87 stack
#
# Every file may import only DLLs that every Windows has: the compiler's run
# time (libgcc, libstdc++, winpthread) must be linked in.

cmake_minimum_required(VERSION 3.22)

foreach(v OBJDUMP FILE FORMAT KIND)
  if(NOT DEFINED ${v} OR "${${v}}" STREQUAL "")
    message(FATAL_ERROR "check_pe: -D${v}=... is missing")
  endif()
endforeach()
if(NOT EXISTS "${FILE}")
  message(FATAL_ERROR "check_pe: ${FILE}: no such file")
endif()

set(failures "")
macro(fail text)
  string(APPEND failures "\n  ${text}")
endmacro()

function(objdump out)
  execute_process(COMMAND ${OBJDUMP} ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "check_pe: ${OBJDUMP} ${ARGN} failed (${status}): ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Format.
objdump(head -f "${FILE}")
if(NOT head MATCHES "file format ([^\n]+)")
  message(FATAL_ERROR "check_pe: ${FILE}: objdump names no file format:\n${head}")
endif()
string(STRIP "${CMAKE_MATCH_1}" format)
if(NOT format STREQUAL FORMAT)
  fail("file format ${format}, expected ${FORMAT}")
endif()

objdump(priv -p "${FILE}")

# DLL or program: the DLL flag of the file header's characteristics.
string(REGEX MATCH "Characteristics 0x[0-9a-fA-F]+\n(\t[^\n]*\n)*" characteristics "${priv}")
if(characteristics MATCHES "\n\tDLL\n")
  set(is_dll TRUE)
else()
  set(is_dll FALSE)
endif()
if(KIND STREQUAL "dll" AND NOT is_dll)
  fail("not a DLL (file header: ${characteristics})")
elseif(KIND STREQUAL "exe" AND is_dll)
  fail("a DLL, expected a program")
endif()

# Imports.
set(system_dlls kernel32.dll msvcrt.dll ucrtbase.dll ntdll.dll user32.dll advapi32.dll
    ws2_32.dll bcrypt.dll shell32.dll ole32.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${priv}")
set(imports "")
foreach(line IN LISTS import_lines)
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  list(APPEND imports "${dll}")
  string(TOLOWER "${dll}" lower)
  if(NOT lower IN_LIST system_dlls AND NOT lower MATCHES "^api-ms-win-[a-z0-9-]+\\.dll$")
    fail("imports ${dll}, which is no system DLL (link the run time statically)")
  endif()
endforeach()

# Exports: the name table, one "[ N] name" line each.
set(exports "")
if(priv MATCHES "\\[Ordinal/Name Pointer\\] Table\n(([ \t]*\\[[ 0-9]+\\][^\n]*\n)*)")
  # Brackets would upset CMake's lists: take the names out first.
  string(REGEX REPLACE "[ \t]*\\[[ 0-9]+\\][ \t]*" "" names "${CMAKE_MATCH_1}")
  string(REGEX MATCHALL "[^\n]+" exports "${names}")
endif()

if(KIND STREQUAL "dll")
  string(REPLACE "," ";" expected "${EXPORTS}")
  foreach(name IN LISTS expected)
    if(NOT name IN_LIST exports)
      fail("does not export ${name}")
    endif()
  endforeach()
  foreach(name IN LISTS exports)
    if(NOT name IN_LIST expected)
      if(name MATCHES "@[0-9]+$" OR name MATCHES "^_")
        fail("exports the decorated name ${name}")
      else()
        fail("exports ${name}, which it should keep to itself")
      endif()
    endif()
  endforeach()
elseif(exports)
  fail("a program that exports ${exports}")
endif()

# x87 arithmetic in the project's own objects.  Loads and stores (fld, fst,
# fstp) carry a double unchanged and are how the 32-bit calling convention
# returns one; sign operations (fabs, fchs) and fxch are exact too.
# Everything that rounds must be SSE2.
set(x87 "")
string(REPLACE "," ";" objects "${OBJECTS}")
foreach(obj IN LISTS objects)
  if(NOT EXISTS "${obj}")
    message(FATAL_ERROR "check_pe: object ${obj}: no such file")
  endif()
  objdump(code -d --no-show-raw-insn "${obj}")
  string(REGEX MATCHALL "\n[ \t]*[0-9a-f]+:[ \t]+(fi?(add|sub|subr|mul|div|divr)(p|[lsq])?|fsqrt|fprem1?|frndint|fscale|f2xm1|fyl2xp?1?|fsin|fcos|fsincos|fptan|fpatan|fxtract)[ \t\n][^\n]*" hits "${code}")
  if(hits)
    list(LENGTH hits n)
    list(GET hits 0 first)
    string(STRIP "${first}" first)
    get_filename_component(name "${obj}" NAME)
    list(APPEND x87 "${name}: ${n} x87 arithmetic instructions, first: ${first}")
  endif()
endforeach()
foreach(line IN LISTS x87)
  fail("${line}")
endforeach()

list(JOIN imports ", " imports_text)
list(JOIN exports ", " exports_text)
if(failures)
  message(FATAL_ERROR "check_pe: ${FILE} (${format}; imports ${imports_text}; exports ${exports_text}):${failures}")
endif()
list(LENGTH objects nobj)
message(STATUS "${FILE}: ${format}, ${KIND}; imports ${imports_text}; exports ${exports_text}; "
               "${nobj} objects without x87 arithmetic")
