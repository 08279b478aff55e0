// State that the SDK layer keeps for one loaded build: the host's table, the
// plug-in's path and its resource.  Only the SDK's own sources include this.
#pragma once

#include <string>

#include "plugin_abi.h"

namespace sdk {

struct State {
    const tx_host_table* table = nullptr;
    int start_depth = 0;
    std::string path;              // the build's file, as the host passed it
    tx_resource* resource = nullptr;
    int resource_outcome = 0;      // 0: not asked yet, 1: loaded, -1: failed
};

State& state();

// Drops what the gradient library look-up cached; called at every start.
void reset_gradient_library();

// Forgets the shader class records of an earlier load; called at every start.
void reset_shader_classes();

// The folder the host reads the plug-in's resource from.
std::string resource_folder(const std::string& plugin_path, const char* startup_folder);

}  // namespace sdk
