# The SDK layer of one interface generation, and a plug-in build on it.

set(TINTAXIS_SDK_SOURCES
  ${CMAKE_SOURCE_DIR}/sdk/src/entry.cpp
  ${CMAKE_SOURCE_DIR}/sdk/src/objects.cpp
  ${CMAKE_SOURCE_DIR}/sdk/src/data_classes.cpp)

function(tintaxis_sdk target r20)
  add_library(${target} STATIC ${TINTAXIS_SDK_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/abi ${CMAKE_SOURCE_DIR}/sdk/include)
  target_compile_definitions(${target} PUBLIC TX_SDK_R20=${r20})
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(r20)
    # The framework stand-in that the R20 module declaration registers with.
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/sdk/framework/framework.cpp)
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/sdk/framework)
  endif()
endfunction()

# tintaxis_plugin(target file sdk [extra sources...])
# The build goes to plugins/<file>/ with the res folder beside it.
function(tintaxis_plugin target file sdk)
  add_library(${target} MODULE ${CMAKE_SOURCE_DIR}/source/tintaxis.cpp ${ARGN})
  target_link_libraries(${target} PRIVATE ${sdk})
  set(dir ${CMAKE_BINARY_DIR}/plugins/${file})
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME ${file}
    LIBRARY_OUTPUT_DIRECTORY ${dir}
    RUNTIME_OUTPUT_DIRECTORY ${dir}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    # Nothing beyond the system DLLs: the compiler's run time is linked in.
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  else()
    target_link_options(${target} PRIVATE -Wl,--no-undefined
      -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/exports.map)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/res ${dir}/res
    VERBATIM)
endfunction()
