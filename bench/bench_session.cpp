/*
 * Supplies the benchmark's inputs: the builds to measure, the named settings each build runs
 * under, sessions opened without tracing, and reproducible sample records. builds prefers the
 * TINTAXIS_BUILDS variable over the compiled-in paths, and make_samples yields the same records
 * for a given n on every run.
 */
#include "bench_session.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "bench_builds.h"

namespace txbench {

std::vector<std::string> builds()
{
    std::vector<std::string> out;
    // A set TINTAXIS_BUILDS, split on semicolons, replaces the compiled-in list entirely; only
    // that list's empty paths are skipped.
    if (const char* env = std::getenv("TINTAXIS_BUILDS"))
        return shost::split_list(env, ';');
    for (const char* p : kBenchBuildPaths)
        if (*p)
            out.push_back(p);
    return out;
}

std::string label(const std::string& build) { return std::filesystem::path(build).filename().string(); }

const std::vector<Config>& sample_configs()
{
    // Turbulence uses the default 5 octaves; only its strength and blend
    // change.  "defaults" is also the multiply mode.
    static const std::vector<Config> configs = {
        {"defaults", {}, Anchor::inline_defaults},
        {"turbulence_displace", {"TINTAXIS_TURB_STRENGTH=0.5", "TINTAXIS_TURB_BLEND=false"}, Anchor::stb_turbulence},
        {"turbulence_blend", {"TINTAXIS_TURB_STRENGTH=0.5", "TINTAXIS_TURB_BLEND=true"}, Anchor::stb_turbulence},
        {"mode_multiply", {"TINTAXIS_MODE=TINTAXIS_MODE_MULTIPLY"}},
        {"mode_add", {"TINTAXIS_MODE=TINTAXIS_MODE_ADD"}},
        {"mode_average", {"TINTAXIS_MODE=TINTAXIS_MODE_AVERAGE"}},
    };
    return configs;
}

bool open_session(const std::string& build, const std::vector<std::string>& settings, Session& s, std::string& error)
{
    shost::LoadOptions options;
    options.trace = false;  // the trace would dominate every figure
    return shost::open_session(build, options, settings, s, error);
}

Samples make_samples(size_t n)
{
    Samples out;
    out.volumes.resize(n);
    out.records.resize(n);
    // Fixed seed and a 64-bit linear congruential step; the top 53 bits times 2^-53 give a double
    // in [0, 1).
    uint64_t state = 0x7478616e74697873ull;
    auto next = [&state]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) * 0x1p-53;  // [0, 1)
    };
    for (size_t i = 0; i < n; ++i) {
        tx_channel_data& cd = out.records[i];
        cd = tx_channel_data{};
        // Each axis falls in [-2, 2): next() = 0.25 gives 4 * 0.25 - 2 = -1.
        cd.p = tx_vector{4.0 * next() - 2.0, 4.0 * next() - 2.0, 4.0 * next() - 2.0};
        cd.n = tx_vector{0.0, 0.0, 1.0};
        cd.t = 4.0 * next();
        tx_volume_data& vd = out.volumes[i];
        // The volume point is the texture point scaled by 0.75 and shifted by 0.1, so x = -1 gives
        // -0.65.
        vd.p = tx_vector{0.75 * cd.p.x + 0.1, 0.75 * cd.p.y + 0.1, 0.75 * cd.p.z + 0.1};
        vd.n = cd.n;
        // volumes was sized before the loop, so its elements stay put while records take their
        // addresses.
        cd.vd = &vd;
    }
    return out;
}

}  // namespace txbench
