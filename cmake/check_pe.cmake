# Checks a Windows file of a cross build as a file, without running it:
#   cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DFILE=F -DFORMAT=pei-x86-64
#         -DKIND=dll|exe [-DEXPORTS=a,b]
#         [-DOBJECTS=o1,o2] [-DRUNTIME_X87=name:mnemonics,...] -P cmake/check_pe.cmake
#
# FORMAT  the object format objdump reports (pei-x86-64 or pei-i386)
# KIND    dll: the file must be a DLL; exe: a program
# EXPORTS the names the DLL exports, exactly: no other name, no stdcall
#         decoration (name@N), no leading underscore
# OBJECTS object files of the project's own code: they must do their
#         floating-point arithmetic in SSE2, never on the x87 stack
# RUNTIME_X87
#         the whole file's x87 arithmetic: only in the run-time functions
#         named here, each as NAME:MNEMONICS (MNEMONICS: the instructions it
#         may use, separated by '|', or '*' for any), separated by ','.  The C
#         name as written; the check adds the 32-bit underscore.  Needs the
#         file's symbol table.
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
set(x87_arithmetic "(fi?(add|sub|subr|mul|div|divr)(p|[lsq])?|fsqrt|fprem1?|frndint|fscale|f2xm1|fyl2xp?1?|fsin|fcos|fsincos|fptan|fpatan|fxtract)")
set(x87_line "\n[ \t]*[0-9a-f]+:[ \t]+${x87_arithmetic}[ \t\n][^\n]*")
# objdump's text with every line between newlines of its own, so that a
# match that ends with one line's newline leaves the next line's.  The lists
# of constructor and destructor addresses that the linker puts into .text
# are data, not code: their blocks are left out.
function(disassemble out)
  objdump(text -d --no-show-raw-insn ${ARGN})
  string(REGEX REPLACE "\n[0-9a-f]+ <(\\.ctors|\\.dtors|_*__CTOR_LIST__|_*__DTOR_LIST__)>:\n([^\n]+\n)*" "\n" text "${text}")
  string(REPLACE "\n" "\n\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
set(x87 "")
string(REPLACE "," ";" objects "${OBJECTS}")
foreach(obj IN LISTS objects)
  if(NOT EXISTS "${obj}")
    message(FATAL_ERROR "check_pe: object ${obj}: no such file")
  endif()
  disassemble(code "${obj}")
  string(REGEX MATCHALL "${x87_line}" hits "${code}")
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

# x87 arithmetic in the whole file, the linked-in run time included: only
# in the functions of RUNTIME_X87, with the instructions each may use.
set(runtime_x87 "")
if(DEFINED RUNTIME_X87)
  disassemble(whole "${FILE}")
  string(REGEX MATCHALL "${x87_line}" all_hits "${whole}")
  set(allowed "")
  string(REPLACE "," ";" entries "${RUNTIME_X87}")
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^([A-Za-z0-9_]+):(.+)$")
      message(FATAL_ERROR "check_pe: RUNTIME_X87 entry '${entry}' is not NAME:MNEMONICS")
    endif()
    set(fn "${CMAKE_MATCH_1}")
    set(may "${CMAKE_MATCH_2}")
    if(FORMAT STREQUAL "pei-i386")
      set(fn "_${fn}")
    endif()
    disassemble(body "--disassemble=${fn}" "${FILE}")
    string(REGEX MATCHALL "${x87_line}" hits "${body}")
    list(LENGTH hits n)
    if(n GREATER 0)
      list(APPEND runtime_x87 "${fn} (${n})")
    endif()
    foreach(h IN LISTS hits)
      string(REGEX MATCH "([0-9a-f]+):[ \t]+([a-z0-9]+)" _ "${h}")
      set(address "${CMAKE_MATCH_1}")
      set(mnemonic "${CMAKE_MATCH_2}")
      list(APPEND allowed "${address}")
      if(NOT may STREQUAL "*")
        if(NOT mnemonic MATCHES "^(${may})$")
          fail("${fn} uses x87 ${mnemonic} at ${address}; it may use only ${may}")
        endif()
      endif()
    endforeach()
  endforeach()
  set(outside "")
  foreach(h IN LISTS all_hits)
    string(REGEX MATCH "([0-9a-f]+):" _ "${h}")
    if(NOT CMAKE_MATCH_1 IN_LIST allowed)
      list(APPEND outside "${h}")
    endif()
  endforeach()
  if(outside)
    # Name the function of the first: the last symbol line before it.
    list(LENGTH outside n)
    list(GET outside 0 first)
    string(FIND "${whole}" "${first}" at)
    string(SUBSTRING "${whole}" 0 ${at} before)
    string(REGEX MATCHALL "\n[0-9a-f]+ <[^>\n]+>:" symbols "${before}")
    set(where "an unnamed function")
    if(symbols)
      list(GET symbols -1 where)
      string(STRIP "${where}" where)
    endif()
    string(STRIP "${first}" first)
    fail("${n} x87 arithmetic instructions outside the allowed run-time functions, first in ${where} ${first}")
  endif()
endif()

list(JOIN imports ", " imports_text)
list(JOIN exports ", " exports_text)
if(failures)
  message(FATAL_ERROR "check_pe: ${FILE} (${format}; imports ${imports_text}; exports ${exports_text}):${failures}")
endif()
list(LENGTH objects nobj)
set(runtime_text "")
if(DEFINED RUNTIME_X87)
  list(JOIN runtime_x87 ", " runtime_text)
  if(runtime_text STREQUAL "")
    set(runtime_text "none")
  endif()
  set(runtime_text "; x87 arithmetic elsewhere only in: ${runtime_text}")
endif()
message(STATUS "${FILE}: ${format}, ${KIND}; imports ${imports_text}; exports ${exports_text}; "
               "${nobj} objects without x87 arithmetic${runtime_text}")
