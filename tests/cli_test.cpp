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
    const std::string seventy_digits(70, '7');
    const std::string huge(128 * 1024, 'q');
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "usage"},
        {{"paint", b}, "unknown command 'paint'"},
        {{"info"}, "needs a BUILD"},
        {{"info", "/nonexistent/tintaxis.cdl64"}, "no such file"},
        {{"info", b, "--bogus"}, "unknown option '--bogus' (info takes only BUILD)"},
        {{"info", b, "extra"}, "unexpected argument 'extra' (info takes only BUILD)"},
        {{"info", b, "--samples", "3"}, "info takes no option --samples"},
        {{"validate", b, "extra"}, "unexpected argument 'extra' (validate takes only BUILD)"},
        {{"validate", b, "--set", "TINTAXIS_MODE=garbage"}, "validate takes no option --set"},
        {{"sample", b, "-o", "x"}, "sample takes no option -o (sample takes BUILD, --set, --time, --world"},
        {{"sample", b, "1", "x", "3"}, "'x' is not a number"},
        {{"sample", b, "1", "2", seventy_digits}, "is too long for a number (at most 64 characters)"},
        {{"sample", b, "1", "2"}, "expected points as X Y Z"},
        {{"sample", b, "--world", "1,2"}, "bad --world"},
        {{"sample", b, "--time", "soon", "0", "0", "0"}, "bad --time: 'soon' is not a number"},
        {{"sample", b, "--set", "TINTAXIS_MODE=fast", "0", "0", "0"}, "bad value 'fast' for TINTAXIS_MODE"},
        {{"sample", b, "--set", "TINTAXIS_MODE=" + huge, "0", "0", "0"}, "qqq... (131072 bytes)"},
        {{"sample", b, "--set", "TINTAXIS_MODE=\x1b]0;retitled\x07", "0", "0", "0"}, "'\\x1B]0;retitled\\x07'"},
        {{"sample", b, "--set", "NOPE=1", "0", "0", "0"}, "unknown parameter 'NOPE'"},
        {{"render", b}, "needs -o"},
        {{"render", b, "-o", nowhere}, "cannot write: No such file or directory"},
        {{"render", b, "-o", "x.png", "extra"}, "unexpected argument 'extra' (render takes BUILD and -o"},
        {{"render", b, "-o", "x.png", "--world", "1,2,3"}, "render takes no option --world"},
        {{"render", b, "-o", "x.png", "--size", "0x10"}, "bad --size '0x10'"},
        {{"render", b, "-o", "x.png", "--size", "100000x100000"}, "bad --size"},
        {{"render", b, "-o", "x.png", "--size", "12"}, "bad --size"},
        {{"render", b, "-o", "x.png", "--samples", "0"}, "bad --samples"},
        {{"render", b, "-o", "x.png", "--threads", "0"}, "bad --threads '0': expected 1..1024"},
        {{"render", b, "-o", "x.png", "--object", "torus"}, "unknown --object 'torus'"},
        {{"render", b, "-o", "x.png", "--time", "-"}, "bad --time"},
        {{"render", b, "-o"}, "needs a value"},
    };
    for (const auto& c : cases) {
        const CliRun r = run(c.args);
        std::string line;
        for (const auto& a : c.args)
            line += a.substr(0, 100) + " ";
        EXPECT_NE(r.status, 0) << line;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << line << "\n" << r.err.substr(0, 2000);
        // A message quotes a bounded part of the input and no byte that a
        // terminal would act on.
        EXPECT_LT(r.err.size(), 1000u) << line;
        EXPECT_EQ(r.err.find_first_of(std::string("\x1b\x07\r\0", 4)), std::string::npos) << line;
    }
}

TEST_P(Cli, SamplePrintsExactColours)
{
    const CliRun r = run({"sample", GetParam(), "--set", "TINTAXIS_MODE=3", "1.25", "-0.25", "2", "0.1", "0.2", "0.3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("-> 0x1p-2 0x1p-2 0x0p+0  (0.25 0.25 0)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(0.10000000000000001 0.20000000000000001 0.29999999999999999)"), std::string::npos) << r.out;

    // Negative numbers that look like options are points; a NaN keeps its
    // sign on every platform.  The time takes any real.
    const CliRun signs = run({"sample", GetParam(), "--time", "nan", "-nan", "-inf", "-1e999", "nan", "1", "2"});
    ASSERT_EQ(signs.status, 0) << signs.err;
    EXPECT_EQ(signs.out.rfind("-nan -inf -inf -> ", 0), 0u) << signs.out;
    EXPECT_NE(signs.out.find("\nnan 0x1p+0 0x1p+1 -> "), std::string::npos) << signs.out;
}

TEST_P(Cli, InfoShowsTheRegistrationAndTheDefaults)
{
    const CliRun r = run({"info", GetParam()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* want : {"plug-in id 1029051", "display name: Tintaxis", "description: tintaxis",
                             "1003 TINTAXIS_SCALE vector = 1,1,1", "1007 TINTAXIS_TURB_OCTAVES real = 5",
                             "1012 TINTAXIS_MODE long", "1000 TINTAXIS_GRADIENT_X gradient = 0:1,1,1:1:0.5:2;1:0,0,0:1:0.5:2"})
        EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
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
