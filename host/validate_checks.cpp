#include "validate_checks.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <variant>

#include "host.h"
#include "modules.h"
#include "params.h"
#include "render.h"

namespace shost {

namespace {

// ------------------------------------------------------------------ sessions

// One registered shader type with its description.
struct ShaderType {
    int32_t id = 0;
    const Description* desc = nullptr;
};

// A loaded and started build.
struct Session {
    std::unique_ptr<Plugin> plugin;
    std::vector<ShaderType> types;
    Context& ctx() { return plugin->context(); }
};

// The build's registered shader types, each with its registered description.
bool collect_types(Session& s, std::string& why)
{
    Context& c = s.ctx();
    s.types.clear();
    for (const auto& [id, reg] : c.shaders) {
        auto d = c.descriptions.find(reg.description);
        if (d == c.descriptions.end()) {
            why = "shader " + std::to_string(id) + " names description '" + reg.description +
                  "', which is not registered";
            return false;
        }
        s.types.push_back(ShaderType{id, &d->second});
    }
    if (s.types.empty()) {
        why = "the build registered no shader type";
        return false;
    }
    return true;
}

bool open(const std::string& build, Session& s, std::string& why, const LoadOptions& options = {})
{
    s.plugin = Plugin::load(build, options, why);
    if (!s.plugin || !s.plugin->start(why))
        return false;
    return collect_types(s, why);
}

std::string block_text(const BlockRecord& b)
{
    return std::to_string(b.size) + " bytes from " + (b.file.empty() ? "?" : b.file) + ":" + std::to_string(b.line);
}

// Nothing that the build made through the host is alive.
bool ledger_clean(Context& c, std::string& why)
{
    {
        std::lock_guard<std::mutex> lock(c.memory_mutex);
        if (!c.blocks.empty()) {
            why = std::to_string(c.blocks.size()) + " block(s) left alive after the end, the first of " +
                  block_text(c.blocks.begin()->second);
            return false;
        }
        if (c.bad_frees) {
            why = std::to_string(c.bad_frees) + " free(s) of blocks the host never handed out";
            return false;
        }
    }
    std::lock_guard<std::mutex> lock(c.object_mutex);
    const std::pair<size_t, const char*> live[] = {{c.live_gradients.size(), "gradient(s)"},
                                                   {c.live_data.size(), "variant(s)"},
                                                   {c.live_strings.size(), "string(s)"},
                                                   {c.live_resources.size(), "resource(s)"}};
    for (const auto& [n, what] : live)
        if (n) {
            why = std::to_string(n) + " " + what + " left alive after the end";
            return false;
        }
    return true;
}

// Balances every start, checks the ledger and unloads the build.  The
// caller has destroyed its shaders.
bool finish(Session& s, std::string& why)
{
    while (s.plugin->starts() > 0) {
        const int32_t r = s.plugin->end();
        if (r != TX_ANSWER_OK) {
            why = "the end action answered " + std::to_string(r) + " with " + std::to_string(s.plugin->starts()) +
                  " start(s) to balance";
            return false;
        }
    }
    const bool ok = ledger_clean(s.ctx(), why);
    s.plugin.reset();
    return ok;
}

// Opens the build, runs body on every registered shader type and finishes.
bool per_type(const std::string& build, std::string& why,
              const std::function<bool(Session&, const ShaderType&, std::string&)>& body)
{
    Session s;
    if (!open(build, s, why))
        return false;
    for (const ShaderType& t : s.types)
        if (!body(s, t, why)) {
            if (s.types.size() > 1)
                why = "shader " + std::to_string(t.id) + ": " + why;
            return false;
        }
    return finish(s, why);
}

std::unique_ptr<Shader> make_shader(Session& s, const ShaderType& t, std::string& why)
{
    return s.plugin->create_shader(t.id, why);
}

// Counts of what is alive, to compare before and after.
struct Live {
    size_t blocks = 0, gradients = 0, data = 0, strings = 0, resources = 0;
    uint64_t bad_frees = 0;
    bool operator==(const Live& o) const
    {
        return blocks == o.blocks && gradients == o.gradients && data == o.data && strings == o.strings &&
               resources == o.resources && bad_frees == o.bad_frees;
    }
    bool operator!=(const Live& o) const { return !(*this == o); }
    std::string text() const
    {
        return std::to_string(blocks) + " blocks, " + std::to_string(gradients) + " gradients, " +
               std::to_string(data) + " variants, " + std::to_string(strings) + " strings, " +
               std::to_string(resources) + " resources, " + std::to_string(bad_frees) + " bad frees";
    }
};

Live live(Context& c)
{
    Live l;
    {
        std::lock_guard<std::mutex> lock(c.memory_mutex);
        l.blocks = c.blocks.size();
        l.bad_frees = c.bad_frees;
    }
    std::lock_guard<std::mutex> lock(c.object_mutex);
    l.gradients = c.live_gradients.size();
    l.data = c.live_data.size();
    l.strings = c.live_strings.size();
    l.resources = c.live_resources.size();
    return l;
}

bool same_live(const Live& before, const Live& after, const std::string& when, std::string& why)
{
    if (before == after)
        return true;
    why = when + ": the host holds " + after.text() + " (before: " + before.text() + ")";
    return false;
}

// ------------------------------------------------------------------ samples

struct Points {
    std::vector<tx_volume_data> volumes;
    std::vector<tx_channel_data> records;
    // Points the records to their volumes, once the vectors stop growing.
    void link(const std::vector<bool>& with_volume)
    {
        for (size_t i = 0; i < records.size(); ++i)
            records[i].vd = with_volume[i] ? &volumes[i] : nullptr;
    }
};

// n x n samples of the plane and of the sphere, as a render takes them.
Points grid_points(int n, double time)
{
    Points pts;
    std::vector<bool> with;
    for (RenderObject object : {RenderObject::Plane, RenderObject::Sphere})
        for (int row = 0; row < n; ++row)
            for (int col = 0; col < n; ++col) {
                tx_channel_data cd;
                tx_volume_data vd;
                if (!sample_record(object, (col + 0.5) / n, (row + 0.5) / n, time, cd, vd))
                    continue;
                pts.records.push_back(cd);
                pts.volumes.push_back(vd);
                with.push_back(true);
            }
    pts.link(with);
    return pts;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kDenorm = std::numeric_limits<double>::denorm_min();

// Edge values of a real, in every role: a coordinate, a time, a parameter.
const std::vector<double>& edge_reals()
{
    static const std::vector<double> v = {kNaN,    kInf,     -kInf,   0.0,     -0.0,    DBL_MAX, -DBL_MAX, DBL_MIN,
                                          kDenorm, -kDenorm, 1e300,   -1e300,  -1.0,    0.5,     16.5,     1e-300,
                                          4e15,    -4e15,    0x1p61,  0x1p53 + 1.0};
    return v;
}

// Sample records whose point, world point and time take edge values, with
// and without a volume record.
Points edge_points()
{
    Points pts;
    std::vector<bool> with;
    auto add = [&](tx_vector p, tx_vector world, double t, bool volume) {
        tx_channel_data cd{};
        cd.p = p;
        cd.n = tx_vector{0, 0, 1};
        cd.d = tx_vector{kNaN, kInf, 0};
        cd.t = t;
        cd.off = kNaN;
        cd.scale = kInf;
        pts.records.push_back(cd);
        pts.volumes.push_back(tx_volume_data{world, tx_vector{kNaN, 0, 0}});
        with.push_back(volume);
    };
    for (double e : edge_reals()) {
        add({e, e, e}, {e, e, e}, 0.5, true);
        add({0.25, e, 0.75}, {e, 0.5, -e}, e, false);
        add({0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, e, true);
    }
    add({kNaN, kInf, -kInf}, {-kInf, kNaN, kInf}, kNaN, true);
    pts.link(with);
    return pts;
}

bool same_bits(const tx_vector& a, const tx_vector& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string vector_text(const tx_vector& v)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "(%.17g, %.17g, %.17g)", v.x, v.y, v.z);
    return buf;
}

// The output operation called directly, with a result record that holds a
// sentinel, so that a slot that writes nothing shows.
tx_vector raw_output(Shader& s, const tx_channel_data& cd)
{
    const bool r20 = s.cls().generation == TX_VERSION_R20;
    const tx_output_op fn = r20 ? s.cls().shader.r20.output : s.cls().shader.r13.output;
    tx_vector out{12345.0, -12345.0, 12345.0};
    fn(s.object(), s.node(), &cd, &out);
    return out;
}

// Outside a prepared render the shader answers black and calls nothing of
// the host.
bool black_without_calls(Session& ses, Shader& s, const Points& pts, const std::string& when, std::string& why)
{
    Context& c = ses.ctx();
    const bool was = c.tracing.exchange(true);
    ses.plugin->clear_trace();
    bool ok = true;
    for (const tx_channel_data& cd : pts.records) {
        const tx_vector out = raw_output(s, cd);
        if (!(out.x == 0.0 && out.y == 0.0 && out.z == 0.0)) {
            why = "Output " + when + " answered " + vector_text(out) + " at " + vector_text(cd.p) +
                  ", not black";
            ok = false;
            break;
        }
    }
    const std::vector<TraceCall> calls = ses.plugin->trace();
    c.tracing = was;
    ses.plugin->clear_trace();
    if (ok && !calls.empty()) {
        why = "Output " + when + " called the host (" + calls.front().op + ")";
        ok = false;
    }
    return ok;
}

tx_init_render render_record(int32_t threads = 1, double time = 0.5)
{
    return tx_init_render{sizeof(tx_init_render), threads, time, 64, 64};
}

// The colours of a whole pass: InitRender, Output at every point, FreeRender.
bool pass_colours(Shader& s, const Points& pts, std::vector<tx_vector>& out, std::string& why)
{
    const int32_t r = s.init_render(render_record());
    if (r != TX_INITRENDER_OK) {
        s.free_render();
        why = "InitRender answered " + std::to_string(r) + " for the shader's own defaults";
        return false;
    }
    out.clear();
    out.reserve(pts.records.size());
    for (const tx_channel_data& cd : pts.records)
        out.push_back(s.output(cd));
    s.free_render();
    return true;
}

bool same_colours(const std::vector<tx_vector>& a, const std::vector<tx_vector>& b, const Points& pts,
                  const std::string& what, std::string& why)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (!same_bits(a[i], b[i])) {
            why = what + ": " + vector_text(a[i]) + " instead of " + vector_text(b[i]) + " at " +
                  vector_text(pts.records[i].p);
            return false;
        }
    if (a.size() != b.size()) {
        why = what + ": " + std::to_string(a.size()) + " colours instead of " + std::to_string(b.size());
        return false;
    }
    return true;
}

// ------------------------------------------------------------------ parameters

std::vector<const ParamDecl*> params_of(const Description& d, ParamType type)
{
    std::vector<const ParamDecl*> out;
    for (const ParamDecl& p : d.params)
        if (p.type == type)
            out.push_back(&p);
    return out;
}

// The answer a shader owes for its container: 0 when every declared
// gradient holds a gradient value, -100 when one is absent or of another type.
int32_t expected_answer(const Description& d, const tx_container& bc)
{
    for (const ParamDecl* p : params_of(d, ParamType::Gradient))
        if (!bc.get_gradient(p->id))
            return TX_INITRENDER_OUTOFMEMORY;
    return TX_INITRENDER_OK;
}

// A gradient parameter that is still prepared; none may be after FreeRender.
const ParamDecl* prepared_gradient(const Description& d, const tx_container& bc)
{
    for (const ParamDecl* p : params_of(d, ParamType::Gradient))
        if (const tx_gradient* g = bc.get_gradient(p->id))
            if (g->prepared)
                return p;
    return nullptr;
}

bool released_after_free(const Description& d, const tx_container& bc, const std::string& when, std::string& why)
{
    if (const ParamDecl* p = prepared_gradient(d, bc)) {
        why = "after " + when + ", the gradient " + p->name + " is still prepared";
        return false;
    }
    return true;
}

// Moves every gradient out of the container into kept, which the caller
// keeps until the shader object is gone.  A build that wrongly kept a
// gradient pointer past FreeRender then still reaches a gradient that
// exists, so that only the check made to find that fault reports it, and
// no other check fails by chance where the freed memory is reused.
void keep_gradients(tx_container& bc, std::vector<std::unique_ptr<tx_gradient>>& kept)
{
    for (auto& [id, v] : bc.values)
        if (auto* g = std::get_if<std::unique_ptr<tx_gradient>>(&v); g && *g)
            kept.push_back(std::move(*g));
}

// Replaces to's values with copies of from's.
void copy_values(const tx_container& from, tx_container& to)
{
    to.values.clear();
    for (const auto& [id, v] : from.values)
        std::visit(
            [&to, id = id](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::unique_ptr<tx_gradient>>) {
                    if (x)
                        to.set_gradient(id, *x);
                } else {
                    to.values[id].template emplace<T>(x);
                }
            },
            v);
}

Knot knot(double pos, tx_vector col, double brightness = 1.0, double bias = 0.5, int32_t interpolation = 2)
{
    return Knot{col, brightness, pos, bias, 0, interpolation};
}

// One value that a test puts under a parameter: a closure over the container.
struct Edge {
    std::string label;
    std::function<void(tx_container&, int32_t)> apply;
};

std::string real_label(double v)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::vector<Edge> edges_of(const ParamDecl& p)
{
    std::vector<Edge> out;
    auto absent = Edge{"absent", [](tx_container& bc, int32_t id) { bc.values.erase(id); }};
    switch (p.type) {
    case ParamType::Real:
        for (double v : edge_reals())
            out.push_back({real_label(v), [v](tx_container& bc, int32_t id) { bc.set_real(id, v); }});
        out.push_back({"a long", [](tx_container& bc, int32_t id) { bc.set_long(id, 7); }});
        break;
    case ParamType::Vector:
        for (double v : edge_reals())
            out.push_back({real_label(v) + " x3", [v](tx_container& bc, int32_t id) { bc.set_vector(id, {v, v, v}); }});
        out.push_back({"(nan, 0, inf)", [](tx_container& bc, int32_t id) { bc.set_vector(id, {kNaN, 0.0, kInf}); }});
        out.push_back({"(-0, 1e-300, -inf)", [](tx_container& bc, int32_t id) {
                           bc.set_vector(id, {-0.0, 1e-300, -kInf});
                       }});
        out.push_back({"a real", [](tx_container& bc, int32_t id) { bc.set_real(id, 2.0); }});
        break;
    case ParamType::Long: {
        std::vector<int32_t> values = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
        int32_t top = 0;
        for (const auto& nv : p.values) {
            values.push_back(nv.second);
            top = std::max(top, nv.second);
        }
        values.push_back(top + 1);  // just past the declared values
        for (int32_t v : values)
            out.push_back({std::to_string(v), [v](tx_container& bc, int32_t id) { bc.set_long(id, v); }});
        out.push_back({"a real", [](tx_container& bc, int32_t id) { bc.set_real(id, 1.5); }});
        break;
    }
    case ParamType::Bool:
        out.push_back({"true", [](tx_container& bc, int32_t id) { bc.set_bool(id, true); }});
        out.push_back({"false", [](tx_container& bc, int32_t id) { bc.set_bool(id, false); }});
        out.push_back({"long -1", [](tx_container& bc, int32_t id) { bc.set_long(id, -1); }});
        out.push_back({"long 2", [](tx_container& bc, int32_t id) { bc.set_long(id, 2); }});
        out.push_back({"a real", [](tx_container& bc, int32_t id) { bc.set_real(id, kNaN); }});
        break;
    case ParamType::Gradient: {
        auto grad = [](std::string label, std::vector<Knot> knots) {
            return Edge{std::move(label), [knots](tx_container& bc, int32_t id) {
                            tx_gradient g;
                            g.knots = knots;
                            bc.set_gradient(id, g);
                        }};
        };
        const tx_vector white{1, 1, 1}, red{1, 0, 0};
        out.push_back(grad("no knots", {}));
        out.push_back(grad("one knot", {knot(0.5, red)}));
        out.push_back(grad("two knots at one position", {knot(0.5, red), knot(0.5, white)}));
        out.push_back(grad("nan positions", {knot(kNaN, red), knot(kNaN, white)}));
        out.push_back(grad("infinite positions", {knot(-kInf, red), knot(kInf, white)}));
        out.push_back(grad("huge positions", {knot(-DBL_MAX, red), knot(DBL_MAX, white)}));
        out.push_back(grad("nan and infinite colours", {knot(0.0, {kNaN, kInf, -kInf}), knot(1.0, white)}));
        out.push_back(grad("edge brightness", {knot(0.0, red, DBL_MAX), knot(0.5, red, kNaN), knot(1.0, red, -1.0)}));
        out.push_back(grad("edge bias", {knot(0.0, red, 1, 0.0), knot(0.3, white, 1, 1.0), knot(0.6, red, 1, kNaN),
                                         knot(0.9, white, 1, -kInf)}));
        out.push_back(grad("unknown interpolation", {knot(0.0, red, 1, 0.5, -1), knot(0.5, white, 1, 0.5, INT32_MAX),
                                                     knot(1.0, red, 1, 0.5, 3)}));
        out.push_back(grad("denormal spacing", {knot(0.0, red), knot(kDenorm, white), knot(2 * kDenorm, red)}));
        std::vector<Knot> many;
        for (int i = 0; i < 1000; ++i)
            many.push_back(knot((i * 7919 % 1000) / 999.0, {i / 999.0, 1.0 - i / 999.0, 0.5}, 1.0, 0.25,
                                i % 4));
        out.push_back(grad("1000 unsorted knots", many));
        out.push_back({"a real", [](tx_container& bc, int32_t id) { bc.set_real(id, 1.0); }});
        break;
    }
    }
    out.push_back(absent);
    return out;
}

// Every Real parameter but one set to 1, so that paths that a zero keeps
// closed (a strength, a count) are open while the other takes edge values.
void other_reals_one(const Description& d, tx_container& bc, int32_t except)
{
    for (const ParamDecl* p : params_of(d, ParamType::Real))
        if (p->id != except)
            bc.set_real(p->id, 1.0);
}

// ------------------------------------------------------------------ checks

bool check_load_unload(const std::string& build, std::string& why)
{
    constexpr int kCycles = 40;
    uint64_t first_hash = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        Session s;
        if (!open(build, s, why)) {
            why = "cycle " + std::to_string(cycle + 1) + ": " + why;
            return false;
        }
        uint64_t hash = 1469598103934665603ull;
        for (const ShaderType& t : s.types) {
            auto shader = make_shader(s, t, why);
            if (!shader)
                return false;
            RenderSettings settings;
            settings.width = 8;
            settings.height = 8;
            settings.threads = 1;
            settings.object = RenderObject::Sphere;
            Image img;
            if (!render(*shader, settings, img, why)) {
                why = "cycle " + std::to_string(cycle + 1) + ": " + why;
                return false;
            }
            hash = (hash ^ image_hash(img)) * 1099511628211ull;
        }
        if (!finish(s, why)) {
            why = "cycle " + std::to_string(cycle + 1) + ": " + why;
            return false;
        }
        if (cycle == 0)
            first_hash = hash;
        else if (hash != first_hash) {
            why = "cycle " + std::to_string(cycle + 1) + " rendered other pixels than the first load";
            return false;
        }
    }
    return true;
}

bool check_start_end_nested(const std::string& build, std::string& why)
{
    std::unique_ptr<Plugin> p = Plugin::load(build, LoadOptions{}, why);
    if (!p)
        return false;
    Context& c = p->context();
    if (const int32_t r = p->system_start(); r != TX_ANSWER_OK) {
        why = "the first start answered " + std::to_string(r);
        return false;
    }
    if (const int32_t r = p->system_start(); r != TX_ANSWER_OK) {
        why = "a nested start answered " + std::to_string(r);
        return false;
    }
    if (p->message(TX_MSG_START_UP) != 1 || p->init() != 1) {
        why = "start-up message or init failed under a nested start: " + c.last_error;
        return false;
    }
    Session s;
    s.plugin = std::move(p);
    if (!collect_types(s, why))
        return false;
    auto render_one = [&](const char* when) {
        for (const ShaderType& t : s.types) {
            auto shader = make_shader(s, t, why);
            RenderSettings settings;
            settings.width = 4;
            settings.height = 4;
            settings.threads = 1;
            Image img;
            if (!shader || !render(*shader, settings, img, why)) {
                why = std::string(when) + ": " + why;
                return false;
            }
        }
        return true;
    };
    if (!render_one("inside the nested start"))
        return false;
    if (const int32_t r = s.plugin->end(); r != TX_ANSWER_OK) {
        why = "the end of the nested start answered " + std::to_string(r);
        return false;
    }
    if (live(c).resources == 0) {
        why = "the end of the nested start already released the build's resource";
        return false;
    }
    if (!render_one("after the nested end"))
        return false;
    if (const int32_t r = s.plugin->end(); r != TX_ANSWER_OK) {
        why = "the last end answered " + std::to_string(r);
        return false;
    }
    if (!ledger_clean(c, why)) {
        why = "after the last end: " + why;
        return false;
    }
    // One end too many is the host's mistake; the build must shrug it off.
    const int32_t extra = s.plugin->entry(TX_ACTION_END);
    if (extra == TX_ANSWER_OK) {
        why = "an end without a start answered 1";
        return false;
    }
    if (!ledger_clean(c, why)) {
        why = "after an unbalanced end: " + why;
        return false;
    }
    return finish(s, why);
}

bool check_entry_actions(const std::string& build, std::string& why)
{
    // Tables the build is offered and must refuse; they outlive the build,
    // so that one kept by mistake does not dangle.
    auto bad_tables = std::make_unique<tx_host_table[]>(3);
    std::unique_ptr<Plugin> p = Plugin::load(build, LoadOptions{}, why);
    if (!p)
        return false;
    const std::string path = p->path();
    const int32_t unknown[] = {0, 5, 7, 99, -1, INT32_MAX, INT32_MIN};
    for (int32_t a : unknown)
        if (const int32_t r = p->entry(a); r != TX_ANSWER_UNKNOWN) {
            why = "unknown action " + std::to_string(a) + " before start answered " + std::to_string(r);
            return false;
        }
    if (const int32_t r = p->entry(TX_ACTION_QUERY); r != TX_QUERY_ANSWER) {
        why = "the query action answered " + std::to_string(r);
        return false;
    }
    // Out of order before any start: answered somehow, no crash.
    p->init();
    p->message(TX_MSG_START_UP);
    p->entry(TX_ACTION_END);

    const tx_host_table& own = p->table();
    bad_tables[0] = own;
    bad_tables[0].version = own.version - 1;
    bad_tables[1] = own;
    bad_tables[1].size = own.size - 8;
    bad_tables[2] = own;
    bad_tables[2].turbulence = nullptr;
    struct Refusal {
        const char* what;
        const void* table;
        const char* path;
    };
    const Refusal refusals[] = {{"no table", nullptr, path.c_str()},
                                {"an older interface version", &bad_tables[0], path.c_str()},
                                {"a table too small", &bad_tables[1], path.c_str()},
                                {"a table without turbulence", &bad_tables[2], path.c_str()},
                                {"no path", &own, nullptr},
                                {"an empty path", &own, ""}};
    for (const Refusal& r : refusals)
        if (const int32_t a = p->system_start_with(r.table, r.path); a != TX_ANSWER_REFUSED) {
            why = std::string("a start with ") + r.what + " answered " + std::to_string(a) + ", not refused";
            return false;
        }
    Session s;
    s.plugin = std::move(p);
    std::string error;
    if (!s.plugin->start(error)) {
        why = "after refused starts: " + error;
        return false;
    }
    if (!collect_types(s, why))
        return false;
    for (int32_t a : unknown)
        if (const int32_t r = s.plugin->entry(a); r != TX_ANSWER_UNKNOWN) {
            why = "unknown action " + std::to_string(a) + " after start answered " + std::to_string(r);
            return false;
        }
    if (const int32_t r = s.plugin->entry(TX_ACTION_QUERY); r != TX_QUERY_ANSWER) {
        why = "the query action after start answered " + std::to_string(r);
        return false;
    }
    return finish(s, why);
}

bool check_shader_objects(const std::string& build, std::string& why)
{
    return per_type(build, why, [](Session& s, const ShaderType& t, std::string& why) {
        const Live before = live(s.ctx());
        std::vector<std::unique_ptr<Shader>> shaders;
        for (int i = 0; i < 600; ++i) {
            auto shader = i % 6 == 5 ? s.plugin->create_shader_without_init(t.id, why) : make_shader(s, t, why);
            if (!shader) {
                why = "object " + std::to_string(i + 1) + ": " + why;
                return false;
            }
            shaders.push_back(std::move(shader));
        }
        RenderSettings settings;
        settings.width = 4;
        settings.height = 4;
        settings.threads = 2;
        Image img;
        for (size_t i = 0; i < shaders.size(); i += 97)
            if (i % 6 != 5 && !render(*shaders[i], settings, img, why)) {
                why = "object " + std::to_string(i + 1) + " among 600: " + why;
                return false;
            }
        // Evens first, then the odds from the back.
        for (size_t i = 0; i < shaders.size(); i += 2)
            shaders[i].reset();
        for (size_t i = shaders.size(); i-- > 0;)
            shaders[i].reset();
        return same_live(before, live(s.ctx()), "after 600 objects were destroyed", why);
    });
}

bool check_render_repeated(const std::string& build, std::string& why)
{
    return per_type(build, why, [](Session& s, const ShaderType& t, std::string& why) {
        for (int variant = 0; variant < 2; ++variant) {
            auto shader = make_shader(s, t, why);
            if (!shader)
                return false;
            if (variant == 1)
                other_reals_one(*t.desc, shader->container(), 0);
            RenderSettings settings;
            settings.width = 12;
            settings.height = 12;
            settings.object = variant ? RenderObject::Sphere : RenderObject::Plane;
            settings.time = 0.25;
            settings.threads = 2;
            uint64_t first = 0;
            Live after_first;
            for (int pass = 0; pass < 40; ++pass) {
                Image img;
                if (!render(*shader, settings, img, why)) {
                    why = "pass " + std::to_string(pass + 1) + ": " + why;
                    return false;
                }
                if (pass == 0) {
                    first = image_hash(img);
                    after_first = live(s.ctx());
                    continue;
                }
                if (image_hash(img) != first) {
                    why = "pass " + std::to_string(pass + 1) + " rendered other pixels than the first";
                    return false;
                }
                if (!same_live(after_first, live(s.ctx()), "after pass " + std::to_string(pass + 1), why))
                    return false;
            }
        }
        return true;
    });
}

bool check_init_render_twice(const std::string& build, std::string& why)
{
    return per_type(build, why, [](Session& s, const ShaderType& t, std::string& why) {
        const Points pts = grid_points(6, 0.5);
        auto a = make_shader(s, t, why);
        auto b = make_shader(s, t, why);
        if (!a || !b)
            return false;
        std::vector<tx_vector> expected, got;
        if (!pass_colours(*a, pts, expected, why))
            return false;
        for (int i = 0; i < 2; ++i)
            if (const int32_t r = b->init_render(render_record()); r != TX_INITRENDER_OK) {
                b->free_render();
                why = "InitRender number " + std::to_string(i + 1) + " without FreeRender answered " +
                      std::to_string(r);
                return false;
            }
        for (const tx_channel_data& cd : pts.records)
            got.push_back(b->output(cd));
        b->free_render();
        if (!same_colours(got, expected, pts, "after InitRender twice", why))
            return false;
        if (!released_after_free(*t.desc, b->container(), "InitRender twice and FreeRender once", why))
            return false;
        return black_without_calls(s, *b, pts, "after InitRender twice and FreeRender", why);
    });
}

bool check_free_render_twice(const std::string& build, std::string& why)
{
    return per_type(build, why, [](Session& s, const ShaderType& t, std::string& why) {
        const Points pts = grid_points(6, 0.5);
        auto shader = make_shader(s, t, why);
        if (!shader)
            return false;
        std::vector<tx_vector> first, again;
        if (!pass_colours(*shader, pts, first, why))
            return false;
        const Live after_pass = live(s.ctx());
        shader->free_render();
        shader->free_render();
        if (!same_live(after_pass, live(s.ctx()), "after FreeRender twice more", why))
            return false;
        if (!black_without_calls(s, *shader, pts, "after FreeRender twice", why))
            return false;
        if (!pass_colours(*shader, pts, again, why))
            return false;
        return same_colours(again, first, pts, "the pass after FreeRender twice", why);
    });
}

bool check_free_render_before_init(const std::string& build, std::string& why)
{
    return per_type(build, why, [](Session& s, const ShaderType& t, std::string& why) {
        const Points pts = grid_points(6, 0.5);
        auto fresh = make_shader(s, t, why);
        auto shader = make_shader(s, t, why);
        if (!fresh || !shader)
            return false;
        shader->free_render();
        if (!black_without_calls(s, *shader, pts, "after FreeRender without InitRender", why))
            return false;
        std::vector<tx_vector> expected, got;
        if (!pass_colours(*fresh, pts, expected, why) || !pass_colours(*shader, pts, got, why))
            return false;
        return same_colours(got, expected, pts, "the pass after FreeRender without InitRender", why);
    });
}

bool check_output_outside_render(const std::string& build, std::string& why)
{
    return per_type(build, why, [](Session& s, const ShaderType& t, std::string& why) {
        Points pts = grid_points(4, 0.5);
        const Points edges = edge_points();
        std::vector<bool> with;
        for (size_t i = 0; i < edges.records.size(); ++i) {
            pts.records.push_back(edges.records[i]);
            pts.volumes.push_back(edges.volumes[i]);
        }
        // Relink: grid records keep their volumes, edge ones as they were.
        for (size_t i = 0; i < pts.records.size(); ++i)
            with.push_back(pts.records[i].vd != nullptr);
        pts.link(with);

        auto shader = make_shader(s, t, why);
        auto never = s.plugin->create_shader_without_init(t.id, why);
        if (!shader || !never)
            return false;
        if (!black_without_calls(s, *never, pts, "of an object that never ran Init", why))
            return false;
        if (!black_without_calls(s, *shader, pts, "before any render", why))
            return false;
        std::vector<tx_vector> colours;
        if (!pass_colours(*shader, pts, colours, why))
            return false;
        return black_without_calls(s, *shader, pts, "after a render", why);
    });
}

// Inside a pass, Output takes nothing from the host's memory and calls only
// what the host serves to render threads: gradient sampling and noise.
bool check_output_per_sample(const std::string& build, std::string& why)
{
    return per_type(build, why, [](Session& s, const ShaderType& t, std::string& why) {
        const Points pts = grid_points(8, 0.5);
        const Points edges = edge_points();
        for (int variant = 0; variant < 2; ++variant) {
            auto shader = make_shader(s, t, why);
            if (!shader)
                return false;
            if (variant == 1)
                other_reals_one(*t.desc, shader->container(), 0);
            const char* what = variant ? "with every real at 1" : "with the defaults";
            if (const int32_t r = shader->init_render(render_record()); r != TX_INITRENDER_OK) {
                shader->free_render();
                why = std::string("InitRender ") + what + " answered " + std::to_string(r);
                return false;
            }
            Context& c = s.ctx();
            uint64_t allocs, frees;
            {
                std::lock_guard<std::mutex> lock(c.memory_mutex);
                allocs = c.alloc_count;
                frees = c.free_count;
            }
            const Live before = live(c);
            c.tracing = true;
            s.plugin->clear_trace();
            size_t samples = 0;
            for (const Points* set : {&pts, &edges})
                for (const tx_channel_data& cd : set->records) {
                    shader->output(cd);
                    ++samples;
                }
            c.tracing = false;
            const std::vector<TraceCall> calls = s.plugin->trace();
            s.plugin->clear_trace();
            uint64_t allocs_after, frees_after;
            {
                std::lock_guard<std::mutex> lock(c.memory_mutex);
                allocs_after = c.alloc_count;
                frees_after = c.free_count;
            }
            const Live after = live(c);
            shader->free_render();
            if (allocs_after != allocs || frees_after != frees) {
                why = std::string("Output ") + what + " took " + std::to_string(allocs_after - allocs) +
                      " and returned " + std::to_string(frees_after - frees) + " blocks over " +
                      std::to_string(samples) + " samples";
                return false;
            }
            if (!same_live(before, after, std::string("over the samples ") + what, why))
                return false;
            for (const TraceCall& call : calls)
                if (call.op != "Gradient::CalcGradientPixel" && call.op != "Turbulence") {
                    why = std::string("Output ") + what + " called " + call.op +
                          ", which the host does not serve to render threads";
                    return false;
                }
        }
        return true;
    });
}

bool check_init_render_failures(const std::string& build, std::string& why)
{
    return per_type(build, why, [](Session& s, const ShaderType& t, std::string& why) {
        const Points pts = grid_points(4, 0.5);
        const auto gradients = params_of(*t.desc, ParamType::Gradient);
        enum Fault { Absent, WrongType, PreparationFails };
        const char* names[] = {"absent", "of another type", "failing its preparation"};
        for (const ParamDecl* g : gradients)
            for (Fault f : {Absent, WrongType, PreparationFails}) {
                const std::string what = std::string("gradient ") + g->name + " " + names[f];
                auto shader = make_shader(s, t, why);
                if (!shader)
                    return false;
                tx_container& bc = shader->container();
                if (f == Absent)
                    bc.values.erase(g->id);
                else if (f == WrongType)
                    bc.set_real(g->id, 0.5);
                else
                    s.ctx().faults.fail_gradient_init.insert(bc.get_gradient(g->id));
                const int32_t r = shader->init_render(render_record());
                shader->free_render();
                s.ctx().faults.fail_gradient_init.clear();
                if (r != TX_INITRENDER_OUTOFMEMORY) {
                    why = "with the " + what + ", InitRender answered " + std::to_string(r) + ", not -100";
                    return false;
                }
                if (!released_after_free(*t.desc, bc, "a failed InitRender", why) ||
                    !black_without_calls(s, *shader, pts, "after a failed InitRender", why))
                    return false;
                RenderSettings settings;
                settings.width = 4;
                settings.height = 4;
                Image img;
                std::string error;
                if (f != PreparationFails && render(*shader, settings, img, error)) {
                    why = "a render with the " + what + " succeeded";
                    return false;
                }
            }
        return true;
    });
}

bool check_out_of_memory(const std::string& build, std::string& why)
{
    return per_type(build, why, [](Session& s, const ShaderType& t, std::string& why) {
        Context& c = s.ctx();
        const Live before = live(c);
        std::string error;
        c.faults.fail_all_allocs = true;
        auto none = s.plugin->create_shader(t.id, error);
        c.faults.fail_all_allocs = false;
        if (none) {
            why = "a shader object came to be while every allocation failed";
            return false;
        }
        if (!same_live(before, live(c), "after a refused allocation", why))
            return false;
        // Each of the first allocations and gradient allocations failing in
        // turn: Init copes, and InitRender answers as the container warrants.
        for (int nth = 1; nth <= 8; ++nth)
            for (int gradient = 0; gradient < 2; ++gradient) {
                if (gradient)
                    c.faults.fail_gradient_alloc_nth = nth;
                else
                    c.faults.fail_alloc_nth = nth;
                auto shader = s.plugin->create_shader(t.id, error);
                c.faults.fail_alloc_nth = 0;
                c.faults.fail_gradient_alloc_nth = 0;
                if (!shader)
                    continue;
                const int32_t expected = expected_answer(*t.desc, shader->container());
                const int32_t r = shader->init_render(render_record());
                shader->free_render();
                if (r != expected) {
                    why = std::string("with ") + (gradient ? "gradient allocation " : "allocation ") +
                          std::to_string(nth) + " failing, InitRender answered " + std::to_string(r) + ", not " +
                          std::to_string(expected);
                    return false;
                }
            }
        return same_live(before, live(c), "after the failed allocations", why);
    });
}

// One parameter at every edge value, in two surroundings: the shader's own
// defaults, and every other real at 1.
bool check_param_edges(const std::string& build, const std::string& param, std::string& why)
{
    return per_type(build, why, [&param](Session& s, const ShaderType& t, std::string& why) {
        const ParamDecl* decl = t.desc->find(param);
        if (!decl)
            return true;  // another shader type's parameter
        const Points pts = grid_points(4, 0.5);
        const Points edges = edge_points();
        std::vector<std::unique_ptr<tx_gradient>> passed;  // outlives the shader
        auto shader = make_shader(s, t, why);
        if (!shader)
            return false;
        const Live baseline = live(s.ctx());
        tx_container defaults;
        copy_values(shader->container(), defaults);
        for (int surrounding = 0; surrounding < 2; ++surrounding)
            for (const Edge& e : edges_of(*decl)) {
                const std::string what = e.label + (surrounding ? " (other reals 1)" : "");
                tx_container& bc = shader->container();
                keep_gradients(bc, passed);
                copy_values(defaults, bc);
                if (surrounding)
                    other_reals_one(*t.desc, bc, decl->id);
                e.apply(bc, decl->id);
                const int32_t expected = expected_answer(*t.desc, bc);
                const int32_t r = shader->init_render(render_record(2, 0.5));
                if (r == TX_INITRENDER_OK)
                    for (const Points* set : {&pts, &edges})
                        for (const tx_channel_data& cd : set->records)
                            shader->output(cd);
                shader->free_render();
                if (r != expected) {
                    why = "at " + what + ", InitRender answered " + std::to_string(r) + ", not " +
                          std::to_string(expected);
                    return false;
                }
                if (!black_without_calls(s, *shader, pts, "after the pass at " + what, why))
                    return false;
                RenderSettings settings;
                settings.width = 6;
                settings.height = 6;
                settings.object = RenderObject::Sphere;
                settings.threads = 2;
                Image img;
                std::string error;
                const bool rendered = render(*shader, settings, img, error);
                if (rendered != (expected == TX_INITRENDER_OK)) {
                    why = "at " + what + ", a render " + (rendered ? "succeeded" : "failed: " + error);
                    return false;
                }
                if (!same_live(baseline, live(s.ctx()), "after the passes at " + what, why))
                    return false;
            }
        return true;
    });
}

// Output from every core at once gives the colours of one thread, bit for bit.
bool check_parallel_output(const std::string& build, std::string& why)
{
    return per_type(build, why, [](Session& s, const ShaderType& t, std::string& why) {
        // Surroundings: the defaults, every real at 1, then each declared
        // value of each long and each flipped bool with the reals at 1.
        std::vector<std::pair<std::string, std::function<void(tx_container&)>>> configs;
        configs.push_back({"defaults", [](tx_container&) {}});
        const Description& d = *t.desc;
        configs.push_back({"every real 1", [&d](tx_container& bc) { other_reals_one(d, bc, 0); }});
        for (const ParamDecl* p : params_of(d, ParamType::Long))
            for (const auto& [label, value] : p->values)
                configs.push_back({p->name + "=" + label, [&d, id = p->id, v = value](tx_container& bc) {
                                       other_reals_one(d, bc, 0);
                                       bc.set_long(id, v);
                                   }});
        for (const ParamDecl* p : params_of(d, ParamType::Bool))
            configs.push_back({p->name + " flipped", [&d, id = p->id](tx_container& bc) {
                                   other_reals_one(d, bc, 0);
                                   bc.set_bool(id, !bc.get_bool(id, false));
                               }});

        const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
        Points pts = grid_points(32, 0.75);
        for (auto& cd : pts.records)
            cd.t = cd.p.x * 3.0;  // times differ from sample to sample
        const size_t n = pts.records.size();
        for (const auto& [name, apply] : configs) {
            auto shader = make_shader(s, t, why);
            if (!shader)
                return false;
            apply(shader->container());
            if (const int32_t r = shader->init_render(render_record(static_cast<int32_t>(threads), 0.75));
                r != TX_INITRENDER_OK) {
                shader->free_render();
                why = name + ": InitRender answered " + std::to_string(r);
                return false;
            }
            std::vector<tx_vector> single(n);
            for (size_t i = 0; i < n; ++i)
                single[i] = shader->output(pts.records[i]);
            std::vector<std::vector<tx_vector>> results(threads, std::vector<tx_vector>(n));
            std::atomic<unsigned> ready{0};
            auto work = [&](unsigned k) {
                ++ready;
                while (ready.load() < threads)
                    std::this_thread::yield();
                // Each thread starts at its own place, so that different
                // points run side by side.
                for (size_t j = 0; j < n; ++j) {
                    const size_t i = (j + k * n / threads) % n;
                    results[k][i] = shader->output(pts.records[i]);
                }
            };
            std::vector<std::thread> pool;
            for (unsigned k = 0; k < threads; ++k)
                pool.emplace_back(work, k);
            for (std::thread& th : pool)
                th.join();
            shader->free_render();
            for (unsigned k = 0; k < threads; ++k)
                if (!same_colours(results[k], single, pts,
                                  name + ", thread " + std::to_string(k + 1) + " of " + std::to_string(threads), why))
                    return false;
        }
        return true;
    });
}

bool check_ledger_after_end(const std::string& build, std::string& why)
{
    Session s;
    if (!open(build, s, why))
        return false;
    for (const ShaderType& t : s.types) {
        std::vector<std::unique_ptr<Shader>> shaders;
        for (int i = 0; i < 3; ++i) {
            auto shader = make_shader(s, t, why);
            if (!shader)
                return false;
            tx_gradient g;
            g.knots = {knot(0.0, {0, 0, 1}), knot(0.4, {1, 0, 0}, 2.0, 0.3, 1), knot(1.0, {0, 1, 0})};
            for (const ParamDecl* p : params_of(*t.desc, ParamType::Gradient))
                shader->container().set_gradient(p->id, g);
            other_reals_one(*t.desc, shader->container(), 0);
            RenderSettings settings;
            settings.width = 8;
            settings.height = 8;
            Image img;
            if (!render(*shader, settings, img, why))
                return false;
            shaders.push_back(std::move(shader));
        }
        // One object goes in the middle of a pass, one between passes, and
        // one loses its object before its node.
        shaders[0]->init_render(render_record());
        shaders[0].reset();
        shaders[1].reset();
        shaders[2]->destroy();
        shaders[2].reset();
    }
    return finish(s, why);
}

// Takes the gradient under id out of the container and puts a copy of it
// there instead.  The caller keeps the old one alive, so that a pointer a
// build wrongly kept still reaches a gradient that exists, and what the
// build does with it shows in the trace instead of as a use after free.
std::unique_ptr<tx_gradient> replace_gradient(tx_container& bc, int32_t id)
{
    auto it = bc.values.find(id);
    if (it == bc.values.end())
        return nullptr;
    auto* held = std::get_if<std::unique_ptr<tx_gradient>>(&it->second);
    if (!held || !*held)
        return nullptr;
    std::unique_ptr<tx_gradient> old = std::move(*held);
    bc.set_gradient(id, *old);
    return old;
}

// Like replace_gradient, but leaves the id empty.
std::unique_ptr<tx_gradient> remove_gradient(tx_container& bc, int32_t id)
{
    std::unique_ptr<tx_gradient> old = replace_gradient(bc, id);
    bc.values.erase(id);
    return old;
}

// FreeRender forgets the gradients it releases: after a pass, a host may
// replace a gradient in the container, and a later FreeRender that reached
// the old one through a kept pointer would use it after it is gone.
bool check_free_render_forgets_gradients(const std::string& build, std::string& why)
{
    return per_type(build, why, [](Session& s, const ShaderType& t, std::string& why) {
        const Points pts = grid_points(4, 0.5);
        auto shader = make_shader(s, t, why);
        if (!shader)
            return false;
        if (const int32_t r = shader->init_render(render_record()); r != TX_INITRENDER_OK) {
            shader->free_render();
            why = "InitRender answered " + std::to_string(r) + " for the shader's own defaults";
            return false;
        }
        shader->free_render();
        std::vector<std::pair<const ParamDecl*, std::unique_ptr<tx_gradient>>> old;
        for (const ParamDecl* p : params_of(*t.desc, ParamType::Gradient))
            if (auto g = replace_gradient(shader->container(), p->id))
                old.emplace_back(p, std::move(g));

        Context& c = s.ctx();
        const bool was = c.tracing.exchange(true);
        s.plugin->clear_trace();
        shader->free_render();
        const std::vector<TraceCall> calls = s.plugin->trace();
        c.tracing = was;
        s.plugin->clear_trace();
        if (!calls.empty()) {
            const TraceCall& call = calls.front();
            why = "InitRender, FreeRender, every gradient replaced, FreeRender again: the second FreeRender called " +
                  call.op;
            for (const auto& [p, g] : old)
                if (call.target == g.get())
                    why += " on the gradient that " + p->name + " held before (the first FreeRender kept its pointer)";
            return false;
        }
        return black_without_calls(s, *shader, pts, "after FreeRender with every gradient replaced", why);
    });
}

// A sample while a gradient pointer is null answers black and calls
// nothing.  A failed InitRender leaves the pointer of the missing gradient
// null: from a new object, the pointers after it are null too; after a
// successful InitRender, they keep the gradients of that pass, so that each
// pointer is null alone in turn.
bool check_output_null_gradient(const std::string& build, std::string& why)
{
    return per_type(build, why, [](Session& s, const ShaderType& t, std::string& why) {
        const Points pts = grid_points(4, 0.5);
        for (const ParamDecl* g : params_of(*t.desc, ParamType::Gradient))
            for (bool after_pass : {false, true}) {
                auto shader = make_shader(s, t, why);
                if (!shader)
                    return false;
                if (after_pass)
                    if (const int32_t r = shader->init_render(render_record()); r != TX_INITRENDER_OK) {
                        shader->free_render();
                        why = "InitRender answered " + std::to_string(r) + " for the shader's own defaults";
                        return false;
                    }
                const std::unique_ptr<tx_gradient> kept = remove_gradient(shader->container(), g->id);
                const std::string when = std::string("after ") + (after_pass ? "a successful InitRender and " : "") +
                                         "an InitRender without " + g->name;
                const int32_t r = shader->init_render(render_record());
                if (r != TX_INITRENDER_OUTOFMEMORY) {
                    shader->free_render();
                    why = when + ": InitRender answered " + std::to_string(r) + ", not -100";
                    return false;
                }
                const bool ok = black_without_calls(s, *shader, pts, when, why);
                shader->free_render();
                if (!ok)
                    return false;
            }
        return true;
    });
}

// The description declares each parameter with the type that the shader's
// Init stores under its id.  The shader reads an id back as the type it
// stored, so a value set as another declared type would go unread.
bool check_param_types(const std::string& build, std::string& why)
{
    return per_type(build, why, [](Session& s, const ShaderType& t, std::string& why) {
        auto shader = make_shader(s, t, why);
        if (!shader)
            return false;
        std::string faults;
        for (const ParamDecl& p : t.desc->params) {
            std::string m = type_mismatch(p, shader->container());
            if (m.empty() && !shader->container().has(p.id))
                m = p.name + " (" + std::to_string(p.id) + ") is declared " + param_type_name(p.type) +
                    ", but the shader's Init stores nothing under it";
            if (!m.empty())
                faults += (faults.empty() ? "" : "; ") + m;
        }
        why = faults;
        return faults.empty();
    });
}

// The framework module that an R20 build declares: the module id, and the
// ids of the frameworks it depends on, in this order.
constexpr const char* kModuleId = "1029051";
constexpr const char* kModuleDependencies[] = {
    "net.host.app.framework",    "net.host.mesh_misc.framework", "net.host.math.framework",
    "net.host.crypt.framework",  "net.host.python.framework",    "net.host.core.framework",
    "net.host.",
};

bool check_module_declaration(const std::string& build, std::string& why)
{
    Session s;
    if (!open(build, s, why))
        return false;
    if (s.plugin->generation() == Generation::R13) {
        if (s.plugin->symbol(TX_FW_BINARY_SYMBOL)) {
            why = "an R13 build declares no framework module, yet it exports " TX_FW_BINARY_SYMBOL;
            return false;
        }
        return finish(s, why);
    }
    ModuleReport report;
    if (!read_module_declaration(*s.plugin, report, why))
        return false;
    if (report.modules.size() != 1) {
        why = "the build declares " + std::to_string(report.modules.size()) + " framework modules, not one";
        return false;
    }
    const ModuleInfo& m = report.modules.front();
    if (m.id != kModuleId) {
        why = "the module's id is \"" + m.id + "\", not \"" + kModuleId + "\"";
        return false;
    }
    constexpr size_t kCount = sizeof kModuleDependencies / sizeof kModuleDependencies[0];
    for (size_t i = 0; i < kCount && i < m.dependencies.size(); ++i) {
        const FrameworkId& d = m.dependencies[i];
        const std::string number = "dependency " + std::to_string(i + 1);
        if (d.text != kModuleDependencies[i]) {
            why = number + " is \"" + d.text + "\", not \"" + kModuleDependencies[i] + "\"";
            return false;
        }
        if (const uint64_t value = tx_fw_id_value(kModuleDependencies[i]); d.value != value) {
            why = number + " \"" + d.text + "\" has the id value " + hex_id(d.value) + ", not " + hex_id(value);
            return false;
        }
    }
    if (m.dependencies.size() != kCount) {
        why = "the module lists " + std::to_string(m.dependencies.size()) + " dependencies, not " +
              std::to_string(kCount);
        return false;
    }
    return finish(s, why);
}

}  // namespace

bool check_loads(const std::string& build, std::string& why)
{
    Session s;
    if (!open(build, s, why))
        return false;
    return finish(s, why);
}

std::vector<ValidationCheck> validation_checks(const std::string& build)
{
    std::vector<ValidationCheck> checks = {
        {"load-unload", check_load_unload},
        {"start-end-nested", check_start_end_nested},
        {"entry-actions", check_entry_actions},
        {"shader-objects", check_shader_objects},
        {"render-repeated", check_render_repeated},
        {"init-render-twice", check_init_render_twice},
        {"free-render-twice", check_free_render_twice},
        {"free-render-before-init", check_free_render_before_init},
        {"free-render-forgets-gradients", check_free_render_forgets_gradients},
        {"output-outside-render", check_output_outside_render},
        {"output-null-gradient", check_output_null_gradient},
        {"output-per-sample", check_output_per_sample},
        {"init-render-failures", check_init_render_failures},
        {"out-of-memory", check_out_of_memory},
        {"param-types", check_param_types},
        {"module-declaration", check_module_declaration},
    };
    // One check per declared parameter, in the order of the descriptions.
    Session s;
    std::string why;
    std::vector<std::string> params;
    if (open(build, s, why))
        for (const ShaderType& t : s.types)
            for (const ParamDecl& p : t.desc->params)
                if (std::find(params.begin(), params.end(), p.name) == params.end())
                    params.push_back(p.name);
    s.plugin.reset();
    for (const std::string& name : params)
        checks.push_back({"param-edges " + name, [name](const std::string& b, std::string& w) {
                              return check_param_edges(b, name, w);
                          }});
    checks.push_back({"parallel-output", check_parallel_output});
    checks.push_back({"ledger-after-end", check_ledger_after_end});
    return checks;
}

}  // namespace shost
