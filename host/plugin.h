// A loaded build as the host keeps it: the context that its function table
// serves, the build's entry actions, and its shader objects on their nodes.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "containers.h"
#include "faults.h"
#include "ledger.h"
#include "plugin_abi.h"
#include "resource.h"
#include "trace.h"

namespace shost {

enum class Generation { R13, R20 };

inline int32_t interface_version(Generation g)
{
    return g == Generation::R13 ? TX_VERSION_R13 : TX_VERSION_R20;
}

struct RegisteredShader {
    int32_t id = 0;
    std::string name;
    const tx_string* name_handle = nullptr;  // for comparing with what the build was given; never read
    int32_t info = 0;
    tx_shader_class cls{};  // copied at registration: the build may reuse its record afterwards
    std::string description;
    int32_t disk_level = 0;
    int32_t api_version = 0;
};

// What the host keeps for one loaded build; the table's context.
struct Context {
    Generation generation = Generation::R13;
    std::string startup_folder;
    Faults faults;
    std::string last_error;  // why the last resource load or registration was refused

    // memory
    std::mutex memory_mutex;
    std::map<const void*, BlockRecord> blocks;
    uint64_t alloc_count = 0;  // allocations granted, ever
    uint64_t free_count = 0;
    uint64_t bad_frees = 0;    // frees of blocks the host never handed out

    // gradients and variants the build made
    std::mutex object_mutex;
    std::set<const tx_gradient*> live_gradients;
    std::set<const tx_data*> live_data;
    std::set<const tx_string*> live_strings;
    std::set<const tx_resource*> live_resources;
    std::map<std::string, std::unique_ptr<tx_string>> const_strings;
    tx_string default_string{"<missing string>"};

    // registries
    std::map<std::string, Description> descriptions;
    std::map<int32_t, RegisteredShader> shaders;

    // trace
    std::atomic<bool> tracing{false};
    std::mutex trace_mutex;
    std::vector<TraceCall> trace;

    void record(TraceCall call);
    bool should_fail_alloc();
    bool should_fail_gradient_alloc();
};

struct LoadOptions {
    int32_t version = 0;          // interface version to offer; 0: the build's own generation
    std::string startup_folder;   // empty: the folder of the running program
    Faults faults;
    bool trace = false;
};

class Shader;

// A loaded build.  Destroying it destroys its remaining shaders, balances its
// starts and unloads the file.
class Plugin {
public:
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Loads the file; runs nothing of it but its static initialisation.
    static std::unique_ptr<Plugin> load(const std::string& path, const LoadOptions& options, std::string& error);

    // The entry's actions.
    int32_t entry(int32_t action, void* p1 = nullptr, void* p2 = nullptr, void* p3 = nullptr);
    int32_t system_start();                      // action 1 with this host's table and the path
    int32_t system_start_with(const void* table, const char* path);
    int32_t message(int32_t id, void* data = nullptr);
    int32_t init();
    int32_t end();

    // System start, message 1 and init, with a message on failure.
    bool start(std::string& error);

    const std::string& path() const { return path_; }
    Generation generation() const { return ctx_.generation; }
    Context& context() { return ctx_; }
    const tx_host_table& table() const { return table_; }
    void* symbol(const char* name) const;
    int starts() const { return starts_; }

    // Creates a shader object of a registered type on a new node and runs
    // its Init.  Null with a message when the type is unknown or its
    // allocator answers null.
    std::unique_ptr<Shader> create_shader(int32_t id, std::string& error);
    std::unique_ptr<Shader> create_shader_without_init(int32_t id, std::string& error);

    // Trace helpers.
    void clear_trace();
    std::vector<TraceCall> trace();
    size_t live_blocks();

private:
    Plugin() = default;
    friend class Shader;
    std::string path_;
    void* library_ = nullptr;
    tx_plugin_main_fn main_ = nullptr;
    Context ctx_;
    tx_host_table table_{};
    int starts_ = 0;
    std::set<Shader*> shaders_;
};

// One shader node with the object that serves it.
class Shader {
public:
    ~Shader();  // destroys the object through the class's destroy entry
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    int32_t init();
    int32_t init_render(const tx_init_render& irs);
    void free_render();
    // Inline: a sample costs the caller one call, the class's output slot.
    tx_vector output(const tx_channel_data& cd) const
    {
        tx_vector out{0.0, 0.0, 0.0};
        if (object_)
            output_(object_, const_cast<tx_node*>(&node_), &cd, &out);
        return out;
    }
    // The answer of an inherited operation of cls() (a tx_inherited_op
    // member of its node or shader operations); -1 when the object is gone.
    int32_t call_inherited(tx_inherited_op op);

    tx_container& container() { return node_.container; }
    tx_node* node() { return &node_; }
    void* object() const { return object_; }
    const tx_shader_class& cls() const { return *cls_; }
    Generation generation() const { return plugin_->generation(); }
    // Destroys the object now (the node stays); later calls do nothing.
    void destroy();

private:
    void destroy_and_detach();
    friend class Plugin;
    Shader(Plugin* plugin, const tx_shader_class* cls, void* object);
    Plugin* plugin_;
    const tx_shader_class* cls_;
    void* object_;
    tx_node node_;
    tx_init_render_op init_render_;
    tx_free_render_op free_render_;
    tx_output_op output_;
};

// Generation from the file's extension: .xdl64 is R20, .cdl and .cdl64 R13.
std::optional<Generation> generation_of(const std::string& path);

// The non-empty items of a list such as "a;b;c".
std::vector<std::string> split_list(const std::string& text, char separator);

// The folder of the running program.
std::string program_folder();

}  // namespace shost
