# The plug-in builds: one list of them, each with its properties, and the
# SDK layer of each interface generation they are made on.
#
#   tintaxis_build(TARGET FILE file GENERATION r13|r20 WIDTHS bits...
#                  [SOURCES extra sources...] [EXPORTS extra exports...])
#
# adds one build to the list when this configuration's pointer width is one
# of WIDTHS: a dynamic library of source/tintaxis.cpp and SOURCES on the
# generation's SDK, at plugins/<file>/<file> with the res folder beside it,
# exporting plugin_main and EXPORTS.  Everything else loops over the list:
#
#   tintaxis_builds(var)                 the build targets, in the order added
#   tintaxis_build_of(generation var)    the build of a generation, or ""
#
# and reads a build's properties from its target: TX_FILE (file name),
# TX_GENERATION, TX_EXPORTS (every export), TX_LABEL (the file name as an
# identifier, for test names).

set(TINTAXIS_SDK_SOURCES
  ${CMAKE_SOURCE_DIR}/sdk/src/entry.cpp
  ${CMAKE_SOURCE_DIR}/sdk/src/objects.cpp
  ${CMAKE_SOURCE_DIR}/sdk/src/data_classes.cpp)

# tx_sdk_<generation>: the generation's header (sdk/include/r13 or r20,
# found by the include path) and source hold everything in which the two
# generations differ.
function(tintaxis_sdk gen)
  set(target tx_sdk_${gen})
  if(TARGET ${target})
    return()
  endif()
  add_library(${target} STATIC ${TINTAXIS_SDK_SOURCES} ${CMAKE_SOURCE_DIR}/sdk/src/${gen}/generation.cpp)
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/abi ${CMAKE_SOURCE_DIR}/sdk/include
    ${CMAKE_SOURCE_DIR}/sdk/include/${gen})
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(gen STREQUAL "r20")
    # The framework stand-in that the R20 module declaration registers with.
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/sdk/framework/framework.cpp)
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/sdk/framework)
  endif()
endfunction()

function(tintaxis_build target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FILE;GENERATION" "WIDTHS;SOURCES;EXPORTS")
  math(EXPR width "${CMAKE_SIZEOF_VOID_P} * 8")
  if(NOT width IN_LIST arg_WIDTHS)
    return()
  endif()
  string(TOUPPER "${arg_GENERATION}" gen)
  if(DEFINED TINTAXIS_${gen} AND NOT TINTAXIS_${gen})
    return()  # switched off in this configuration
  endif()
  list(TRANSFORM arg_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
  tintaxis_sdk(${arg_GENERATION})
  set(exports plugin_main ${arg_EXPORTS})
  tx_plugin_library(${target} ${CMAKE_BINARY_DIR}/plugins/${arg_FILE} ${arg_FILE} ${arg_GENERATION}
    "${exports}" ${CMAKE_SOURCE_DIR}/source/tintaxis.cpp ${arg_SOURCES})
  set_property(GLOBAL APPEND PROPERTY TINTAXIS_BUILDS ${target})
endfunction()

function(tintaxis_builds var)
  get_property(builds GLOBAL PROPERTY TINTAXIS_BUILDS)
  set(${var} ${builds} PARENT_SCOPE)
endfunction()

function(tintaxis_build_of generation var)
  tintaxis_builds(builds)
  set(found "")
  foreach(t IN LISTS builds)
    get_target_property(g ${t} TX_GENERATION)
    if(g STREQUAL generation)
      set(found ${t})
    endif()
  endforeach()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# tintaxis_build_like(target build dir sources...)
# A library of these sources made exactly as the build is (generation,
# exports, link options, res folder), to dir/<the build's file>.
function(tintaxis_build_like target build dir)
  get_target_property(file ${build} TX_FILE)
  get_target_property(gen ${build} TX_GENERATION)
  get_target_property(exports ${build} TX_EXPORTS)
  tx_plugin_library(${target} ${dir} ${file} ${gen} "${exports}" ${ARGN})
endfunction()

function(tx_plugin_library target dir file gen exports)
  add_library(${target} MODULE ${ARGN})
  target_link_libraries(${target} PRIVATE tx_sdk_${gen})
  # GCC would split Output into its null-pointer guard and a separate body,
  # which costs every sample one more call; the build stays one function.
  # On ELF systems the build's calls into the C library (fmod, three a
  # sample) go straight through the GOT instead of a PLT stub.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-partial-inlining>
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<PLATFORM_ID:Windows>>>:-fno-plt>)
  string(REGEX REPLACE "[^A-Za-z0-9]" "_" label "${file}")
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME ${file}
    LIBRARY_OUTPUT_DIRECTORY ${dir}
    RUNTIME_OUTPUT_DIRECTORY ${dir}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    TX_FILE ${file} TX_GENERATION ${gen} TX_EXPORTS "${exports}" TX_LABEL ${label})
  if(WIN32)
    # Nothing beyond the system DLLs: the compiler's run time is linked in.
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  else()
    # Exactly the build's exports, from a version script of its own.
    list(JOIN exports ";\n    " names)
    set(map ${CMAKE_BINARY_DIR}/exports/${target}.map)
    file(CONFIGURE OUTPUT ${map} CONTENT "{\n  global:\n    ${names};\n  local:\n    *;\n};\n" @ONLY)
    target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--version-script=${map})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
    # In a clang sanitizer build the sanitizers' run time is linked into the
    # program that loads a plug-in, so the plug-in's references to it stay
    # open until it is loaded.
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
      target_link_options(${target} PRIVATE -Wl,-z,undefs)
    endif()
  endif()
  # The res folder beside the build, copied again whenever one of its files
  # changes (a new or removed file is seen at the next configure).
  file(GLOB_RECURSE res RELATIVE ${CMAKE_SOURCE_DIR}/res CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/*)
  set(sources "")
  set(copies "")
  foreach(f IN LISTS res)
    list(APPEND sources ${CMAKE_SOURCE_DIR}/res/${f})
    list(APPEND copies ${dir}/res/${f})
  endforeach()
  add_custom_command(OUTPUT ${copies}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/res ${dir}/res
    DEPENDS ${sources}
    COMMENT "Copying the res folder beside ${file}"
    VERBATIM)
  add_custom_target(${target}_res DEPENDS ${copies})
  add_dependencies(${target} ${target}_res)
endfunction()

# tintaxis_build_list(HEADER ARRAY [PREFIX])
# Writes HEADER declaring `static const char* const ARRAY[]` with the path of
# every plug-in build of this configuration, each after PREFIX.
function(tintaxis_build_list header array)
  set(prefix "${ARGV2}")
  set(paths "")
  tintaxis_builds(builds)
  foreach(t IN LISTS builds)
    list(APPEND paths "${prefix}$<TARGET_FILE:${t}>")
  endforeach()
  list(JOIN paths "\",\n  \"" text)
  file(GENERATE OUTPUT ${header} CONTENT
"// Generated by CMake: the plug-in builds of this configuration.
#pragma once
static const char* const ${array}[] = {
  \"${text}\"
};
")
endfunction()

# tintaxis_depends_on_builds(target): target needs every build made first.
function(tintaxis_depends_on_builds target)
  tintaxis_builds(builds)
  if(builds)
    add_dependencies(${target} ${builds})
  endif()
endfunction()

# The compile options of the project's own code (not GoogleTest's): every
# target defined in a folder of this source tree gets them.
function(tintaxis_apply_options dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_compile_options(${t} BEFORE PRIVATE ${TINTAXIS_COMPILE_OPTIONS})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(s IN LISTS subdirs)
    string(FIND "${s}/" "${CMAKE_SOURCE_DIR}/" at)
    if(at EQUAL 0)
      tintaxis_apply_options(${s})
    endif()
  endforeach()
endfunction()
