/*
 * Shared helpers for the render checks. per_type opens a build, runs a check body on each
 * registered shader type in turn and then ends the session. Helpers build sample sets (a grid, or
 * edge values), run a whole pass, compare colours bit for bit, and probe Output outside a pass by
 * turning on the session Context's tracing flag. Whatever turns tracing on restores its earlier
 * state and clears the plugin's trace before and after, so traces never mix between probes.
 */
#include "validate_support.h"

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "render.h"
#include "validate_checks.h"

namespace shost::validation {

namespace {

// Bytewise comparison, so a NaN matches a NaN with the same bits, and 0.0 and -0.0 count as
// different.
bool same_bits(const tx_vector& a, const tx_vector& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The output operation called directly, with a result record that holds a
// sentinel, so that a slot that writes nothing shows.
tx_vector raw_output(Shader& s, const tx_channel_data& cd)
{
    // Any generation other than R20 goes through the r13 table.
    const bool r20 = s.cls().generation == TX_VERSION_R20;
    const tx_output_op fn = r20 ? s.cls().shader.r20.output : s.cls().shader.r13.output;
    // The sentinel is not black, so a slot that writes nothing fails black_without_calls.
    tx_vector out{12345.0, -12345.0, 12345.0};
    fn(s.object(), s.node(), &cd, &out);
    return out;
}

// A gradient parameter that is still prepared; none may be after FreeRender.
const ParamDecl* prepared_gradient(const Description& d, const tx_container& bc)
{
    // Returns the first gradient parameter whose gradient is still prepared. Absent gradients are
    // skipped.
    for (const ParamDecl* p : params_of(d, ParamType::Gradient))
        if (const tx_gradient* g = bc.get_gradient(p->id))
            if (g->prepared)
                return p;
    return nullptr;
}

}  // namespace

bool open(const std::string& build, Started& s, std::string& why, const LoadOptions& options)
{
    // Short-circuit evaluation: types are collected only once the session has started.
    return start_session(build, options, s, why) && registered_types(s.context(), s.types, why);
}

bool per_type(const std::string& build, std::string& why,
              const std::function<bool(Started&, const ShaderType&, std::string&)>& body)
{
    // Stops at the first type whose body fails. The shader id is prefixed only when the build
    // registered more than one type.
    Started s;
    if (!open(build, s, why))
        return false;
    for (const ShaderType& t : s.types)
        if (!body(s, t, why)) {
            if (s.types.size() > 1)
                why = "shader " + std::to_string(t.id) + ": " + why;
            return false;
        }
    return end_session(s, why);
}

std::unique_ptr<Shader> make_shader(Started& s, const ShaderType& t, std::string& why)
{
    return s.plugin->create_shader(t.id, why);
}

bool same_live(const Ledger& before, const Ledger& after, const std::string& when, std::string& why)
{
    if (before.same_live(after))
        return true;
    why = when + ": the host holds " + after.live_text() + " (before: " + before.live_text() + ")";
    return false;
}

// ------------------------------------------------------------------ samples

Points grid_points(int n, double time)
{
    Points pts;
    std::vector<bool> with;
    for (RenderObject object : {RenderObject::Plane, RenderObject::Sphere})
        for (int row = 0; row < n; ++row)
            for (int col = 0; col < n; ++col) {
                tx_channel_data cd;
                tx_volume_data vd;
                // Cells are sampled at their centres. With n = 4 the coordinates are 0.125, 0.375,
                // 0.625 and 0.875. A cell that sample_record rejects is skipped, so there are at
                // most 2n² records.
                if (!sample_record(object, (col + 0.5) / n, (row + 0.5) / n, time, cd, vd))
                    continue;
                pts.records.push_back(cd);
                pts.volumes.push_back(vd);
                with.push_back(true);
            }
    // Linked only after the loop, since every push_back may move the volumes.
    pts.link(with);
    return pts;
}

const std::vector<double>& edge_reals()
{
    // Built once on first call and shared by all callers.
    static const std::vector<double> v = {kNaN,    kInf,     -kInf,   0.0,     -0.0,    DBL_MAX, -DBL_MAX, DBL_MIN,
                                          kDenorm, -kDenorm, 1e300,   -1e300,  -1.0,    0.5,     16.5,     1e-300,
                                          4e15,    -4e15,    0x1p61,  0x1p53 + 1.0};
    return v;
}

Points edge_points()
{
    Points pts;
    std::vector<bool> with;
    auto add = [&](tx_vector p, tx_vector world, double t, bool volume) {
        tx_channel_data cd{};
        cd.p = p;
        cd.n = tx_vector{0, 0, 1};
        // Every edge record gets the same direction, offset and scale, each a NaN or an infinity.
        cd.d = tx_vector{kNaN, kInf, 0};
        cd.t = t;
        cd.off = kNaN;
        cd.scale = kInf;
        pts.records.push_back(cd);
        pts.volumes.push_back(tx_volume_data{world, tx_vector{kNaN, 0, 0}});
        with.push_back(volume);
    };
    // Three records per edge value: the value in every coordinate with a volume, in one coordinate
    // and as the time without one, and as the time at the centre. With the 20 values that gives 60
    // records, plus the one added after the loop.
    for (double e : edge_reals()) {
        add({e, e, e}, {e, e, e}, 0.5, true);
        add({0.25, e, 0.75}, {e, 0.5, -e}, e, false);
        add({0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, e, true);
    }
    add({kNaN, kInf, -kInf}, {-kInf, kNaN, kInf}, kNaN, true);
    pts.link(with);
    return pts;
}

std::string vector_text(const tx_vector& v)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "(%.17g, %.17g, %.17g)", v.x, v.y, v.z);
    return buf;
}

bool black_without_calls(Started& ses, Shader& s, const Points& pts, const std::string& when, std::string& why)
{
    Context& c = ses.context();
    const bool was = c.tracing.exchange(true);
    ses.plugin->clear_trace();
    bool ok = true;
    for (const tx_channel_data& cd : pts.records) {
        const tx_vector out = raw_output(s, cd);
        // The test uses ==, so -0.0 counts as black and NaN does not. The loop stops at the first
        // non-black sample, and the trace is still collected and cleared.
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
    // Host calls are reported only when every colour was black.
    if (ok && !calls.empty()) {
        why = "Output " + when + " called the host (" + calls.front().op + ")";
        ok = false;
    }
    return ok;
}

unsigned render_threads(unsigned wanted)
{
    const unsigned limit = validation_threads();
    // A limit of 0 means no limit. With a limit of 4, wanted 2 gives 2, wanted 8 gives 4, and
    // wanted 0 gives 4.
    if (!limit)
        return wanted;
    return wanted && wanted < limit ? wanted : limit;  // wanted 0: every core
}

tx_init_render render_record(int32_t threads, double time)
{
    // The record's own size comes first.
    return tx_init_render{sizeof(tx_init_render), threads, time, 64, 64};
}

bool pass_colours(Shader& s, const Points& pts, std::vector<tx_vector>& out, std::string& why)
{
    const int32_t r = s.init_render(render_record());
    if (r != TX_INITRENDER_OK) {
        // FreeRender runs even after a failed InitRender, so the object never stays half inside a
        // pass.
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
    // The shared prefix is compared first, so a differing colour is reported before any length
    // mismatch. pts must have at least as many records as the shorter vector.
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
    // The pointers are into d.params, so they stay valid only while d lives and its parameters are
    // not changed.
    for (const ParamDecl& p : d.params)
        if (p.type == type)
            out.push_back(&p);
    return out;
}

int32_t expected_answer(const Description& d, const tx_container& bc)
{
    // One absent gradient is enough for TX_INITRENDER_OUTOFMEMORY.
    for (const ParamDecl* p : params_of(d, ParamType::Gradient))
        if (!bc.get_gradient(p->id))
            return TX_INITRENDER_OUTOFMEMORY;
    return TX_INITRENDER_OK;
}

bool released_after_free(const Description& d, const tx_container& bc, const std::string& when, std::string& why)
{
    if (const ParamDecl* p = prepared_gradient(d, bc)) {
        why = "after " + when + ", the gradient " + p->name + " is still prepared";
        return false;
    }
    return true;
}

Knot knot(double pos, tx_vector col, double brightness, double bias, int32_t interpolation)
{
    // The Knot is filled in the order colour, brightness, position, bias, 0, interpolation, which
    // differs from the argument order.
    return Knot{col, brightness, pos, bias, 0, interpolation};
}

void other_reals_one(const Description& d, tx_container& bc, int32_t except)
{
    // An except that matches no parameter's id sets every real.
    for (const ParamDecl* p : params_of(d, ParamType::Real))
        if (p->id != except)
            bc.set_real(p->id, 1.0);
}

}  // namespace shost::validation
