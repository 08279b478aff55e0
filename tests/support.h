// Shared test fixture: every suite that derives from BuildTest runs once for
// each plug-in build of this configuration, loaded through the host.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host.h"

namespace txtest {

// The plug-in id that the build registers its shader under, for the tests
// that check its registration; the others take the id from the registry.
constexpr int32_t kShaderId = 1029051;

// The builds under test: those of this configuration, or the list in the
// environment variable TINTAXIS_BUILDS (separated by ';').
std::vector<std::string> builds();
// The first of them alone (none when there is none).
std::vector<std::string> first_build();
std::string build_label(const ::testing::TestParamInfo<std::string>& info);

// Bits of a double, for exact comparisons that also hold for NaN and -0.0.
inline uint64_t bits(double d)
{
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}
inline double from_bits(uint64_t u)
{
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

#define EXPECT_SAME_DOUBLE(a, b) EXPECT_EQ(::txtest::bits(a), ::txtest::bits(b)) << (a) << " vs " << (b)

// The members of a shader object as they lie in its block: after the
// virtual table pointer and the bases' field, in declaration order.
template <class BoolT>
struct ShaderMembers {
    void* vtable;
    void* base_field;
    double turbStrength, turbOctaves, turbFrequency, turbSpeed;
    BoolT turbBlend;
    void *gradX, *gradY, *gradZ;
    tx_vector scale, offset;
    BoolT tile;
    int32_t space, mode;
};
using MembersR13 = ShaderMembers<int32_t>;
using MembersR20 = ShaderMembers<bool>;

// A generation-neutral copy of the members.
struct Members {
    double turbStrength, turbOctaves, turbFrequency, turbSpeed;
    int32_t turbBlend;
    const void *gradX, *gradY, *gradZ;
    tx_vector scale, offset;
    int32_t tile, space, mode;
};
Members read_members(const shost::Shader& s);

class BuildTest : public ::testing::TestWithParam<std::string> {
protected:
    // Loads the build under test, tracing its calls.
    std::unique_ptr<shost::Plugin> load(shost::LoadOptions options = {});
    // Loads and starts it (system start, message 1, init); fails the test
    // when that does not succeed.
    std::unique_ptr<shost::Plugin> start(shost::LoadOptions options = {});
    // A new shader object of the build's shader type after Init.
    std::unique_ptr<shost::Shader> shader(shost::Plugin& p);
    bool r20() const;
};

// The id of the shader type that the started build registered; 0, and a
// failure of the test, when it registered none.
int32_t shader_id(shost::Plugin& p);

// shaderhost's command line run in this process, with what it printed.
struct CommandRun {
    int status;
    std::string out, err;
};
CommandRun run_shaderhost(const std::vector<std::string>& args);

// Calls of the trace with this op, in order.
std::vector<shost::TraceCall> calls(const std::vector<shost::TraceCall>& trace, const std::string& op);
// The ops of the trace, in order, as one text ("A B C").
std::string ops(const std::vector<shost::TraceCall>& trace);

}  // namespace txtest

#define INSTANTIATE_FOR_BUILDS(suite) \
    INSTANTIATE_TEST_SUITE_P(Builds, suite, ::testing::ValuesIn(::txtest::builds()), ::txtest::build_label)

// For cases that test the host alone (its parsers, its messages): they need
// a build to load, but no build changes what they check, so they run once.
#define INSTANTIATE_FOR_ONE_BUILD(suite) \
    INSTANTIATE_TEST_SUITE_P(OneBuild, suite, ::testing::ValuesIn(::txtest::first_build()), ::txtest::build_label)
