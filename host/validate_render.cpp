// The checks of render passes and of Output: repeated, doubled and missing
// InitRender and FreeRender, Output outside a pass, per sample and on
// every core at once.
#include "validate_support.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <variant>

#include "render.h"

namespace shost::validation {

// Runs, for every shader type, two rounds of 40 renders of a 12 by 12 image: the defaults on the
// plane, then every real at 1 on the sphere. Each later pass must hash the same as the first and
// leave the host holding what it held after the first pass. Only growth after the first pass
// fails, so objects that the first pass keeps for good are allowed.
bool check_render_repeated(const std::string& build, std::string& why)
{
    return per_type(build, why, [](Started& s, const ShaderType& t, std::string& why) {
        for (int variant = 0; variant < 2; ++variant) {
            auto shader = make_shader(s, t, why);
            if (!shader)
                return false;
            // The id 0 is passed as the one real to leave alone, and other_reals_one sets every
            // real whose id differs from it.
            if (variant == 1)
                other_reals_one(*t.desc, shader->container(), 0);
            RenderSettings settings;
            settings.width = 12;
            settings.height = 12;
            settings.object = variant ? RenderObject::Sphere : RenderObject::Plane;
            settings.time = 0.25;
            // Two render threads, or fewer when validate's thread limit is lower.
            settings.threads = render_threads(2);
            uint64_t first = 0;
            Ledger after_first;
            for (int pass = 0; pass < 40; ++pass) {
                Image img;
                if (!render(*shader, settings, img, why)) {
                    // The pass number is 1-based in the message, so the first pass reads "pass 1".
                    why = "pass " + std::to_string(pass + 1) + ": " + why;
                    return false;
                }
                if (pass == 0) {
                    first = image_hash(img);
                    // The baseline is taken here rather than before the loop, so anything that
                    // pass 1 creates and keeps is part of what later passes must match.
                    after_first = ledger_of(s.context());
                    continue;
                }
                if (image_hash(img) != first) {
                    why = "pass " + std::to_string(pass + 1) + " rendered other pixels than the first";
                    return false;
                }
                if (!same_live(after_first, ledger_of(s.context()), "after pass " + std::to_string(pass + 1), why))
                    return false;
            }
        }
        return true;
    });
}

// Object a gives the reference colours in a normal pass, and object b runs InitRender twice before
// its Outputs. b's colours must match a's bit for bit. After its single FreeRender, no gradient
// may still be prepared, and Output must answer black without host calls. Using two objects keeps
// the reference free of anything b's doubled InitRender changed.
bool check_init_render_twice(const std::string& build, std::string& why)
{
    return per_type(build, why, [](Started& s, const ShaderType& t, std::string& why) {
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

// pass_colours ends with its own FreeRender, so the two calls below are the second and third in a
// row. They must leave the ledger unchanged and Output black and silent. A full pass afterwards
// must then give the same colours as the first pass.
bool check_free_render_twice(const std::string& build, std::string& why)
{
    return per_type(build, why, [](Started& s, const ShaderType& t, std::string& why) {
        const Points pts = grid_points(6, 0.5);
        auto shader = make_shader(s, t, why);
        if (!shader)
            return false;
        std::vector<tx_vector> first, again;
        if (!pass_colours(*shader, pts, first, why))
            return false;
        const Ledger after_pass = ledger_of(s.context());
        // The ledger baseline is taken after a completed pass, so any release these extra calls
        // make counts as a difference.
        shader->free_render();
        shader->free_render();
        if (!same_live(after_pass, ledger_of(s.context()), "after FreeRender twice more", why))
            return false;
        if (!black_without_calls(s, *shader, pts, "after FreeRender twice", why))
            return false;
        if (!pass_colours(*shader, pts, again, why))
            return false;
        return same_colours(again, first, pts, "the pass after FreeRender twice", why);
    });
}

// The FreeRender runs on an object that never had InitRender. The untouched object fresh supplies
// the colours that the next pass of the freed object must reproduce bit for bit.
bool check_free_render_before_init(const std::string& build, std::string& why)
{
    return per_type(build, why, [](Started& s, const ShaderType& t, std::string& why) {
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

namespace {

// Takes the gradient under id out of the container and puts a copy of it
// there instead.  The caller keeps the old one alive, so that a pointer a
// build wrongly kept still reaches a gradient that exists, and what the
// build does with it shows in the trace instead of as a use after free.
std::unique_ptr<tx_gradient> replace_gradient(tx_container& bc, int32_t id)
{
    // When the id is absent, holds a value of another type or holds a null gradient, this returns
    // null and leaves the container as it was.
    auto it = bc.values.find(id);
    if (it == bc.values.end())
        return nullptr;
    auto* held = std::get_if<std::unique_ptr<tx_gradient>>(&it->second);
    if (!held || !*held)
        return nullptr;
    // The original is moved out before set_gradient stores the copy, so the returned pointer owns
    // the very memory the slot held, and the slot now holds another object.
    std::unique_ptr<tx_gradient> old = std::move(*held);
    bc.set_gradient(id, *old);
    return old;
}

// Like replace_gradient, but leaves the id empty.
std::unique_ptr<tx_gradient> remove_gradient(tx_container& bc, int32_t id)
{
    // The erase runs even when nothing was returned, so an id holding a value of another type is
    // removed too.
    std::unique_ptr<tx_gradient> old = replace_gradient(bc, id);
    bc.values.erase(id);
    return old;
}

}  // namespace

// FreeRender forgets the gradients it releases: after a pass, a host may
// replace a gradient in the container, and a later FreeRender that reached
// the old one through a kept pointer would use it after it is gone.
bool check_free_render_forgets_gradients(const std::string& build, std::string& why)
{
    // The order is InitRender, FreeRender, every gradient replaced by a copy, then a second
    // FreeRender under tracing that must call nothing of the host. Output must also stay black and
    // silent afterwards.
    return per_type(build, why, [](Started& s, const ShaderType& t, std::string& why) {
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
        // Holds every original gradient until the lambda returns, paired with its declaration so
        // that a failure can name the parameter.
        std::vector<std::pair<const ParamDecl*, std::unique_ptr<tx_gradient>>> old;
        for (const ParamDecl* p : params_of(*t.desc, ParamType::Gradient))
            if (auto g = replace_gradient(shader->container(), p->id))
                old.emplace_back(p, std::move(g));

        Context& c = s.context();
        // exchange keeps the earlier tracing state for restoring below. The trace is cleared
        // first, so only calls made by the second FreeRender are recorded.
        const bool was = c.tracing.exchange(true);
        s.plugin->clear_trace();
        shader->free_render();
        const std::vector<TraceCall> calls = s.plugin->trace();
        c.tracing = was;
        s.plugin->clear_trace();
        if (!calls.empty()) {
            // Only the first traced call is reported. Its target is compared with each original
            // gradient to tell whether a kept pointer was used.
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

// The samples are a 4 by 4 grid on the plane and the sphere, followed by the edge samples. Output
// must answer black and call nothing on an object that never ran Init, on one before any render,
// and on the same one after a full pass.
bool check_output_outside_render(const std::string& build, std::string& why)
{
    return per_type(build, why, [](Started& s, const ShaderType& t, std::string& why) {
        Points pts = grid_points(4, 0.5);
        const Points edges = edge_points();
        std::vector<bool> with;
        for (size_t i = 0; i < edges.records.size(); ++i) {
            // Growing volumes may move its storage, so the grid records' vd pointers can be left
            // dangling until link runs again.
            pts.records.push_back(edges.records[i]);
            pts.volumes.push_back(edges.volumes[i]);
        }
        // Relink: grid records keep their volumes, edge ones as they were.
        for (size_t i = 0; i < pts.records.size(); ++i)
            with.push_back(pts.records[i].vd != nullptr);
        pts.link(with);

        auto shader = make_shader(s, t, why);
        // Created without Init, so the first probe reaches an object whose Init never ran.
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

// A sample while a gradient pointer is null answers black and calls
// nothing.  A failed InitRender leaves the pointer of the missing gradient
// null: from a new object, the pointers after it are null too; after a
// successful InitRender, they keep the gradients of that pass, so that each
// pointer is null alone in turn.
bool check_output_null_gradient(const std::string& build, std::string& why)
{
    // For each gradient parameter this runs twice: on a new object, and after a successful
    // InitRender that gets no FreeRender before the next one. The gradient is removed, InitRender
    // must then answer TX_INITRENDER_OUTOFMEMORY, and Output must be black and call nothing.
    return per_type(build, why, [](Started& s, const ShaderType& t, std::string& why) {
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
                // As with replace_gradient, the removed gradient stays alive until this iteration
                // ends, so a pointer kept from the first pass still reaches an existing gradient.
                const std::unique_ptr<tx_gradient> kept = remove_gradient(shader->container(), g->id);
                const std::string when = std::string("after ") + (after_pass ? "a successful InitRender and " : "") +
                                         "an InitRender without " + g->name;
                const int32_t r = shader->init_render(render_record());
                // expected_answer gives this same answer when a declared gradient is absent.
                if (r != TX_INITRENDER_OUTOFMEMORY) {
                    shader->free_render();
                    why = when + ": InitRender answered " + std::to_string(r) + ", not -100";
                    return false;
                }
                // The result is kept so that FreeRender runs before any return.
                const bool ok = black_without_calls(s, *shader, pts, when, why);
                shader->free_render();
                if (!ok)
                    return false;
            }
        return true;
    });
}

// Inside a pass, Output takes nothing from the host's memory and calls only
// what the host serves to render threads: gradient sampling and noise.
bool check_output_per_sample(const std::string& build, std::string& why)
{
    // The samples are an 8 by 8 grid plus the edge samples, in two rounds: the defaults, then
    // every real at 1. One InitRender covers all Outputs, which run under tracing. The host's
    // allocation and release counts must not move, the live objects must stay the same, and the
    // only allowed calls are gradient sampling and Turbulence.
    return per_type(build, why, [](Started& s, const ShaderType& t, std::string& why) {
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
            Context& c = s.context();
            // The baseline is taken after InitRender, so only what the Outputs themselves do is
            // measured.
            const Ledger before = ledger_of(c);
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
            const Ledger after = ledger_of(c);
            // FreeRender runs after the ledger is read, so its releases are not counted against
            // Output.
            shader->free_render();
            // Counts are compared as well as live objects. For example, one block taken and
            // returned per sample over 200 samples keeps the live set equal but moves both counts
            // by 200, so it fails here.
            if (after.allocs != before.allocs || after.frees != before.frees) {
                why = std::string("Output ") + what + " took " + std::to_string(after.allocs - before.allocs) +
                      " and returned " + std::to_string(after.frees - before.frees) + " blocks over " +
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

// Output from every core at once gives the colours of one thread, bit for bit.
bool check_parallel_output(const std::string& build, std::string& why)
{
    // For every configuration, colours computed on one thread are the reference. Then the same
    // number of threads as InitRender was told compute every sample at once, and each thread's
    // full result must match the reference bit for bit.
    return per_type(build, why, [](Started& s, const ShaderType& t, std::string& why) {
        // Surroundings: the defaults, every real at 1, then each declared
        // value of each long and each flipped bool with the reals at 1.
        std::vector<std::pair<std::string, std::function<void(tx_container&)>>> configs;
        configs.push_back({"defaults", [](tx_container&) {}});
        const Description& d = *t.desc;
        // The lambdas capture d by reference. It refers into t's description, which outlives the
        // configs used inside this call.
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
                                   // A missing bool is read as false, so flipping it sets it to
                                   // true.
                                   bc.set_bool(id, !bc.get_bool(id, false));
                               }});

        // At least two threads are asked for even when hardware_concurrency reports 0 or 1.
        // render_threads may still cap the number under validate's thread limit.
        const unsigned threads = render_threads(std::max(2u, std::thread::hardware_concurrency()));
        Points pts = grid_points(32, 0.75);
        for (auto& cd : pts.records)
            cd.t = cd.p.x * 3.0;  // times differ from sample to sample
        const size_t n = pts.records.size();
        for (const auto& [name, apply] : configs) {
            auto shader = make_shader(s, t, why);
            if (!shader)
                return false;
            apply(shader->container());
            // InitRender is told the real thread count and the same time, 0.75, that the samples
            // carry.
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
                // A spin barrier: each thread waits until all have arrived, so the Outputs overlap
                // instead of running as each thread happens to start.
                ++ready;
                while (ready.load() < threads)
                    std::this_thread::yield();
                // Each thread starts at its own place, so that different
                // points run side by side.
                for (size_t j = 0; j < n; ++j) {
                    // Thread k starts a k-th of the way in and wraps around. With n = 2048 and 4
                    // threads, thread 2 starts at 1024, goes up to 2047 and then runs 0 to 1023.
                    const size_t i = (j + k * n / threads) % n;
                    results[k][i] = shader->output(pts.records[i]);
                }
            };
            std::vector<std::thread> pool;
            for (unsigned k = 0; k < threads; ++k)
                pool.emplace_back(work, k);
            for (std::thread& th : pool)
                th.join();
            // FreeRender runs only after every join, so no Output can overlap it.
            shader->free_render();
            for (unsigned k = 0; k < threads; ++k)
                if (!same_colours(results[k], single, pts,
                                  name + ", thread " + std::to_string(k + 1) + " of " + std::to_string(threads), why))
                    return false;
        }
        return true;
    });
}

}  // namespace shost::validation
