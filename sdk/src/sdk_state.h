// State that the SDK layer keeps for one loaded build (the host's table, the
// plug-in's path and its resource), and what each generation's source
// (sdk/src/r13 or sdk/src/r20) defines for the shared sources.  Only the
// SDK's own sources include this.
#pragma once

#include <string>

#include "ge_sdk.h"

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

// The folder of a path ("." for a bare file name), without trailing
// separators.
std::string parent_of(const std::string& path);
std::string strip_trailing(std::string path);
bool is_separator(char c);

// ------------------------------------------------------------------ per generation

// Whether the table holds every function this generation calls (the
// generation's list in plugin_abi.h) and a context.
bool table_complete(const tx_host_table* t);

// The folder the host reads the plug-in's resource from.
std::string resource_folder(const std::string& plugin_path, const tx_host_table* t);

// The generation's shader operations, in its virtual-table order.
void fill_shader_ops(tx_shader_class& cls);

// Runs the object's virtual destructor and returns its block to the host.
void destroy(BaseData* object);

// Whether the gradient library has the knot insertion of this generation,
// and the insertion itself.
bool has_knot_insertion(const tx_gradient_library* lib);
int32_t insert_knot(const tx_gradient_library* lib, tx_gradient* g, const GradientKnot& knot);

}  // namespace sdk

namespace sdk {
// Registers the description, then the shader type with a class record of
// this generation; false when either is refused.  Each generation's
// RegisterShaderPlugin forwards to it.
Bool register_shader(int32_t id, const String& name, int32_t info, DataAllocator* allocator,
                     const String& description, int32_t disk_level);
}  // namespace sdk
