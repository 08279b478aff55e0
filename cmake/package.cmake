# package_plugins: each plug-in build laid out as a user drops it into the
# host's plug-ins folder, the build's file with its res folder beside it:
#   <build>/package/<file>/<file>
#   <build>/package/<file>/res/...
#   <build>/package/<file>.zip      the same folder as one archive
# The packaged file is stripped of its symbol table; the build's own copy
# under plugins/ keeps it.  Built on request only:
#   cmake --build --preset win64 --target package_plugins

set(tx_package_dir ${CMAKE_BINARY_DIR}/package)
set(tx_package_commands "")
set(tx_package_targets "")
set(tx_package_outputs "")
tintaxis_builds(tx_builds)
foreach(t IN LISTS tx_builds)
  get_target_property(file ${t} TX_FILE)
  set(dir ${tx_package_dir}/${file})
  list(APPEND tx_package_targets ${t})
  list(APPEND tx_package_outputs ${dir}/${file} ${tx_package_dir}/${file}.zip)
  list(APPEND tx_package_commands
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${dir} ${tx_package_dir}/${file}.zip
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${t}> ${dir}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/res ${dir}/res)
  if(CMAKE_STRIP)
    list(APPEND tx_package_commands COMMAND ${CMAKE_STRIP} ${dir}/${file})
  endif()
  list(APPEND tx_package_commands
    COMMAND ${CMAKE_COMMAND} -E chdir ${tx_package_dir}
            ${CMAKE_COMMAND} -E tar cf ${file}.zip --format=zip ${file})
endforeach()

if(tx_package_targets)
  add_custom_target(package_plugins
    ${tx_package_commands}
    COMMAND ${CMAKE_COMMAND} -E echo "plug-in folders in ${tx_package_dir}"
    BYPRODUCTS ${tx_package_outputs}
    COMMENT "Packaging the plug-in builds"
    VERBATIM)
  add_dependencies(package_plugins ${tx_package_targets})
endif()
