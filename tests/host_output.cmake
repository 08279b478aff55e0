# What shaderhost prints for one build, compared line for line with the
# expected text in tests/fixtures/host_output/: `info` (its registration and
# defaults) and `sample` of a fixed set of points in several settings
# (turbulence on and off, texture and world space, every mode).  The colours
# are printed exactly, so every configuration (Linux 64- and 32-bit, Windows
# under wine, 32-bit Windows under qemu) must give the same bits as the
# expected files, which were recorded from linux64.
#
# Included from tests/CMakeLists.txt, this file adds one test per build and
# case.  Run as a script it runs one case and compares:
#   cmake -DSHADERHOST=PROGRAM [-DEMULATOR=RUNNER] -DBUILD=PLUGIN_FILE
#         -DGENERATION=R13|R20 -DCASE=NAME [-DPLATFORM=Linux|Windows] [-DUPDATE=ON]
#         -P tests/host_output.cmake
# UPDATE=ON writes the expected file instead (record it from linux64).
# Where a platform prints otherwise, its own file NAME_PLATFORM.txt is
# compared: the R20 build's info lists its framework units in the order
# their static initialisers ran, which differs on Windows (recorded from
# win64).

set(TX_HOST_OUTPUT_CASES info sample_defaults sample_add_turbulence sample_average_blend
    sample_other_mode_world sample_multiply_world)

if(NOT CMAKE_SCRIPT_MODE_FILE)
  tintaxis_builds(tx_builds)
  foreach(t IN LISTS tx_builds)
    get_target_property(label ${t} TX_LABEL)
    get_target_property(generation ${t} TX_GENERATION)
    string(TOUPPER ${generation} generation)
    foreach(case IN LISTS TX_HOST_OUTPUT_CASES)
      add_test(NAME ${case}_${label}
        COMMAND ${CMAKE_COMMAND}
          "-DSHADERHOST=$<TARGET_FILE:shaderhost>"
          "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
          "-DBUILD=${TX_TEST_PATH_PREFIX}$<TARGET_FILE:${t}>"
          -DGENERATION=${generation} -DCASE=${case} -DPLATFORM=${CMAKE_SYSTEM_NAME}
          -P ${CMAKE_CURRENT_LIST_FILE}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endforeach()
  endforeach()
  return()
endif()

cmake_minimum_required(VERSION 3.22)

foreach(v SHADERHOST BUILD GENERATION CASE)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "host output: -D${v}=... is missing")
  endif()
endforeach()

# The points every sample case colours: inside the unit cube, on its faces,
# outside it on both sides, far out and at a negative zero.
set(points
  0.25 0.5 0.75
  0 0 0
  1 1 1
  0.999 0.001 0.5
  -0.3 1.7 2.25
  -2.5 -0.125 3.875
  12345.678 -9876.5 0.0625
  -0 0.5 -1)
# Coloured gradients for the cases that name them.  Their knots are
# separated by ';', so they go on the command line as quoted arguments.
set(gradient_x "TINTAXIS_GRADIENT_X=0:1,0.2,0.1:1:0.5:2;0.6:0.1,0.8,0.3:1.2:0.3:1;1:0,0,1:1:0.5:0")
set(gradient_y "TINTAXIS_GRADIENT_Y=0:0.9,0.9,0.2:1:0.7:2;1:0.2,0.1,0.6:1:0.5:2")
set(gradient_z "TINTAXIS_GRADIENT_Z=0:0,0,0;0.5:1,0.5,0.25:2:0.5:1;1:0.3,0.3,0.3")
set(gradients OFF)

set(options "")
if(CASE STREQUAL "info")
  set(command info)
  set(points "")
  set(expected info_${GENERATION}.txt)
else()
  set(expected ${CASE}.txt)
  if(CASE STREQUAL "sample_defaults")
    # A new shader: multiply, texture space, tiled, no turbulence.
  elseif(CASE STREQUAL "sample_add_turbulence")
    # Texture space: the volume record's world point is there and unused.
    set(gradients ON)
    set(options --set TINTAXIS_MODE=TINTAXIS_MODE_ADD --world 0.3,-1.2,2.5 --time 1.5
        --set TINTAXIS_TURB_STRENGTH=0.4 --set TINTAXIS_TURB_OCTAVES=3
        --set TINTAXIS_SCALE=0.5,2,0 --set TINTAXIS_OFFSET=0.1,0.2,-0.3)
  elseif(CASE STREQUAL "sample_average_blend")
    set(gradients ON)
    set(options --set TINTAXIS_MODE=TINTAXIS_MODE_AVERAGE --time 0.75
        --set TINTAXIS_TURB_STRENGTH=0.6 --set TINTAXIS_TURB_OCTAVES=4.5 --set TINTAXIS_TURB_FREQUENCY=2.5
        --set TINTAXIS_TURB_SPEED=0.5 --set TINTAXIS_TURB_BLEND=true --set TINTAXIS_TILE=false)
  elseif(CASE STREQUAL "sample_other_mode_world")
    # World space: every sample takes the volume record's point, whatever
    # its texture point; a mode with no combination returns the point as
    # scaled, shifted and disturbed.
    set(gradients ON)
    set(options --set TINTAXIS_MODE=5 --set TINTAXIS_SPACE=TINTAXIS_SPACE_WORLD
        --world -1.5,0.25,7 --time 2 --set TINTAXIS_TILE=false --set TINTAXIS_SCALE=2,4,8
        --set TINTAXIS_OFFSET=0.5,0,-0.25 --set TINTAXIS_TURB_STRENGTH=0.8 --set TINTAXIS_TURB_OCTAVES=2.25)
  elseif(CASE STREQUAL "sample_multiply_world")
    # World space without turbulence, tiled, coloured gradients.
    set(gradients ON)
    set(options --set TINTAXIS_SPACE=TINTAXIS_SPACE_WORLD --world 2.75,-0.4,1.125)
  else()
    message(FATAL_ERROR "host output: unknown case '${CASE}'")
  endif()
  set(command sample)
endif()

if(gradients)
  execute_process(
    COMMAND ${EMULATOR} ${SHADERHOST} ${command} ${BUILD}
      --set "${gradient_x}" --set "${gradient_y}" --set "${gradient_z}" ${options} ${points}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
else()
  execute_process(
    COMMAND ${EMULATOR} ${SHADERHOST} ${command} ${BUILD} ${options} ${points}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "shaderhost ${CASE} of ${BUILD} failed (exit ${status}):\n${out}${err}")
endif()
# Windows programs end their lines with CR LF; the build's path differs by
# machine and platform.
string(REPLACE "\r" "" out "${out}")
string(REGEX REPLACE "^build: [^\n]*" "build: BUILD" out "${out}")

set(file ${CMAKE_CURRENT_LIST_DIR}/fixtures/host_output/${expected})
string(REGEX REPLACE "\\.txt$" "_${PLATFORM}.txt" own "${file}")
if(DEFINED PLATFORM AND EXISTS ${own})
  set(file ${own})
endif()
if(UPDATE)
  file(WRITE ${file} "${out}")
  message(STATUS "wrote ${file}")
  return()
endif()
file(READ ${file} want)
if(NOT out STREQUAL want)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${CASE}_${GENERATION}.out "${out}")
  message(FATAL_ERROR "shaderhost ${CASE} of ${BUILD} differs from ${file}:\n"
                      "got (also in ${CMAKE_CURRENT_BINARY_DIR}/${CASE}_${GENERATION}.out):\n${out}")
endif()
message(STATUS "shaderhost ${CASE} of ${BUILD}: as expected")
