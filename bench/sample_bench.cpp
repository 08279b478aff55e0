// Nanoseconds per sample through the whole path (host -> the registered
// class's output slot -> Output -> the host's gradients and noise), beside a
// reference loop that computes the same colours inline against the same
// prepared gradients and the same noise function.  The setup checks that the
// two agree bit for bit on every point, so the ratio compares equal work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bench_session.h"
#include "gradient_eval.h"
#include "noise.h"
#include "stb_anchor.h"

namespace txbench {
namespace {

// Parameter ids of the shader's container, 1000 through 1012; read() looks each one up under these
// ids, so they must match the ids the shader's parameters use.
enum : int32_t {
    kGradientX = 1000,
    kGradientY = 1001,
    kGradientZ = 1002,
    kScale = 1003,
    kSpace = 1004,
    kTile = 1005,
    kTurbStrength = 1006,
    kTurbOctaves = 1007,
    kTurbFrequency = 1008,
    kTurbSpeed = 1009,
    kTurbBlend = 1010,
    kOffset = 1011,
    kMode = 1012,
};

// The shader's colour computed here, from the container's values (read with
// the fallbacks the shader's InitRender uses) and the gradients the host
// prepared for the pass.
struct Reference {
    // Copies of the container's values as read(); the gradient pointers point into the container's
    // prepared gradients, so they are valid only between init_render and free_render.
    double strength = 0, octaves = 0, frequency = 0, speed = 0;
    bool blend = false, tile = false;
    tx_vector scale{0, 0, 0}, offset{0, 0, 0};
    int32_t space = 0, mode = 0;
    const shost::PreparedGradient* gx = nullptr;
    const shost::PreparedGradient* gy = nullptr;
    const shost::PreparedGradient* gz = nullptr;

    // Must run after init_render, since the gradients are checked for their prepared form. It
    // fails on the first of the three gradient ids with no gradient or no prepared gradient, and
    // the fields read before that stay overwritten.
    bool read(const tx_container& bc, std::string& error)
    {
        strength = bc.get_real(kTurbStrength, 0.0);
        octaves = bc.get_real(kTurbOctaves, 0.0);
        frequency = bc.get_real(kTurbFrequency, 0.0);
        speed = bc.get_real(kTurbSpeed, 0.0);
        blend = bc.get_bool(kTurbBlend, false);
        scale = bc.get_vector(kScale, tx_vector{0, 0, 0});
        offset = bc.get_vector(kOffset, tx_vector{0, 0, 0});
        tile = bc.get_bool(kTile, false);
        space = bc.get_long(kSpace, 0);
        mode = bc.get_long(kMode, 0);
        // Parallel arrays: index i pairs the pointer for axis i with that axis's gradient id.
        const shost::PreparedGradient** out[] = {&gx, &gy, &gz};
        const int32_t ids[] = {kGradientX, kGradientY, kGradientZ};
        for (int i = 0; i < 3; ++i) {
            const tx_gradient* g = bc.get_gradient(ids[i]);
            if (!g || !g->prepared) {
                error = "gradient " + std::to_string(ids[i]) + " is not prepared after InitRender";
                return false;
            }
            *out[i] = &*g->prepared;
        }
        return true;
    }

    // A zero scale counts as 1, so it leaves the coordinate as it is: v = 3 with s = 0 gives 3,
    // with s = 2 gives 1.5.
    static double unscale(double v, double s) { return v / (s == 0.0 ? 1.0 : s); }
    // Shifts the point, scales it by the noise frequency, then takes the host's turbulence at the
    // given time and octave count.
    static double noise(const tx_vector& p, const tx_vector& shift, double s, double time, double octaves)
    {
        const tx_vector q{(p.x + shift.x) * s, (p.y + shift.y) * s, (p.z + shift.z) * s};
        return shost::turbulence(q, time, octaves, true);
    }

    tx_vector colour(const tx_channel_data& cd) const
    {
        // Space 1 takes the volume record's point when the record has one; any other space, or
        // space 1 without a volume record, takes the texture point.
        tx_vector p = space == 1 && cd.vd ? cd.vd->p : cd.p;
        p = tx_vector{unscale(p.x, scale.x) + offset.x, unscale(p.y, scale.y) + offset.y,
                      unscale(p.z, scale.z) + offset.z};
        // Only a positive strength displaces; zero, negative or NaN strength skips all three noise
        // calls.
        if (strength > 0.0) {
            // Frequency 0.2 gives s = 1.0, so the noise is sampled at the shifted point itself.
            const double s = 5.0 * frequency;
            const double time = (cd.t * speed) * 0.3;
            // Two shifted noise points and one unshifted (n3); n3 drives x, n2 drives y and n1
            // drives z.
            const double n1 = noise(p, tx_vector{2.32, 1.88, 4.51}, s, time, octaves);
            const double n2 = noise(p, tx_vector{0.34, 13.0, 2.43}, s, time, octaves);
            const tx_vector q{p.x * s, p.y * s, p.z * s};
            const double n3 = shost::turbulence(q, time, octaves, true);
            // Blend moves each coordinate toward its noise value by strength (strength 1 replaces
            // it); otherwise the noise is centred on 0.5 and scaled, so n = 0.7 with strength 2
            // adds 0.4.
            if (blend) {
                p.x = p.x + strength * (n3 - p.x);
                p.y = p.y + strength * (n2 - p.y);
                p.z = p.z + strength * (n1 - p.z);
            } else {
                p.x = p.x + (n3 - 0.5) * strength;
                p.y = p.y + (n2 - 0.5) * strength;
                p.z = p.z + (n1 - 0.5) * strength;
            }
        }
        // fabs after fmod mirrors negatives instead of wrapping them: -1.25 gives 0.25, not 0.75.
        if (tile) {
            p.x = std::fabs(std::fmod(p.x, 1.0));
            p.y = std::fabs(std::fmod(p.y, 1.0));
            p.z = std::fabs(std::fmod(p.z, 1.0));
        }
        const tx_vector u = gx->sample(p.x);
        const tx_vector v = gy->sample(p.y);
        const tx_vector w = gz->sample(p.z);
        // The grouping and the 0.333333 constant fix the rounding; any change to them can break
        // the bit-for-bit check against Output. An unknown mode returns the transformed point
        // itself.
        switch (mode) {
        case 0:
            return tx_vector{(u.x * v.x) * w.x, (u.y * v.y) * w.y, (u.z * v.z) * w.z};
        case 1:
            return tx_vector{(u.x + v.x) + w.x, (u.y + v.y) + w.y, (u.z + v.z) + w.z};
        case 2:
            return tx_vector{((u.x + v.x) + w.x) * 0.333333, ((u.y + v.y) + w.y) * 0.333333,
                             ((u.z + v.z) + w.z) * 0.333333};
        default:
            return p;
        }
    }
};

// Compares bytes, so 0.0 and -0.0 differ while two NaNs with the same bits match.
bool same_bits(const tx_vector& a, const tx_vector& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The defaults' colour written out inline, with nothing looked up: the fold,
// then per axis the smooth ramp from white at 0 to black at 1 (bias 0.5,
// which leaves the local parameter as it is; the fold keeps it in [0, 1)),
// then the product.  The setup checks it against the plug-in bit for bit.
tx_vector inline_defaults(const tx_channel_data& cd)
{
    // Folds the coordinate, takes the smooth weight f*f*(3-2f) and returns 1 - w: f = 0.5 gives
    // 0.5, f = 0.25 gives 0.84375.
    auto ramp = [](double c) {
        const double f = std::fabs(std::fmod(c, 1.0));
        const double w = (f * f) * (3.0 - 2.0 * f);
        return 1.0 + (0.0 - 1.0) * w;
    };
    const double u = ramp(cd.p.x), v = ramp(cd.p.y), w = ramp(cd.p.z);
    // The same product goes to all three channels, a grey.
    const double c = (u * v) * w;
    return tx_vector{c, c, c};
}

// Three stb_perlin turbulence calls of 5 octaves at the shader's three noise
// points (stb_perlin has no time); the sum keeps the calls from being dropped.
float stb_turbulence_sample(const Reference& ref, const tx_channel_data& cd)
{
    // The same unscale and offset as Reference::colour, but always from the texture point.
    const tx_vector p{Reference::unscale(cd.p.x, ref.scale.x) + ref.offset.x,
                      Reference::unscale(cd.p.y, ref.scale.y) + ref.offset.y,
                      Reference::unscale(cd.p.z, ref.scale.z) + ref.offset.z};
    const double s = 5.0 * ref.frequency;
    // Scales in double, then casts to float; the octave count is fixed at 5, whatever ref.octaves
    // holds.
    auto at = [&](double kx, double ky, double kz) {
        return stb_turbulence3(static_cast<float>((p.x + kx) * s), static_cast<float>((p.y + ky) * s),
                               static_cast<float>((p.z + kz) * s), 5);
    };
    return at(2.32, 1.88, 4.51) + at(0.34, 13.0, 2.43) + at(0.0, 0.0, 0.0);
}

// 4096 is a multiple of 512, so batches start at 0, 512, ..., 3584 and never run past the end.
constexpr size_t kPoints = 4096;
constexpr size_t kBatch = 512;

// Opens the session, starts a render pass, reads the reference, checks agreement on every point,
// then times three loops over the same batches.
void bm_output(benchmark::State& state, std::string build, Config config)
{
    Session s;
    std::string error;
    if (!open_session(build, config.settings, s, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // One thread, time 0, a 1 by 1 image.
    const tx_init_render irs{sizeof(tx_init_render), 1, 0.0, 1, 1};
    // Any answer other than OK stops the run, but free_render is still called first.
    if (const int32_t r = s.shader->init_render(irs); r != TX_INITRENDER_OK) {
        s.shader->free_render();
        state.SkipWithError(("InitRender answered " + std::to_string(r)).c_str());
        return;
    }
    Reference ref;
    if (!ref.read(s.shader->container(), error)) {
        s.shader->free_render();
        state.SkipWithError(error.c_str());
        return;
    }
    // Kept for the whole function because the records point into its volumes.
    const Samples samples = make_samples(kPoints);
    for (const tx_channel_data& cd : samples.records) {
        const tx_vector a = s.shader->output(cd);
        const tx_vector b = ref.colour(cd);
        if (!same_bits(a, b)) {
            char why[256];
            // %a prints each double exactly, so the mismatch can be read bit for bit.
            std::snprintf(why, sizeof why, "reference differs at point (%a, %a, %a): %a %a %a vs %a %a %a", cd.p.x,
                          cd.p.y, cd.p.z, a.x, a.y, a.z, b.x, b.y, b.z);
            s.shader->free_render();
            state.SkipWithError(why);
            return;
        }
    }

    // Only the inline anchor is checked: the stb anchor computes other values.
    if (config.anchor == Anchor::inline_defaults)
        for (const tx_channel_data& cd : samples.records)
            if (!same_bits(s.shader->output(cd), inline_defaults(cd))) {
                s.shader->free_render();
                state.SkipWithError("the inline loop differs from the plug-in");
                return;
            }

    using clock = std::chrono::steady_clock;
    const shost::Shader& shader = *s.shader;
    double plugin_seconds = 0.0, reference_seconds = 0.0, anchor_seconds = 0.0;
    size_t next = 0;
    uint64_t count = 0;
    // Each iteration times the plug-in, the reference and the anchor in turn; with UseManualTime
    // only the plug-in's time is reported as the iteration's time.
    for (auto _ : state) {
        const tx_channel_data* batch = &samples.records[next];
        next = (next + kBatch) % kPoints;
        const auto t0 = clock::now();
        for (size_t i = 0; i < kBatch; ++i) {
            tx_vector c = shader.output(batch[i]);
            benchmark::DoNotOptimize(c);
        }
        const auto t1 = clock::now();
        for (size_t i = 0; i < kBatch; ++i) {
            tx_vector c = ref.colour(batch[i]);
            benchmark::DoNotOptimize(c);
        }
        const auto t2 = clock::now();
        if (config.anchor == Anchor::inline_defaults) {
            for (size_t i = 0; i < kBatch; ++i) {
                tx_vector c = inline_defaults(batch[i]);
                benchmark::DoNotOptimize(c);
            }
        } else if (config.anchor == Anchor::stb_turbulence) {
            for (size_t i = 0; i < kBatch; ++i) {
                float n = stb_turbulence_sample(ref, batch[i]);
                benchmark::DoNotOptimize(n);
            }
        }
        // With no anchor, t3 - t2 measures an empty span and its counter is never reported.
        const auto t3 = clock::now();
        const double plugin = std::chrono::duration<double>(t1 - t0).count();
        plugin_seconds += plugin;
        reference_seconds += std::chrono::duration<double>(t2 - t1).count();
        anchor_seconds += std::chrono::duration<double>(t3 - t2).count();
        count += kBatch;
        state.SetIterationTime(plugin);
    }
    // Ends the pass before the early return so an empty run also frees it.
    s.shader->free_render();
    // Zero iterations would divide by zero in the counters below.
    if (count == 0)
        return;
    state.SetItemsProcessed(static_cast<int64_t>(count));
    state.counters["ns_per_sample"] = plugin_seconds * 1e9 / static_cast<double>(count);
    state.counters["ref_ns_per_sample"] = reference_seconds * 1e9 / static_cast<double>(count);
    // Above 1 means the plug-in is slower than the inline reference.
    state.counters["ratio"] = plugin_seconds / reference_seconds;
    if (config.anchor == Anchor::inline_defaults) {
        state.counters["inline_ns_per_sample"] = anchor_seconds * 1e9 / static_cast<double>(count);
        state.counters["inline_ratio"] = plugin_seconds / anchor_seconds;
    } else if (config.anchor == Anchor::stb_turbulence) {
        state.counters["stb_ns_per_sample"] = anchor_seconds * 1e9 / static_cast<double>(count);
        state.counters["stb_ratio"] = plugin_seconds / anchor_seconds;
    }
}

// Runs at static initialisation: one benchmark per build and configuration, named
// output/<label>/<config>; the bool only exists to run the lambda.
const bool registered = [] {
    for (const std::string& build : builds())
        for (const Config& config : sample_configs())
            benchmark::RegisterBenchmark(("output/" + label(build) + "/" + config.name).c_str(), bm_output, build,
                                         config)
                ->UseManualTime();
    return true;
}();

}  // namespace
}  // namespace txbench
