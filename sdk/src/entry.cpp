// The exported module entry and the plug-in's resource.
#include <cstring>
#include <filesystem>
#include <new>

#include "ge_sdk.h"
#include "sdk_state.h"

#if TX_SDK_R20
#define TX_REQUIRED_VERSION TX_VERSION_R20
#else
#define TX_REQUIRED_VERSION TX_VERSION_R13
#endif

namespace sdk {

State& state()
{
    // Never destroyed: a host may end the build from its own exit-time code,
    // after the build's static destructors would have run.
    alignas(State) static unsigned char storage[sizeof(State)];
    static State* s = new (storage) State();
    return *s;
}

const tx_host_table* g_host_table = nullptr;

namespace {

// Every function this generation's code calls through the table must be
// there, and only those: a table that lacks one is refused at start rather
// than crashing later, and one that lacks a function of the other generation
// is no concern of this build.
bool table_complete(const tx_host_table* t)
{
    const bool common = t->context && t->get_library && t->free && t->resource_load && t->resource_free &&
                        t->load_string && t->register_description && t->register_shader && t->node_container &&
                        t->bc_set_real && t->bc_set_long && t->bc_set_bool && t->bc_set_vector && t->bc_set_data &&
                        t->bc_get_real && t->bc_get_long && t->bc_get_bool && t->bc_get_vector && t->bc_get_custom &&
                        t->data_new_custom && t->data_free && t->gradient_alloc && t->gradient_free && t->turbulence;
#if TX_SDK_R20
    return common && t->startup_folder && t->alloc_clear && t->string_const;
#else
    return common && t->alloc && t->string_new && t->string_free;
#endif
}

int32_t system_start(const void* table_ptr, const char* path)
{
    if (!table_ptr)
        return TX_ANSWER_REFUSED;
    int32_t version = 0;
    std::memcpy(&version, table_ptr, sizeof version);  // the first 32-bit field, whatever the table's size
    if (version < TX_REQUIRED_VERSION)
        return TX_ANSWER_REFUSED;
    const auto* table = static_cast<const tx_host_table*>(table_ptr);
    if (table->size < sizeof(tx_host_table) || !table_complete(table))
        return TX_ANSWER_REFUSED;
    if (!path || !*path)
        return TX_ANSWER_REFUSED;

    State& s = state();
    if (s.start_depth == 0) {
        // The first start's table serves until the end that balances it: a
        // nested start may hand a table that is gone, or that belongs to
        // another host context, by the time the build next calls the host.
        s.table = table;
        g_host_table = table;
        s.path = path;
        reset_gradient_library();
        reset_shader_classes();
    }
    ++s.start_depth;
    return TX_ANSWER_OK;
}

int32_t system_end()
{
    State& s = state();
    if (s.start_depth == 0)
        return TX_ANSWER_UNKNOWN;
    if (--s.start_depth > 0)
        return TX_ANSWER_OK;
    PluginEnd();
    if (s.resource)
        s.table->resource_free(s.table->context, s.resource);
    s.resource = nullptr;
    s.resource_outcome = 0;
    std::string().swap(s.path);
    return TX_ANSWER_OK;
}

}  // namespace
}  // namespace sdk

extern "C" TX_EXPORT int32_t plugin_main(int32_t action, void* p1, void* p2, void* p3)
{
    (void)p3;
    sdk::State& s = sdk::state();
    switch (action) {
    case TX_ACTION_SYSTEM_START:
        return sdk::system_start(p1, static_cast<const char*>(p2));
    case TX_ACTION_INIT:
        if (s.start_depth == 0)  // no table to call through yet
            return 0;
        return PluginStart() ? 1 : 0;
    case TX_ACTION_MESSAGE:
        if (s.start_depth == 0)
            return TX_ANSWER_UNKNOWN;
        return PluginMessage(static_cast<SdkInt>(reinterpret_cast<intptr_t>(p1)), p2) ? 1 : TX_ANSWER_UNKNOWN;
    case TX_ACTION_END:
        return sdk::system_end();
    case TX_ACTION_QUERY:
        return TX_QUERY_ANSWER;
    default:
        return TX_ANSWER_UNKNOWN;
    }
}

// ------------------------------------------------------------------ resource

GeResource resource;

namespace sdk {

namespace {
bool is_separator(char c)
{
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

std::string strip_trailing(std::string p)
{
    while (p.size() > 1 && is_separator(p.back()))
        p.pop_back();
    return p;
}

std::string parent_of(const std::string& p)
{
    size_t i = p.size();
    while (i > 0 && !is_separator(p[i - 1]))
        --i;
    if (i == 0)
        return ".";
    return strip_trailing(p.substr(0, i));
}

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

#if TX_SDK_R20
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
#endif
}  // namespace

std::string resource_folder(const std::string& plugin_path, const char* startup_folder)
{
    const std::string folder = parent_of(plugin_path);
#if TX_SDK_R20
    // A module that sits directly in the host's start-up folder keeps its
    // resource among the host's own, in resource/modules/<file name>.
    if (startup_folder && *startup_folder && lies_directly_in(folder, startup_folder)) {
        std::string name = file_of(plugin_path);
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0)
            name.resize(dot);
        return strip_trailing(startup_folder) + "/resource/modules/" + name;
    }
    return folder + "/res";
#else
    (void)startup_folder;
    (void)&same_folder;
    (void)&file_of;
    return folder;  // the host looks for res inside the plug-in's folder itself
#endif
}

}  // namespace sdk

Bool GeResource::Init()
{
    sdk::State& s = sdk::state();
    if (s.resource_outcome == 0) {
        const tx_host_table* t = s.table;
#if TX_SDK_R20
        const std::string folder = sdk::resource_folder(s.path, t->startup_folder(t->context));
#else
        const std::string folder = sdk::resource_folder(s.path, nullptr);  // R13 needs no start-up folder
#endif
        s.resource = t->resource_load(t->context, folder.c_str());
        s.resource_outcome = s.resource ? 1 : -1;
    }
    return s.resource_outcome > 0;
}

String GeLoadString(SdkInt id)
{
    const tx_host_table* t = sdk::host();
    return String::Refer(t->load_string(t->context, sdk::state().resource, id), -1);
}

#if TX_SDK_R20
#include "framework.h"
// This file is one of the units of the build's framework module.
TX_FRAMEWORK_UNIT("entry.cpp");
#endif
