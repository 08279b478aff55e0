# Windows builds: checks of the built files that run on the build machine,
# with no emulator (cmake/check_pe.cmake).  Included at the end of the top
# CMakeLists.txt, when every target exists.
#
# Each plug-in DLL: its object format, that it is a DLL, its exports (exactly
# plugin_main; the R20 build also g_privateBinary), its imports (system DLLs
# only), that the project's own objects in it do no x87 arithmetic, and that
# the whole DLL does none outside the run-time functions of tx_runtime_x87.
# The host's programs: format and imports.

enable_testing()

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(tx_pe_format pei-x86-64)
else()
  set(tx_pe_format pei-i386)
  # Said once here; every test that would run a 32-bit program is then
  # reported by ctest as skipped (cmake/wine_run.sh).
  if(CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine_run.sh$")
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --check-32-bit
      RESULT_VARIABLE status ERROR_VARIABLE why OUTPUT_QUIET)
    if(NOT status EQUAL 0)
      string(STRIP "${why}" why)
      message(WARNING "${why}\nThe tests that run the 32-bit Windows programs will be reported as skipped.")
    endif()
  endif()
endif()
if(NOT CMAKE_OBJDUMP)
  message(FATAL_ERROR "No objdump for ${CMAKE_SYSTEM_NAME} files (CMAKE_OBJDUMP): the checks of the DLLs need it")
endif()

# The only x87 arithmetic the whole DLL may hold, all of it in the MinGW run
# time: fmod's fprem loop, which computes the remainder exactly (it is always
# a double), and printf's conversion of a floating-point number to text,
# which the plug-in never formats.
set(tx_runtime_x87 "fmod:fprem,__gdtoa:*")

# The object files of a target and of the project's static libraries it
# links, joined by ','.
function(tx_own_objects target out)
  set(objects "$<TARGET_OBJECTS:${target}>")
  get_target_property(libs ${target} LINK_LIBRARIES)
  foreach(lib IN LISTS libs)
    if(TARGET ${lib})
      get_target_property(type ${lib} TYPE)
      if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
        list(APPEND objects "$<TARGET_OBJECTS:${lib}>")
      endif()
    endif()
  endforeach()
  set(${out} "$<JOIN:${objects},,>" PARENT_SCOPE)
endfunction()

tintaxis_builds(tx_builds)
foreach(t IN LISTS tx_builds)
  get_target_property(label ${t} TX_LABEL)
  get_target_property(exports ${t} TX_EXPORTS)
  list(JOIN exports "," exports)
  tx_own_objects(${t} objects)
  add_test(NAME pe_check_${label}
    COMMAND ${CMAKE_COMMAND}
      "-DOBJDUMP=${CMAKE_OBJDUMP}"
      "-DFILE=$<TARGET_FILE:${t}>"
      -DFORMAT=${tx_pe_format} -DKIND=dll
      -DEXPORTS=${exports}
      "-DOBJECTS=${objects}"
      "-DRUNTIME_X87=${tx_runtime_x87}"
      -P ${CMAKE_SOURCE_DIR}/cmake/check_pe.cmake)
endforeach()

foreach(t shaderhost tintaxis_tests)
  if(TARGET ${t})
    add_test(NAME pe_check_${t}
      COMMAND ${CMAKE_COMMAND}
        "-DOBJDUMP=${CMAKE_OBJDUMP}"
        "-DFILE=$<TARGET_FILE:${t}>"
        -DFORMAT=${tx_pe_format} -DKIND=exe
        -P ${CMAKE_SOURCE_DIR}/cmake/check_pe.cmake)
  endif()
endforeach()

# The shipped folders (cmake/package.cmake): packaged and checked like the
# build, and where the host runs here, the stripped DLL renders the golden
# scene (tests/golden_render.cmake) from its package folder.
if(TARGET package_plugins)
  add_test(NAME package_plugins
    COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target package_plugins)
  set_tests_properties(package_plugins PROPERTIES FIXTURES_SETUP tx_package)
  foreach(t IN LISTS tx_builds)
    get_target_property(file ${t} TX_FILE)
    get_target_property(label ${t} TX_LABEL)
    get_target_property(exports ${t} TX_EXPORTS)
    list(JOIN exports "," exports)
    set(packaged ${tx_package_dir}/${file}/${file})
    add_test(NAME package_check_${label}
      COMMAND ${CMAKE_COMMAND}
        "-DOBJDUMP=${CMAKE_OBJDUMP}" "-DFILE=${packaged}"
        -DFORMAT=${tx_pe_format} -DKIND=dll -DEXPORTS=${exports}
        -P ${CMAKE_SOURCE_DIR}/cmake/check_pe.cmake)
    set_tests_properties(package_check_${label} PROPERTIES FIXTURES_REQUIRED tx_package)
    if(TARGET shaderhost AND CMAKE_CROSSCOMPILING_EMULATOR)
      set(threads "")
      if(TINTAXIS_TESTS_ONE_THREAD)
        set(threads -DTHREADS=1)
      endif()
      add_test(NAME package_render_${label}
        COMMAND ${CMAKE_COMMAND}
          "-DSHADERHOST=$<TARGET_FILE:shaderhost>"
          "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
          "-DBUILD=Z:${packaged}"
          "-DOUTPUT=package_${label}.png" ${threads}
          -P ${CMAKE_SOURCE_DIR}/tests/golden_render.cmake
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
      # A program that cannot run here counts as skipped (tests/CMakeLists.txt).
      set_tests_properties(package_render_${label} PROPERTIES FIXTURES_REQUIRED tx_package
        SKIP_RETURN_CODE 77 SKIP_REGULAR_EXPRESSION "the 32-bit Windows run was skipped")
    endif()
  endforeach()
endif()
