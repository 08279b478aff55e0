// Loaded builds and their shader objects.
#include "host.h"

#include <filesystem>

#include "loader.h"

namespace shost {

// Plugin::load calls it before opening the library, with options.version when nonzero, else the
// generation's interface_version.
void fill_table(tx_host_table& t, Context& c, int32_t version);

// ------------------------------------------------------------------ context

void Context::record(TraceCall call)
{
    std::lock_guard<std::mutex> lock(trace_mutex);
    trace.push_back(std::move(call));
}

// fail_all_allocs wins. A countdown of 3 lets two calls pass (3→2→1), fails the third (1→0), then
// stays at 0 and never fails again. The lock makes each concurrent allocation count exactly once.
bool Context::should_fail_alloc()
{
    std::lock_guard<std::mutex> lock(memory_mutex);
    if (faults.fail_all_allocs)
        return true;
    if (faults.fail_alloc_nth > 0 && --faults.fail_alloc_nth == 0)
        return true;
    return false;
}

// Same countdown as should_fail_alloc, kept under object_mutex with the gradient objects.
bool Context::should_fail_gradient_alloc()
{
    std::lock_guard<std::mutex> lock(object_mutex);
    if (faults.fail_all_gradient_allocs)
        return true;
    if (faults.fail_gradient_alloc_nth > 0 && --faults.fail_gradient_alloc_nth == 0)
        return true;
    return false;
}

std::optional<Generation> generation_of(const std::string& path)
{
    const std::string ext = std::filesystem::path(path).extension().string();
    // Only the extension decides, compared case-sensitively: ".CDL" answers nullopt.
    if (ext == ".cdl64" || ext == ".cdl")
        return Generation::R13;
    if (ext == ".xdl64")
        return Generation::R20;
    return std::nullopt;
}

// Empty pieces are dropped: "a,,b," gives {"a", "b"}, and an empty text gives an empty vector. The
// loop ends once start passes the end.
std::vector<std::string> split_list(const std::string& text, char separator)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// ------------------------------------------------------------------ plugin

std::unique_ptr<Plugin> Plugin::load(const std::string& path, const LoadOptions& options, std::string& error)
{
    const auto gen = generation_of(path);
    if (!gen) {
        error = path + ": not a build (expected a .cdl, .cdl64 or .xdl64 file)";
        return nullptr;
    }
    std::unique_ptr<Plugin> p(new Plugin());
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    // If the path cannot be made absolute, the given path is kept unchanged.
    p->path_ = ec ? path : absolute.lexically_normal().string();
    p->ctx_.generation = *gen;
    p->ctx_.startup_folder = options.startup_folder.empty() ? program_folder() : options.startup_folder;
    p->ctx_.faults = options.faults;
    p->ctx_.tracing = options.trace;
    fill_table(p->table_, p->ctx_, options.version ? options.version : interface_version(*gen));

    p->library_ = open_library(p->path_, error);
    if (!p->library_)
        return nullptr;
    p->main_ = reinterpret_cast<tx_plugin_main_fn>(find_symbol(p->library_, TX_ENTRY_NAME));
    if (!p->main_) {
        error = p->path_ + ": exports no " TX_ENTRY_NAME;
        return nullptr;  // the destructor unloads the file
    }
    return p;
}

Plugin::~Plugin()
{
    // destroy_and_detach erases the shader from shaders_, so the loop takes begin() afresh each
    // time instead of iterating a set it is changing.
    while (!shaders_.empty())
        (*shaders_.begin())->destroy_and_detach();
    // Balances each successful start with one end. It stops at the first answer other than OK, so
    // a build that keeps refusing cannot loop forever.
    if (main_)
        while (starts_ > 0 && end() == TX_ANSWER_OK) {
        }
    // Runs last, after every shader object has been destroyed and every start ended.
    close_library(library_);
}

int32_t Plugin::entry(int32_t action, void* p1, void* p2, void* p3)
{
    return main_ ? main_(action, p1, p2, p3) : TX_ANSWER_UNKNOWN;
}

// starts_ counts only accepted starts, which is what the destructor unwinds.
int32_t Plugin::system_start_with(const void* table, const char* path)
{
    const int32_t r = entry(TX_ACTION_SYSTEM_START, const_cast<void*>(table), const_cast<char*>(path));
    if (r == TX_ANSWER_OK)
        ++starts_;
    return r;
}

int32_t Plugin::system_start() { return system_start_with(&table_, path_.c_str()); }

int32_t Plugin::message(int32_t id, void* data)
{
    // The message id travels as a pointer-sized integer in the first argument.
    return entry(TX_ACTION_MESSAGE, reinterpret_cast<void*>(static_cast<intptr_t>(id)), data);
}

int32_t Plugin::init() { return entry(TX_ACTION_INIT); }

int32_t Plugin::end()
{
    const int32_t r = entry(TX_ACTION_END);
    if (r == TX_ANSWER_OK && starts_ > 0)
        --starts_;
    return r;
}

// The order is fixed: system start, then the start-up message, which must answer 1 (the resource),
// then init (registration). The errors quote ctx_.last_error as it stands after the call that
// failed.
bool Plugin::start(std::string& error)
{
    const int32_t r = system_start();
    if (r != TX_ANSWER_OK) {
        error = path_ + ": refused the host (interface version " + std::to_string(table_.version) + ", answer " +
                std::to_string(r) + ")";
        return false;
    }
    if (message(TX_MSG_START_UP) != 1) {
        error = path_ + ": could not load its resource: " + ctx_.last_error;
        return false;
    }
    if (init() != 1) {
        error = path_ + ": registration failed: " + ctx_.last_error;
        return false;
    }
    return true;
}

void* Plugin::symbol(const char* name) const { return library_ ? find_symbol(library_, name) : nullptr; }

void Plugin::clear_trace()
{
    std::lock_guard<std::mutex> lock(ctx_.trace_mutex);
    ctx_.trace.clear();
}

// Answers a copy taken under the lock, so the caller can read it while the build keeps recording.
std::vector<TraceCall> Plugin::trace()
{
    std::lock_guard<std::mutex> lock(ctx_.trace_mutex);
    return ctx_.trace;
}

size_t Plugin::live_blocks()
{
    std::lock_guard<std::mutex> lock(ctx_.memory_mutex);
    return ctx_.blocks.size();
}

// The id must be one the build registered into ctx_.shaders, so start must have succeeded first.
// Entering the shader in shaders_ lets the Plugin destructor destroy it if the caller still holds
// it.
std::unique_ptr<Shader> Plugin::create_shader_without_init(int32_t id, std::string& error)
{
    auto it = ctx_.shaders.find(id);
    if (it == ctx_.shaders.end()) {
        error = path_ + ": registered no shader type " + std::to_string(id);
        return nullptr;
    }
    const tx_shader_class* cls = &it->second.cls;
    void* object = cls->alloc();
    if (!object) {
        error = path_ + ": the shader's allocator answered null (out of memory)";
        return nullptr;
    }
    std::unique_ptr<Shader> s(new Shader(this, cls, object));
    shaders_.insert(s.get());
    return s;
}

std::unique_ptr<Shader> Plugin::create_shader(int32_t id, std::string& error)
{
    auto s = create_shader_without_init(id, error);
    if (s && !s->init()) {
        error = path_ + ": the shader's Init failed";
        // Returning here destroys s, which destroys the object and detaches it from the plugin.
        return nullptr;
    }
    return s;
}

// ------------------------------------------------------------------ shader

Shader::Shader(Plugin* plugin, const tx_shader_class* cls, void* object) : plugin_(plugin), cls_(cls), object_(object)
{
    // Picks the r20 or r13 member once, by the class's generation, so later calls do not test it
    // again.
    if (cls->generation == TX_VERSION_R20) {
        init_render_ = cls->shader.r20.init_render;
        free_render_ = cls->shader.r20.free_render;
        output_ = cls->shader.r20.output;
    } else {
        init_render_ = cls->shader.r13.init_render;
        free_render_ = cls->shader.r13.free_render;
        output_ = cls->shader.r13.output;
    }
}

Shader::~Shader() { destroy_and_detach(); }

void Shader::destroy()
{
    // After a detach, plugin_ is null and nothing is destroyed. object_ is cleared, so a second
    // call does nothing.
    if (object_ && plugin_) {
        cls_->destroy(object_);
        object_ = nullptr;
    }
}

// Called by both ~Shader and ~Plugin. Whichever runs first does the work; the other finds nothing
// left.
void Shader::destroy_and_detach()
{
    destroy();
    if (plugin_)
        plugin_->shaders_.erase(this);
    plugin_ = nullptr;
}

int32_t Shader::init()
{
    // A shader whose object is gone answers 0 here, out-of-memory from init_render, and -1 from
    // call_inherited.
    if (!object_)
        return 0;
    return cls_->node.init(object_, &node_);
}

int32_t Shader::init_render(const tx_init_render& irs)
{
    if (!object_)
        return TX_INITRENDER_OUTOFMEMORY;
    return init_render_(object_, &node_, &irs);
}

void Shader::free_render()
{
    if (object_)
        free_render_(object_, &node_);
}

int32_t Shader::call_inherited(tx_inherited_op op)
{
    if (!object_ || !op)
        return -1;
    return op(object_, &node_);
}

}  // namespace shost
