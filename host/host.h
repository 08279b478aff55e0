// The stand-in host: loads a build, serves it the function table of its
// generation, owns nodes, containers, gradients, memory and the plug-in's
// resource, and records what the build calls.  It knows a build only through
// plugin_abi.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "gradient_eval.h"
#include "plugin_abi.h"
#include "resource.h"

namespace shost {

enum class Generation { R13, R20 };

inline int32_t interface_version(Generation g)
{
    return g == Generation::R13 ? TX_VERSION_R13 : TX_VERSION_R20;
}

// One call that a build made on the host, for tests and the validator.
struct TraceCall {
    std::string op;
    const void* target = nullptr;  // the gradient, container or block concerned
    std::vector<double> reals;
    std::vector<int64_t> ints;
    std::string text;
};

// Faults a test can inject.
struct Faults {
    bool no_gradient_library = false;     // get_library answers null for gradients
    bool no_description_library = false; // register_description refuses
    bool refuse_shader = false;           // register_shader refuses
    bool no_resource = false;             // resource_load fails
    bool fail_all_allocs = false;         // alloc and alloc_clear answer null
    int64_t fail_alloc_nth = 0;           // >0: the Nth allocation from now fails
    bool fail_all_gradient_allocs = false;
    int64_t fail_gradient_alloc_nth = 0;  // >0: the Nth gradient allocation from now fails
    std::set<const void*> fail_gradient_init;  // gradients whose preparation fails
};

struct BlockRecord {
    size_t size = 0;
    std::string file;
    int32_t line = 0;
    bool cleared = false;
};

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

}  // namespace shost

// ------------------------------------------------------------------ handle types

struct tx_string {
    std::string text;
};

struct tx_gradient {
    std::vector<shost::Knot> knots;
    std::optional<shost::PreparedGradient> prepared;
    bool live = true;  // false once freed (kept only for diagnostics)
};

using ParamValue = std::variant<double, int32_t, bool, tx_vector, std::unique_ptr<tx_gradient>>;

// A parameter container.  Real, Long, Bool, Vector and gradient values; the
// typed getters answer the fallback for an absent id or a value of another
// type, except that Long and Bool read each other.
struct tx_container {
    std::map<int32_t, ParamValue> values;

    void set_real(int32_t id, double v) { values[id] = v; }
    void set_long(int32_t id, int32_t v) { values[id] = v; }
    void set_bool(int32_t id, bool v) { values[id] = v; }
    void set_vector(int32_t id, const tx_vector& v) { values[id] = v; }
    void set_gradient(int32_t id, const tx_gradient& g);
    double get_real(int32_t id, double fallback) const;
    int32_t get_long(int32_t id, int32_t fallback) const;
    bool get_bool(int32_t id, bool fallback) const;
    tx_vector get_vector(int32_t id, const tx_vector& fallback) const;
    tx_gradient* get_gradient(int32_t id) const;
    bool has(int32_t id) const { return values.count(id) != 0; }
};

struct tx_node {
    tx_container container;
};

struct tx_data {
    int32_t type = 0;
    std::unique_ptr<tx_gradient> gradient;
};

struct tx_resource {
    shost::Resource content;
    std::map<int32_t, tx_string> strings;  // stable handles for load_string
};

namespace shost {

class Host;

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
    tx_vector output(const tx_channel_data& cd) const;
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
