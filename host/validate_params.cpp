// The checks of failures and parameters: InitRender without its gradients,
// allocations that fail, the declared parameter types, and every
// parameter at its edge values.
#include "validate_support.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <type_traits>
#include <variant>

#include "render.h"

namespace shost::validation {

// For each gradient parameter of each type, breaks the gradient in three ways in turn (removed,
// replaced by a real 0.5, or registered in the context's faults so its preparation fails); each
// time InitRender must answer TX_INITRENDER_OUTOFMEMORY, the container must be released after
// FreeRender, outputs must be black without calls, and for the first two faults a render must
// fail.
bool check_init_render_failures(const std::string& build, std::string& why)
{
    return per_type(build, why, [](Started& s, const ShaderType& t, std::string& why) {
        const Points pts = grid_points(4, 0.5);
        const auto gradients = params_of(*t.desc, ParamType::Gradient);
        enum Fault { Absent, WrongType, PreparationFails };
        // Indexed by Fault, so the order must follow the enum.
        const char* names[] = {"absent", "of another type", "failing its preparation"};
        for (const ParamDecl* g : gradients)
            for (Fault f : {Absent, WrongType, PreparationFails}) {
                const std::string what = std::string("gradient ") + g->name + " " + names[f];
                auto shader = make_shader(s, t, why);
                if (!shader)
                    return false;
                tx_container& bc = shader->container();
                // For PreparationFails the fault set is keyed by what get_gradient returns for
                // this container, read just before InitRender.
                if (f == Absent)
                    bc.values.erase(g->id);
                else if (f == WrongType)
                    bc.set_real(g->id, 0.5);
                else
                    s.context().faults.fail_gradient_init.insert(bc.get_gradient(g->id));
                const int32_t r = shader->init_render(render_record());
                // FreeRender runs even after a failed InitRender, and the fault set is cleared
                // before any further step.
                shader->free_render();
                s.context().faults.fail_gradient_init.clear();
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
                settings.threads = render_threads(0);
                Image img;
                std::string error;
                // With PreparationFails the fault set is already cleared, so that render is not
                // required to fail.
                if (f != PreparationFails && render(*shader, settings, img, error)) {
                    why = "a render with the " + what + " succeeded";
                    return false;
                }
            }
        return true;
    });
}

// With all allocations failing, creating an object must fail and leave live counts as they were;
// then each of the first eight plain allocations, and each of the first eight gradient
// allocations, fails in turn during creation, sixteen rounds in all.
bool check_out_of_memory(const std::string& build, std::string& why)
{
    return per_type(build, why, [](Started& s, const ShaderType& t, std::string& why) {
        Context& c = s.context();
        const Ledger before = ledger_of(c);
        std::string error;
        c.faults.fail_all_allocs = true;
        auto none = s.plugin->create_shader(t.id, error);
        // Switched off straight after creation, so nothing after it runs with failing allocations.
        c.faults.fail_all_allocs = false;
        if (none) {
            why = "a shader object came to be while every allocation failed";
            return false;
        }
        if (!same_live(before, ledger_of(c), "after a refused allocation", why))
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
                // Both counters are cleared right after creation, so the fault hits only
                // create_shader, never InitRender.
                c.faults.fail_alloc_nth = 0;
                c.faults.fail_gradient_alloc_nth = 0;
                // An object that fails to come to be is accepted; only survivors are held to
                // expected_answer.
                if (!shader)
                    continue;
                // The expected answer is computed from what the partly failed creation left in the
                // container.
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
        // Live counts must match the start after all sixteen rounds.
        return same_live(before, ledger_of(c), "after the failed allocations", why);
    });
}

// The description declares each parameter with the type that the shader's
// Init stores under its id.  The shader reads an id back as the type it
// stored, so a value set as another declared type would go unread.
bool check_param_types(const std::string& build, std::string& why)
{
    // Collects every mismatch of the type into one semicolon-separated line instead of stopping at
    // the first, and passes only when none is found.
    return per_type(build, why, [](Started& s, const ShaderType& t, std::string& why) {
        auto shader = make_shader(s, t, why);
        if (!shader)
            return false;
        std::string faults;
        for (const ParamDecl& p : t.desc->params) {
            std::string m = type_mismatch(p, shader->container());
            // Presence is checked only when type_mismatch found nothing, so each parameter yields
            // at most one message.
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

namespace {

// Moves every gradient out of the container into kept, which the caller
// keeps until the shader object is gone.  A build that wrongly kept a
// gradient pointer past FreeRender then still reaches a gradient that
// exists, so that only the check made to find that fault reports it, and
// no other check fails by chance where the freed memory is reused.
void keep_gradients(tx_container& bc, std::vector<std::unique_ptr<tx_gradient>>& kept)
{
    // Only non-null gradients move; their slots stay in the map holding a null pointer.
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
                // A gradient is copied by value through set_gradient; a null gradient slot is left
                // out, so to lacks that id.
                if constexpr (std::is_same_v<T, std::unique_ptr<tx_gradient>>) {
                    if (x)
                        to.set_gradient(id, *x);
                } else {
                    // Any other alternative is copied into a variant of the same type under the
                    // same id.
                    to.values[id].template emplace<T>(x);
                }
            },
            v);
}

// One value that a test puts under a parameter: a closure over the container.
struct Edge {
    std::string label;
    // Called with the container and the parameter's id.
    std::function<void(tx_container&, int32_t)> apply;
};

std::string real_label(double v)
{
    char buf[48];
    // %.17g gives enough significant digits to tell any two doubles apart, e.g. 0.1 prints as
    // 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Lists the values to try for p, by its type: edge values of that type, at least one value of
// another type, and last the removal of the id.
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
        // The int32 extremes and their neighbours, -1, 0 and 1, then every declared value, then
        // one past the largest.
        std::vector<int32_t> values = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
        // top starts at 0, so with no declared values, or only negative ones, the extra value is
        // 1; with declared values 0, 1 and 4 it is 5.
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
    // Besides true and false, longs outside 0 and 1 and a nan real are tried.
    case ParamType::Bool:
        out.push_back({"true", [](tx_container& bc, int32_t id) { bc.set_bool(id, true); }});
        out.push_back({"false", [](tx_container& bc, int32_t id) { bc.set_bool(id, false); }});
        out.push_back({"long -1", [](tx_container& bc, int32_t id) { bc.set_long(id, -1); }});
        out.push_back({"long 2", [](tx_container& bc, int32_t id) { bc.set_long(id, 2); }});
        out.push_back({"a real", [](tx_container& bc, int32_t id) { bc.set_real(id, kNaN); }});
        break;
    case ParamType::Gradient: {
        // Each gradient edge copies its knots into a fresh tx_gradient and hands that to
        // set_gradient.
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
        // Positions scatter over [0, 1] out of order: i = 1 gives 7919 % 1000 = 919, so 919/999; i
        // = 2 gives 838/999; the colour ramps with i and the last argument cycles 0 to 3.
        std::vector<Knot> many;
        for (int i = 0; i < 1000; ++i)
            many.push_back(knot((i * 7919 % 1000) / 999.0, {i / 999.0, 1.0 - i / 999.0, 0.5}, 1.0, 0.25,
                                i % 4));
        out.push_back(grad("1000 unsorted knots", many));
        out.push_back({"a real", [](tx_container& bc, int32_t id) { bc.set_real(id, 1.0); }});
        break;
    }
    }
    // Removal of the id is tried for every type, always last.
    out.push_back(absent);
    return out;
}

}  // namespace

// One parameter at every edge value, in two surroundings: the shader's own
// defaults, and every other real at 1.
bool check_param_edges(const std::string& build, const std::string& param, std::string& why)
{
    // In the type that declares param, each edge starts from a copy of the Init defaults,
    // optionally with every other real at 1, and must get the InitRender answer expected_answer
    // predicts; on OK every grid and edge point is output; after FreeRender outputs must be black,
    // a 6x6 sphere render must succeed exactly when OK was expected, and live counts must match
    // the baseline.
    return per_type(build, why, [&param](Started& s, const ShaderType& t, std::string& why) {
        const ParamDecl* decl = t.desc->find(param);
        if (!decl)
            return true;  // another shader type's parameter
        const Points pts = grid_points(4, 0.5);
        const Points edges = edge_points();
        std::vector<std::unique_ptr<tx_gradient>> passed;  // outlives the shader
        auto shader = make_shader(s, t, why);
        if (!shader)
            return false;
        // Taken after the object exists, so its own allocations are part of the baseline.
        const Ledger baseline = ledger_of(s.context());
        tx_container defaults;
        // A snapshot of what Init stored, restored into the container before each edge.
        copy_values(shader->container(), defaults);
        // Both surroundings run every edge, so a type gives twice as many passes as edges_of
        // returns.
        for (int surrounding = 0; surrounding < 2; ++surrounding)
            for (const Edge& e : edges_of(*decl)) {
                const std::string what = e.label + (surrounding ? " (other reals 1)" : "");
                tx_container& bc = shader->container();
                // The previous edge's gradients move into passed before the values are replaced,
                // so any pointer the build kept still reaches live memory.
                keep_gradients(bc, passed);
                copy_values(defaults, bc);
                if (surrounding)
                    other_reals_one(*t.desc, bc, decl->id);
                e.apply(bc, decl->id);
                const int32_t expected = expected_answer(*t.desc, bc);
                const int32_t r = shader->init_render(render_record(2, 0.5));
                // Points are output only after an OK answer, while FreeRender is called in every
                // case.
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
                settings.threads = render_threads(2);
                Image img;
                std::string error;
                const bool rendered = render(*shader, settings, img, error);
                // The render must fail exactly when InitRender was expected to refuse; a mismatch
                // in either direction is an error.
                if (rendered != (expected == TX_INITRENDER_OK)) {
                    why = "at " + what + ", a render " + (rendered ? "succeeded" : "failed: " + error);
                    return false;
                }
                // Checked after every edge, so a leak is reported at the edge that caused it.
                if (!same_live(baseline, ledger_of(s.context()), "after the passes at " + what, why))
                    return false;
            }
        return true;
    });
}

}  // namespace shost::validation
