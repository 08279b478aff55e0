// What the benchmarks share: a started build with one shader whose
// parameters carry a list of settings, the builds of this configuration,
// and a fixed set of sample records.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "resource.h"
#include "session.h"

namespace txbench {

// The builds to measure: those of this configuration, or the list in the
// environment variable TINTAXIS_BUILDS (separated by ';').
std::vector<std::string> builds();
// The file name of a build, for benchmark names.
std::string label(const std::string& build);

// What a configuration's samples are also timed against, besides the
// reference loop: the same colours written out inline (the defaults), or
// stb_perlin's turbulence at the shader's three noise points (turbulence on).
enum class Anchor { none, inline_defaults, stb_turbulence };

// A named parameter set, as "NAME=VALUE" settings over a new shader's values.
struct Config {
    std::string name;
    std::vector<std::string> settings;
    Anchor anchor = Anchor::none;
};
const std::vector<Config>& sample_configs();

using Session = shost::Session;

// Loads (tracing off) and starts the build, creates a shader of its type
// and applies the settings.  False with a message on any failure.
bool open_session(const std::string& build, const std::vector<std::string>& settings, Session& s,
                  std::string& error);

// n sample records at fixed pseudo-random points of [-2, 2)^3, each with a
// volume record of its own (world point = 0.75 * texture point + 0.1) and
// times in [0, 4).  The records point into volumes, which must outlive them.
struct Samples {
    std::vector<tx_volume_data> volumes;
    std::vector<tx_channel_data> records;
};
Samples make_samples(size_t n);

}  // namespace txbench
