// The exported module entry and the plug-in's resource.
#include <cstring>
#include <new>

#include "sdk_state.h"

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
tx_host_context* g_host_context = nullptr;

namespace {

int32_t system_start(const void* table_ptr, const char* path)
{
    if (!table_ptr)
        return TX_ANSWER_REFUSED;
    int32_t version = 0;
    std::memcpy(&version, table_ptr, sizeof version);  // the first 32-bit field, whatever the table's size
    if (version < kInterfaceVersion)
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
        g_host_context = table->context;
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
        return PluginMessage(static_cast<LONG>(reinterpret_cast<intptr_t>(p1)), p2) ? 1 : TX_ANSWER_UNKNOWN;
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

}  // namespace sdk

Bool GeResource::Init()
{
    sdk::State& s = sdk::state();
    if (s.resource_outcome == 0) {
        const tx_host_table* t = s.table;
        const std::string folder = sdk::resource_folder(s.path, t);
        s.resource = t->resource_load(t->context, folder.c_str());
        s.resource_outcome = s.resource ? 1 : -1;
    }
    return s.resource_outcome > 0;
}

String GeLoadString(int32_t id)
{
    const tx_host_table* t = sdk::host();
    return String::Refer(t->load_string(t->context, sdk::state().resource, id), -1);
}
