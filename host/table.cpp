// The function table that the host hands a build, and the gradient library.
// Every function finds its Context through the table's context pointer.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host.h"
#include "noise.h"

namespace shost {

namespace {

Context& C(tx_host_context* ctx) { return *reinterpret_cast<Context*>(ctx); }

void trace(Context& c, const char* op, const void* target, std::vector<double> reals = {},
           std::vector<int64_t> ints = {}, std::string text = {})
{
    if (c.tracing.load(std::memory_order_relaxed))
        c.record(TraceCall{op, target, std::move(reals), std::move(ints), std::move(text)});
}

// ------------------------------------------------------------------ start-up

const char* startup_folder(tx_host_context* ctx) { return C(ctx).startup_folder.c_str(); }

int32_t insert_knot(Context& c, tx_gradient* g, const Knot& k)
{
    trace(c, "Gradient::InsertKnot", g, {k.col.x, k.col.y, k.col.z, k.brightness, k.pos, k.bias},
          {k.index, k.interpolation});
    if (!g)
        return -1;
    g->knots.push_back(k);
    return static_cast<int32_t>(g->knots.size() - 1);
}

int32_t insert_knot13(tx_host_context* ctx, tx_gradient* g, const tx_knot13* k)
{
    if (!k)
        return -1;
    // R13 knots carry no interpolation and blend like R20's default.
    return insert_knot(C(ctx), g, Knot{k->col, k->brightness, k->pos, k->bias, k->index, 2});
}

int32_t insert_knot20(tx_host_context* ctx, tx_gradient* g, const tx_knot20* k)
{
    if (!k)
        return -1;
    return insert_knot(C(ctx), g, Knot{k->col, k->brightness, k->pos, k->bias, k->index, k->interpolation});
}

int32_t gradient_init_render(tx_host_context* ctx, tx_gradient* g, const tx_init_render* irs)
{
    Context& c = C(ctx);
    trace(c, "Gradient::InitRender", g, {}, {static_cast<int64_t>(reinterpret_cast<intptr_t>(irs))});
    if (!g)
        return 0;
    if (c.faults.fail_gradient_init.count(g)) {
        g->prepared.reset();
        return 0;
    }
    g->prepared = PreparedGradient::prepare(g->knots);
    return 1;
}

void gradient_free_render(tx_host_context* ctx, tx_gradient* g)
{
    trace(C(ctx), "Gradient::FreeRender", g);
    if (g)
        g->prepared.reset();
}

// The per-sample entry, gradient_calc_pixel, lives beside the sampler it
// inlines (gradient_eval.cpp).
const tx_gradient_library kGradientLibrary = {sizeof(tx_gradient_library), 1, insert_knot13, insert_knot20,
                                              gradient_init_render, gradient_free_render, gradient_calc_pixel};

const void* get_library(tx_host_context* ctx, int32_t id, uint32_t min_size)
{
    Context& c = C(ctx);
    trace(c, "GetLibrary", nullptr, {}, {id, min_size});
    if (id == TX_LIBRARY_GRADIENT && !c.faults.no_gradient_library && min_size <= sizeof(tx_gradient_library))
        return &kGradientLibrary;
    return nullptr;
}

// ------------------------------------------------------------------ memory

void* alloc_block(Context& c, size_t size, const char* file, int32_t line, bool clear)
{
    if (c.should_fail_alloc()) {
        trace(c, clear ? "AllocClear" : "Alloc", nullptr, {}, {line, static_cast<int64_t>(size)}, file ? file : "");
        return nullptr;
    }
    void* p = clear ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1);
    if (!p)
        return nullptr;
    if (!clear)
        std::memset(p, 0xCD, size);  // a dirty block, so that a build that relies on zeroes shows it
    {
        std::lock_guard<std::mutex> lock(c.memory_mutex);
        c.blocks[p] = BlockRecord{size, file ? file : "", line, clear};
        ++c.alloc_count;
    }
    trace(c, clear ? "AllocClear" : "Alloc", p, {}, {line, static_cast<int64_t>(size)}, file ? file : "");
    return p;
}

void* alloc(tx_host_context* ctx, size_t size, const char* file, int32_t line)
{
    return alloc_block(C(ctx), size, file, line, false);
}

void* alloc_clear(tx_host_context* ctx, size_t size, const char* file, int32_t line)
{
    return alloc_block(C(ctx), size, file, line, true);
}

void free_block(tx_host_context* ctx, void* block)
{
    Context& c = C(ctx);
    trace(c, "Free", block);
    if (!block)
        return;
    {
        std::lock_guard<std::mutex> lock(c.memory_mutex);
        auto it = c.blocks.find(block);
        if (it == c.blocks.end()) {
            ++c.bad_frees;  // not ours: leave it alone rather than corrupt the heap
            return;
        }
        c.blocks.erase(it);
        ++c.free_count;
    }
    std::free(block);
}

// ------------------------------------------------------------------ strings

tx_string* string_new(tx_host_context* ctx, const char* text, int32_t count, int32_t encoding)
{
    Context& c = C(ctx);
    auto s = std::make_unique<tx_string>();
    if (text) {
        // Stop at a terminator even when count says more.
        const size_t n = count < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(count));
        s->text.assign(text, n);
    }
    trace(c, "String", s.get(), {}, {count, encoding}, s->text);
    std::lock_guard<std::mutex> lock(c.object_mutex);
    c.live_strings.insert(s.get());
    return s.release();
}

void string_free(tx_host_context* ctx, tx_string* s)
{
    Context& c = C(ctx);
    trace(c, "~String", s);
    if (!s)
        return;
    std::lock_guard<std::mutex> lock(c.object_mutex);
    if (c.live_strings.erase(s))
        delete s;
}

const tx_string* string_const(tx_host_context* ctx, const char* text, int32_t length)
{
    Context& c = C(ctx);
    std::string key;
    if (text)
        key.assign(text, length < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(length)));
    std::lock_guard<std::mutex> lock(c.object_mutex);
    auto& slot = c.const_strings[key];
    if (!slot)
        slot = std::make_unique<tx_string>(tx_string{key});
    if (c.tracing.load(std::memory_order_relaxed))
        c.trace.push_back(TraceCall{"GetAndCacheConstString", slot.get(), {}, {length}, key});
    return slot.get();
}

// ------------------------------------------------------------------ resource

tx_resource* resource_load(tx_host_context* ctx, const char* folder)
{
    Context& c = C(ctx);
    std::string where = folder ? folder : "";
    // An R13 build hands its own folder; the resource is the res folder in it.
    if (c.generation == Generation::R13)
        where += "/res";
    trace(c, "GeResource::Init", nullptr, {}, {}, where);
    if (c.faults.no_resource) {
        c.last_error = where + ": resource withheld";
        return nullptr;
    }
    auto res = std::make_unique<tx_resource>();
    std::string error;
    if (!load_resource(where, res->content, error)) {
        c.last_error = error;
        return nullptr;
    }
    for (const auto& [id, text] : res->content.strings)
        res->strings[id] = tx_string{text};
    std::lock_guard<std::mutex> lock(c.object_mutex);
    c.live_resources.insert(res.get());
    return res.release();
}

void resource_free(tx_host_context* ctx, tx_resource* res)
{
    Context& c = C(ctx);
    trace(c, "GeResource::Free", res);
    std::lock_guard<std::mutex> lock(c.object_mutex);
    if (res && c.live_resources.erase(res))
        delete res;
}

bool resource_known(Context& c, const tx_resource* res)
{
    std::lock_guard<std::mutex> lock(c.object_mutex);
    return res && c.live_resources.count(res);
}

const tx_string* load_string(tx_host_context* ctx, const tx_resource* res, int32_t id)
{
    Context& c = C(ctx);
    const tx_string* s = &c.default_string;
    if (resource_known(c, res)) {
        auto it = res->strings.find(id);
        if (it != res->strings.end())
            s = &it->second;
    }
    trace(c, "GeLoadString", s, {}, {id}, s->text);
    return s;
}

// ------------------------------------------------------------------ registration

std::string text_of(const tx_string* s) { return s ? s->text : std::string(); }

int32_t register_description(tx_host_context* ctx, const tx_resource* res, const tx_string* name)
{
    Context& c = C(ctx);
    const std::string n = text_of(name);
    trace(c, "RegisterDescription", name, {}, {}, n);
    if (c.faults.no_description_library) {
        c.last_error = "the host's description library is missing";
        return 0;
    }
    if (!resource_known(c, res)) {
        c.last_error = "description '" + n + "' registered with no resource loaded";
        return 0;
    }
    auto it = res->content.descriptions.find(n);
    if (it == res->content.descriptions.end()) {
        c.last_error = "the resource in " + res->content.folder + " declares no description '" + n + "'";
        return 0;
    }
    c.descriptions[n] = it->second;
    return 1;
}

// The first null operation of the record's generation, or null.
const char* first_empty_operation(const tx_shader_class& c)
{
#define TX_EMPTY_NODE(name)                                                                             \
    if (!c.node.name)                                                                                   \
        return "node operation " #name;
#define TX_EMPTY_R13(name)                                                                              \
    if (!c.shader.r13.name)                                                                             \
        return "shader operation " #name;
#define TX_EMPTY_R20(name)                                                                              \
    if (!c.shader.r20.name)                                                                             \
        return "shader operation " #name;
    TX_NODE_OPS(TX_EMPTY_NODE)
    if (c.generation == TX_VERSION_R20) {
        TX_SHADER_OPS_R20(TX_EMPTY_R20)
    } else {
        TX_SHADER_OPS_R13(TX_EMPTY_R13)
    }
#undef TX_EMPTY_NODE
#undef TX_EMPTY_R13
#undef TX_EMPTY_R20
    return nullptr;
}

bool class_complete(const tx_shader_class* cls, int32_t api_version, std::string& why)
{
    if (!cls || cls->size < sizeof(tx_shader_class)) {
        why = "the shader class record is missing or too small";
        return false;
    }
    if (cls->generation != api_version) {
        why = "the shader class record is of another generation";
        return false;
    }
    if (!cls->alloc || !cls->destroy) {
        why = "the shader class record lacks its allocator or destroy entry";
        return false;
    }
    if (const char* empty = first_empty_operation(*cls)) {
        why = std::string("the shader class record's ") + empty + " is empty";
        return false;
    }
    return true;
}

int32_t register_shader(tx_host_context* ctx, int32_t id, const tx_string* name, int32_t info,
                        const tx_shader_class* cls, const tx_string* description, int32_t disk_level,
                        int32_t api_version)
{
    Context& c = C(ctx);
    trace(c, "RegisterShaderPlugin", name, {}, {id, info, disk_level, api_version}, text_of(description));
    std::string why;
    if (c.faults.refuse_shader) {
        c.last_error = "the host refused the shader type";
        return 0;
    }
    if (api_version != interface_version(c.generation)) {
        c.last_error = "registered with interface version " + std::to_string(api_version);
        return 0;
    }
    if (!class_complete(cls, api_version, why)) {
        c.last_error = why;
        return 0;
    }
    const std::string desc = text_of(description);
    if (!desc.empty() && !c.descriptions.count(desc)) {
        c.last_error = "description '" + desc + "' is not registered";
        return 0;
    }
    if (c.shaders.count(id)) {
        c.last_error = "plug-in id " + std::to_string(id) + " is registered twice";
        return 0;
    }
    c.shaders[id] = RegisteredShader{id, text_of(name), name, info, *cls, desc, disk_level, api_version};
    return 1;
}

// ------------------------------------------------------------------ containers

tx_container* node_container(tx_host_context* ctx, tx_node* node)
{
    trace(C(ctx), "GetDataInstance", node);
    return node ? &node->container : nullptr;
}

void bc_set_real(tx_host_context* ctx, tx_container* bc, int32_t id, double v)
{
    trace(C(ctx), "SetReal", bc, {v}, {id});
    if (bc)
        bc->set_real(id, v);
}

void bc_set_long(tx_host_context* ctx, tx_container* bc, int32_t id, int32_t v)
{
    trace(C(ctx), "SetLong", bc, {}, {id, v});
    if (bc)
        bc->set_long(id, v);
}

void bc_set_bool(tx_host_context* ctx, tx_container* bc, int32_t id, int32_t v)
{
    trace(C(ctx), "SetBool", bc, {}, {id, v});
    if (bc)
        bc->set_bool(id, v != 0);
}

void bc_set_vector(tx_host_context* ctx, tx_container* bc, int32_t id, const tx_vector* v)
{
    if (!v)
        return;
    trace(C(ctx), "SetVector", bc, {v->x, v->y, v->z}, {id});
    if (bc)
        bc->set_vector(id, *v);
}

void bc_set_data(tx_host_context* ctx, tx_container* bc, int32_t id, const tx_data* d)
{
    trace(C(ctx), "SetData", bc, {}, {id, d ? d->type : 0});
    if (bc && d && d->type == TX_CUSTOMDATATYPE_GRADIENT && d->gradient)
        bc->set_gradient(id, *d->gradient);
}

double bc_get_real(tx_host_context* ctx, const tx_container* bc, int32_t id, double fallback)
{
    trace(C(ctx), "GetReal", bc, {fallback}, {id});
    return bc ? bc->get_real(id, fallback) : fallback;
}

int32_t bc_get_long(tx_host_context* ctx, const tx_container* bc, int32_t id, int32_t fallback)
{
    trace(C(ctx), "GetLong", bc, {}, {id, fallback});
    return bc ? bc->get_long(id, fallback) : fallback;
}

int32_t bc_get_bool(tx_host_context* ctx, const tx_container* bc, int32_t id, int32_t fallback)
{
    trace(C(ctx), "GetBool", bc, {}, {id, fallback});
    return (bc ? bc->get_bool(id, fallback != 0) : fallback != 0) ? 1 : 0;
}

void bc_get_vector(tx_host_context* ctx, const tx_container* bc, int32_t id, const tx_vector* fallback,
                   tx_vector* out)
{
    const tx_vector fb = fallback ? *fallback : tx_vector{0.0, 0.0, 0.0};
    trace(C(ctx), "GetVector", bc, {fb.x, fb.y, fb.z}, {id});
    if (out)
        *out = bc ? bc->get_vector(id, fb) : fb;
}

void* bc_get_custom(tx_host_context* ctx, const tx_container* bc, int32_t id, int32_t type)
{
    trace(C(ctx), "GetCustomDataType", bc, {}, {id, type});
    if (!bc || type != TX_CUSTOMDATATYPE_GRADIENT)
        return nullptr;
    return bc->get_gradient(id);
}

// ------------------------------------------------------------------ variants and gradients

tx_data* data_new_custom(tx_host_context* ctx, int32_t type, const void* value)
{
    Context& c = C(ctx);
    auto d = std::make_unique<tx_data>();
    d->type = type;
    // The variant copies the gradient, so it outlives the working one.
    if (type == TX_CUSTOMDATATYPE_GRADIENT && value)
        d->gradient = std::make_unique<tx_gradient>(tx_gradient{static_cast<const tx_gradient*>(value)->knots, {}, true});
    trace(c, "GeData", d.get(), {}, {type, static_cast<int64_t>(reinterpret_cast<intptr_t>(value))});
    std::lock_guard<std::mutex> lock(c.object_mutex);
    c.live_data.insert(d.get());
    return d.release();
}

void data_free(tx_host_context* ctx, tx_data* d)
{
    Context& c = C(ctx);
    trace(c, "~GeData", d);
    std::lock_guard<std::mutex> lock(c.object_mutex);
    if (d && c.live_data.erase(d))
        delete d;
}

tx_gradient* gradient_alloc(tx_host_context* ctx)
{
    Context& c = C(ctx);
    if (c.should_fail_gradient_alloc()) {
        trace(c, "Gradient::Alloc", nullptr);
        return nullptr;
    }
    auto g = std::make_unique<tx_gradient>();
    trace(c, "Gradient::Alloc", g.get());
    std::lock_guard<std::mutex> lock(c.object_mutex);
    c.live_gradients.insert(g.get());
    return g.release();
}

void gradient_free(tx_host_context* ctx, tx_gradient* g)
{
    Context& c = C(ctx);
    trace(c, "Gradient::Free", g);
    std::lock_guard<std::mutex> lock(c.object_mutex);
    if (g && c.live_gradients.erase(g))
        delete g;
}

// ------------------------------------------------------------------ noise

[[gnu::noinline, gnu::cold]] void trace_turbulence(Context& c, const tx_vector& q, double t, double octaves,
                                                   int32_t absolute)
{
    trace(c, "Turbulence", nullptr, {q.x, q.y, q.z, t, octaves}, {absolute});
}

double turbulence(tx_host_context* ctx, const tx_vector* p, double t, double octaves, int32_t absolute)
{
    const tx_vector q = p ? *p : tx_vector{0.0, 0.0, 0.0};
    Context& c = C(ctx);
    if (c.tracing.load(std::memory_order_relaxed))  // per sample: no record unless tracing
        trace_turbulence(c, q, t, octaves, absolute);
    return shost::turbulence(q, t, octaves, absolute != 0);
}

}  // namespace

void fill_table(tx_host_table& t, Context& c, int32_t version)
{
    t = tx_host_table{};
    t.version = version;
    t.size = sizeof(tx_host_table);
    t.context = reinterpret_cast<tx_host_context*>(&c);
    t.startup_folder = startup_folder;
    t.get_library = get_library;
    t.alloc = alloc;
    t.alloc_clear = c.generation == Generation::R20 ? alloc_clear : nullptr;
    t.free = free_block;
    t.string_new = string_new;
    t.string_free = string_free;
    t.string_const = c.generation == Generation::R20 ? string_const : nullptr;
    t.resource_load = resource_load;
    t.resource_free = resource_free;
    t.load_string = load_string;
    t.register_description = register_description;
    t.register_shader = register_shader;
    t.node_container = node_container;
    t.bc_set_real = bc_set_real;
    t.bc_set_long = bc_set_long;
    t.bc_set_bool = bc_set_bool;
    t.bc_set_vector = bc_set_vector;
    t.bc_set_data = bc_set_data;
    t.bc_get_real = bc_get_real;
    t.bc_get_long = bc_get_long;
    t.bc_get_bool = bc_get_bool;
    t.bc_get_vector = bc_get_vector;
    t.bc_get_custom = bc_get_custom;
    t.data_new_custom = data_new_custom;
    t.data_free = data_free;
    t.gradient_alloc = gradient_alloc;
    t.gradient_free = gradient_free;
    t.turbulence = turbulence;
}

}  // namespace shost
