// shaderhost's command line: bad input is a message and a non-zero exit,
// good input prints what it promises.
#include <filesystem>

#include "cli.h"
#include "support.h"

using namespace txtest;
namespace fs = std::filesystem;

namespace {

struct CliRun {
    int status;
    std::string out, err;
};

CliRun run(const std::vector<std::string>& args)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = shost::run_cli(args);
    CliRun r{status, ::testing::internal::GetCapturedStdout(), ::testing::internal::GetCapturedStderr()};
    return r;
}

}  // namespace

class Cli : public BuildTest {};
INSTANTIATE_FOR_BUILDS(Cli);

TEST_P(Cli, BadInputIsAMessageAndANonZeroExit)
{
    const std::string b = GetParam();
    const std::string nowhere = (fs::temp_directory_path() / "no_such_dir" / "x.png").string();
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "usage"},
        {{"paint", b}, "unknown command 'paint'"},
        {{"info"}, "needs a BUILD"},
        {{"info", "/nonexistent/tintaxis.cdl64"}, "no such file"},
        {{"info", b, "--bogus"}, "unknown option '--bogus'"},
        {{"sample", b, "1", "x", "3"}, "'1 x 3' is not a point"},
        {{"sample", b, "1", "2"}, "expected points as X Y Z"},
        {{"sample", b, "--world", "1,2"}, "bad --world"},
        {{"sample", b, "--set", "TINTAXIS_MODE=fast", "0", "0", "0"}, "bad value 'fast' for TINTAXIS_MODE"},
        {{"sample", b, "--set", "NOPE=1", "0", "0", "0"}, "unknown parameter 'NOPE'"},
        {{"render", b}, "needs -o"},
        {{"render", b, "-o", nowhere}, "cannot write"},
        {{"render", b, "-o", "x.png", "--size", "0x10"}, "bad --size '0x10'"},
        {{"render", b, "-o", "x.png", "--size", "100000x100000"}, "bad --size"},
        {{"render", b, "-o", "x.png", "--size", "12"}, "bad --size"},
        {{"render", b, "-o", "x.png", "--samples", "0"}, "bad --samples"},
        {{"render", b, "-o", "x.png", "--object", "torus"}, "unknown --object 'torus'"},
        {{"render", b, "-o", "x.png", "--time", "nan"}, "bad --time"},
        {{"render", b, "-o"}, "needs a value"},
    };
    for (const auto& c : cases) {
        const CliRun r = run(c.args);
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        EXPECT_NE(r.status, 0) << line;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << line << "\n" << r.err;
    }
}

TEST_P(Cli, SamplePrintsExactColours)
{
    const CliRun r = run({"sample", GetParam(), "--set", "TINTAXIS_MODE=3", "1.25", "-0.25", "2", "0.1", "0.2", "0.3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("-> 0x1p-2 0x1p-2 0x0p+0  (0.25 0.25 0)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(0.10000000000000001 0.20000000000000001 0.29999999999999999)"), std::string::npos) << r.out;
}

TEST_P(Cli, InfoShowsTheRegistrationAndTheDefaults)
{
    const CliRun r = run({"info", GetParam()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* want : {"plug-in id 1029051", "display name: Tintaxis", "description: tintaxis",
                             "1003 TINTAXIS_SCALE vector = 1,1,1", "1007 TINTAXIS_TURB_OCTAVES real = 5",
                             "1012 TINTAXIS_MODE long", "1000 TINTAXIS_GRADIENT_X gradient = 2 knots\n"})
        EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
    // The fields of the generation's knot record: an R13 knot has no interpolation.
    const std::string tail = r20() ? ", interpolation 2\n" : "\n";
    for (const std::string knot : {"knot 0: colour (1, 1, 1), brightness 1, position 0, bias 0.5, index 0",
                                   "knot 1: colour (0, 0, 0), brightness 1, position 1, bias 0.5, index 0"})
        EXPECT_NE(r.out.find("\n    " + knot + tail), std::string::npos) << knot << tail << "\n" << r.out;
    EXPECT_EQ(r.out.find("interpolation") != std::string::npos, r20()) << r.out;
    EXPECT_NE(r.out.find(r20() ? "generation: R20 (interface version 20017)" : "generation: R13 (interface version 13000)"),
              std::string::npos);
}

TEST_P(Cli, RenderWritesAnImage)
{
    const std::string out = (fs::temp_directory_path() / ("tintaxis_cli_" + build_label({GetParam(), 0}) + ".png")).string();
    fs::remove(out);
    const CliRun r = run({"render", GetParam(), "-o", out, "--size", "16x8", "--object", "sphere", "--time", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("16x8, pixel hash"), std::string::npos) << r.out;
    ASSERT_TRUE(fs::exists(out));
    EXPECT_GT(fs::file_size(out), 8u);
}
