// What the R13 generation of the SDK does its own way: memory, strings,
// registration, the table it requires, the resource folder, the order of
// the shader operations, destruction and the knot record.
#include <cstring>

#include "../thunks.h"

BaseData::BaseData() {}

// ------------------------------------------------------------------ memory

void* GeAlloc(VLONG size, const char* file, LONG line)
{
    if (size < 0)
        return nullptr;
    return sdk::host()->alloc(sdk::ctx(), static_cast<size_t>(size), file, line);
}

void GeFree(void* block)
{
    sdk::host()->free(sdk::ctx(), block);
}

// ------------------------------------------------------------------ strings

namespace {
// The length of what the host copies: count bytes, or the whole text.
LONG length_of(const char* text, LONG count)
{
    if (!text)
        return -1;
    return count < 0 ? static_cast<LONG>(std::strlen(text)) : count;
}
}  // namespace

String::String(const char* text, LONG count, LONG encoding)
    : HostString(sdk::host()->string_new(sdk::ctx(), text, count, encoding), length_of(text, count))
{
}

// ------------------------------------------------------------------ registration

Bool RegisterShaderPlugin(LONG id, const String& name, LONG info, DataAllocator* allocator,
                          const String& description, LONG disk_level, void* emulation)
{
    (void)emulation;
    return sdk::register_shader(id, name, info, allocator, description, disk_level) ? TRUE : FALSE;
}

// ------------------------------------------------------------------ the SDK's own hooks

namespace sdk {

bool table_complete(const tx_host_table* t)
{
#define TX_HAS(name) &&t->name
    return t->context TX_HOST_REQUIRES_R13(TX_HAS);
#undef TX_HAS
}

std::string resource_folder(const std::string& plugin_path, const tx_host_table*)
{
    return parent_of(plugin_path);  // the host looks for res inside the plug-in's folder itself
}

void fill_shader_ops(tx_shader_class& cls)
{
    using namespace thunk;
    cls.shader.r13 = tx_shader_ops_r13{accepts_preview, render_info,     thunk::init_render, thunk::free_render,
                                       thunk::output,   bump_source,     subsurface_data,    begin_preview,
                                       end_preview};
}

void destroy(BaseData* object)
{
    // Deleted through the virtual destructor; the block goes back to the host.
    object->~BaseData();
    GeFree(object);
}

bool has_knot_insertion(const tx_gradient_library* lib) { return lib->insert_knot13 != nullptr; }

int32_t insert_knot(const tx_gradient_library* lib, tx_gradient* g, const GradientKnot& knot)
{
    const tx_knot13 k = {{knot.col.x, knot.col.y, knot.col.z}, knot.brightness, knot.pos, knot.bias, knot.index};
    return lib->insert_knot13(ctx(), g, &k);
}

}  // namespace sdk
