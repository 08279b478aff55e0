// What the R20 generation of the SDK does its own way: memory, strings,
// registration, the table it requires, the resource folder, the order of
// the shader operations, destruction and the knot record.
#include <filesystem>

#define TX_SDK_NOT_A_UNIT
#include "../thunks.h"

BaseData::BaseData() : host_link_(nullptr) {}

void* ShaderData::BranchShaders(BaseShader*) { return nullptr; }
Bool ShaderData::ThreadBound(BaseShader*) { return false; }

// ------------------------------------------------------------------ memory

void* AllocClear(size_t size, const char* file, Int32 line)
{
    return sdk::host()->alloc_clear(sdk::ctx(), size, file, line);
}

void Free(void* block)
{
    sdk::host()->free(sdk::ctx(), block);
}

// ------------------------------------------------------------------ strings

String GetAndCacheConstString(const char* text, Int32 length)
{
    return String::Refer(sdk::host()->string_const(sdk::ctx(), text, length), length);
}

// ------------------------------------------------------------------ registration

Bool RegisterShaderPlugin(Int32 id, const String& name, Int32 info, DataAllocator* allocator,
                          const String& description, Int32 disk_level)
{
    return sdk::register_shader(id, name, info, allocator, description, disk_level);
}

// ------------------------------------------------------------------ the SDK's own hooks

namespace sdk {

bool table_complete(const tx_host_table* t)
{
#define TX_HAS(name) &&t->name
    return t->context TX_HOST_REQUIRES_R20(TX_HAS);
#undef TX_HAS
}

namespace {

std::string file_of(const std::string& p)
{
    size_t i = p.size();
    while (i > 0 && !is_separator(p[i - 1]))
        --i;
    return p.substr(i);
}

bool same_folder(std::string a, std::string b)
{
    a = strip_trailing(a);
    b = strip_trailing(b);
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
#if defined(_WIN32)
        if (is_separator(x) && is_separator(y))
            continue;
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
#endif
        if (x != y)
            return false;
    }
    return true;
}

// A folder as an absolute path with no "." or ".." steps and no trailing
// separator, so that "." and "./modules" compare with the folder they name.
bool resolve(const std::string& folder, std::filesystem::path& out)
{
    try {
        std::error_code ec;
        std::filesystem::path p = std::filesystem::absolute(std::filesystem::u8path(folder), ec);
        if (ec)
            return false;
        p = p.lexically_normal();
        if (!p.has_filename() && p.has_relative_path())
            p = p.parent_path();
        out = p;
        return true;
    } catch (...) {  // a path that cannot be converted
        return false;
    }
}

// Whether folder lies directly in startup_folder.  A root lies in nothing;
// a folder that cannot be resolved is taken as lying elsewhere.
bool lies_directly_in(const std::string& folder, const std::string& startup_folder)
{
    std::filesystem::path f, s;
    if (!resolve(folder, f) || !resolve(startup_folder, s) || !f.has_relative_path())
        return false;
    return same_folder(f.parent_path().u8string(), s.u8string());
}

}  // namespace

std::string resource_folder(const std::string& plugin_path, const tx_host_table* t)
{
    const std::string folder = parent_of(plugin_path);
    // A module that sits directly in the host's start-up folder keeps its
    // resource among the host's own, in resource/modules/<file name>.
    const char* startup_folder = t->startup_folder(t->context);
    if (startup_folder && *startup_folder && lies_directly_in(folder, startup_folder)) {
        std::string name = file_of(plugin_path);
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0)
            name.resize(dot);
        return strip_trailing(startup_folder) + "/resource/modules/" + name;
    }
    return folder + "/res";
}

void fill_shader_ops(tx_shader_class& cls)
{
    using namespace thunk;
    cls.shader.r20 = tx_shader_ops_r20{
        accepts_preview,
        thunk::init_render,
        thunk::free_render,
        thunk::output,
        render_info,
        bump_source,
        subsurface_data,
        [](void* s, tx_node* n) noexcept -> int32_t { return answer(shader_data(s)->BranchShaders(shader_node(n))); },
        begin_preview,
        end_preview,
        [](void* s, tx_node* n) noexcept -> int32_t { return answer(shader_data(s)->ThreadBound(shader_node(n))); },
    };
}

void destroy(BaseData* object)
{
    // The destructor runs in place; the block goes back with Free, the
    // counterpart of AllocClear.
    object->~BaseData();
    Free(object);
}

bool has_knot_insertion(const tx_gradient_library* lib) { return lib->insert_knot20 != nullptr; }

int32_t insert_knot(const tx_gradient_library* lib, tx_gradient* g, const GradientKnot& knot)
{
    const tx_knot20 k = {{knot.col.x, knot.col.y, knot.col.z}, knot.brightness, knot.pos, knot.bias, knot.index,
                         knot.interpolation};
    return lib->insert_knot20(ctx(), g, &k);
}

}  // namespace sdk
