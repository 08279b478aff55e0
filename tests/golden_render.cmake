# The golden render: one fixed scene with turbulence on, rendered by the
# stand-in host from every plug-in build of every configuration (Linux 64-
# and 32-bit, Windows under wine).  Each must give the same pixels, so each
# is compared with the one hash below, recorded from the linux64 build.
#
# Included from tests/CMakeLists.txt, this file adds one test per build.
# Run as a script it renders and compares:
#   cmake -DSHADERHOST=PROGRAM [-DEMULATOR=RUNNER] -DBUILD=PLUGIN_FILE
#         -DOUTPUT=FILE.png [-DTHREADS=N] -P tests/golden_render.cmake
# THREADS sets the number of render threads (default: every core); the
# one-thread configuration (TINTAXIS_TESTS_ONE_THREAD) renders on one.
# The scene's command line is the execute_process call below; a change of
# it, or of what the shader computes, needs a new hash from linux64.

set(TINTAXIS_GOLDEN_HASH 167b1d3f05049d1c)

if(NOT CMAKE_SCRIPT_MODE_FILE)
  # One test per build; Windows programs get the build's path as they see it.
  set(tx_golden_threads "")
  if(TINTAXIS_TESTS_ONE_THREAD)
    set(tx_golden_threads -DTHREADS=1)
  endif()
  tintaxis_builds(tx_builds)
  foreach(t IN LISTS tx_builds)
    get_target_property(label ${t} TX_LABEL)
    add_test(NAME golden_render_${label}
      COMMAND ${CMAKE_COMMAND}
        "-DSHADERHOST=$<TARGET_FILE:shaderhost>"
        "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
        "-DBUILD=${TX_TEST_PATH_PREFIX}$<TARGET_FILE:${t}>"
        "-DOUTPUT=golden_${label}.png" ${tx_golden_threads}
        -P ${CMAKE_CURRENT_LIST_FILE}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endforeach()
  return()
endif()

cmake_minimum_required(VERSION 3.22)

foreach(v SHADERHOST BUILD OUTPUT)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "golden render: -D${v}=... is missing")
  endif()
endforeach()

# The scene: a sphere in texture space, all three gradients, turbulence with
# a fractional octave count and time, blended, averaged.  Several samples a
# pixel and, unless THREADS says otherwise, more than one render thread.
set(threads "")
if(DEFINED THREADS)
  set(threads --threads ${THREADS})
endif()
execute_process(
  COMMAND ${EMULATOR} ${SHADERHOST} render ${BUILD} -o ${OUTPUT} ${threads}
    --size 128x96 --samples 2 --object sphere --time 0.75
    --set TINTAXIS_TURB_STRENGTH=0.6
    --set TINTAXIS_TURB_OCTAVES=4.5
    --set TINTAXIS_TURB_FREQUENCY=2.5
    --set TINTAXIS_TURB_SPEED=0.5
    --set TINTAXIS_TURB_BLEND=true
    --set TINTAXIS_MODE=2
    --set TINTAXIS_TILE=false
    --set TINTAXIS_SCALE=2,1.5,1
    --set TINTAXIS_OFFSET=0.25,-0.5,0.125
    --set "TINTAXIS_GRADIENT_X=0:1,0.2,0.1:1:0.5:2;0.6:0.1,0.8,0.3:1.2:0.3:1;1:0,0,1:1:0.5:0"
    --set "TINTAXIS_GRADIENT_Y=0:0.9,0.9,0.2:1:0.7:2;1:0.2,0.1,0.6:1:0.5:2"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)

if(NOT status EQUAL 0)
  message(FATAL_ERROR "golden render of ${BUILD} failed (exit ${status}):\n${out}${err}")
endif()
if(NOT out MATCHES "pixel hash ([0-9a-f]+)")
  message(FATAL_ERROR "golden render of ${BUILD}: no pixel hash in the output:\n${out}${err}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL TINTAXIS_GOLDEN_HASH)
  message(FATAL_ERROR "golden render of ${BUILD}: pixel hash ${CMAKE_MATCH_1}, expected ${TINTAXIS_GOLDEN_HASH}"
                      " (image in ${OUTPUT})")
endif()
message(STATUS "golden render of ${BUILD}: pixel hash ${CMAKE_MATCH_1} as expected")
