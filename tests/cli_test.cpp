// shaderhost's command line: bad input is a message and a non-zero exit,
// good input prints what it promises.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>
#endif

#include "cli.h"
#include "output_file.h"
#include "support.h"

using namespace txtest;
namespace fs = std::filesystem;

namespace {

// The exit status of one in-process run of the command line, with everything it wrote to standard
// output and standard error.
struct CliRun {
    int status;
    std::string out, err;
};

// Runs the command inside this process. Both streams are captured before run_cli starts and read
// back after it returns, so every byte it prints lands in out or err rather than on the console.
CliRun run(const std::vector<std::string>& args)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = shost::run_cli(args);
    CliRun r{status, ::testing::internal::GetCapturedStdout(), ::testing::internal::GetCapturedStderr()};
    return r;
}

// The command with standard input read from a file holding input; consumed
// is how far the command read into it.
CliRun run_with_input(const std::vector<std::string>& args, const std::string& input, long& consumed)
{
    // The input goes to a fixed-name file in the temporary folder. Each call overwrites it, so
    // calls must not overlap.
    const fs::path file = fs::temp_directory_path() / "tintaxis_cli_input.txt";
    std::ofstream(file, std::ios::binary) << input;
#if defined(_WIN32)
    // Binary mode keeps a "\r\n" in the input as two bytes, so the command sees exactly what the
    // case wrote.
    const int fd = _open(file.string().c_str(), _O_RDONLY | _O_BINARY);
    // The real standard input is kept in saved so it can be put back once the command has run.
    const int saved = _dup(0);
    _dup2(fd, 0);
    const CliRun r = run(args);
    // Descriptor 0 shares the file's offset, so its position after the run is how many bytes the
    // command pulled from the file. That count includes any read-ahead, not just the bytes it
    // parsed. It must be taken before descriptor 0 is restored.
    consumed = _lseek(0, 0, SEEK_CUR);
    _dup2(saved, 0);
    _close(saved);
    _close(fd);
#else
    // Same steps as on Windows: open the file, save descriptor 0, point it at the file, run, read
    // the offset, restore, then close both spare descriptors.
    const int fd = ::open(file.string().c_str(), O_RDONLY);
    const int saved = dup(0);
    dup2(fd, 0);
    const CliRun r = run(args);
    consumed = static_cast<long>(lseek(0, 0, SEEK_CUR));
    dup2(saved, 0);
    close(saved);
    close(fd);
#endif
    return r;
}

// The whole file as raw bytes, used to compare a file before and after a command.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Files in a folder whose names end in .tmp: left-over temporary outputs.
int temporary_files(const fs::path& folder)
{
    // Each matching entry adds the bool, so the result is the number of ".tmp" names. The iterator
    // throws if folder does not exist.
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        n += e.path().extension() == ".tmp";
    return n;
}

}  // namespace

// Cli covers output that depends on the build, so it is instantiated for every build. CommandLine
// checks argument handling and runs against one build.
class Cli : public BuildTest {};
INSTANTIATE_FOR_BUILDS(Cli);

class CommandLine : public BuildTest {};
INSTANTIATE_FOR_ONE_BUILD(CommandLine);

// Every case must exit non-zero and put its listed text in standard error.
TEST_P(CommandLine, BadInputIsAMessageAndANonZeroExit)
{
    const std::string b = GetParam();
    // The parent folder does not exist, so opening the output fails with "No such file or
    // directory".
    const std::string nowhere = (fs::temp_directory_path() / "no_such_dir" / "x.png").string();
    // Seventy digits are over the 64-character limit the message names.
    const std::string seventy_digits(70, '7');
    // 128 * 1024 = 131072 bytes. The message must quote only the start of the value and its
    // length, as "qqq... (131072 bytes)".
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
        {{"validate", b, "extra"}, "unexpected argument 'extra' (validate takes BUILD and --threads)"},
        {{"validate", b, "--threads", "0"}, "bad --threads '0'"},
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
        // Each argument is cut to 100 characters, so a failure report for the 128 KiB case stays
        // readable.
        for (const auto& a : c.args)
            line += a.substr(0, 100) + " ";
        EXPECT_NE(r.status, 0) << line;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << line << "\n" << r.err.substr(0, 2000);
        // A message quotes a bounded part of the input and no byte that a
        // terminal would act on.
        EXPECT_LT(r.err.size(), 1000u) << line;
        // The explicit length 4 keeps the NUL in the set of forbidden bytes. Without it, the
        // string would end at the NUL and only three bytes would be checked.
        EXPECT_EQ(r.err.find_first_of(std::string("\x1b\x07\r\0", 4)), std::string::npos) << line;
    }
}

TEST_P(Cli, SamplePrintsExactColours)
{
    // Mode 3 is none of the three modes, so the colour is the transformed point. The defaults are
    // scale 1, offset 0, no turbulence and tiling on. Tracing (1.25, -0.25, 2): fmod gives 0.25,
    // -0.25 and 0, and fabs turns these into 0.25 0.25 0.
    const CliRun r = run({"sample", GetParam(), "--set", "TINTAXIS_MODE=3", "1.25", "-0.25", "2", "0.1", "0.2", "0.3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("-> 0x1p-2 0x1p-2 0x0p+0  (0.25 0.25 0)"), std::string::npos) << r.out;
    // The second point already lies in [0, 1), so it passes through unchanged. It is echoed with
    // 17 significant digits, enough to read back the same double.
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
                             "1012 TINTAXIS_MODE long", "1000 TINTAXIS_GRADIENT_X gradient = 2 knots\n"})
        EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
    // The fields of the generation's knot record: an R13 knot has no interpolation.
    const std::string tail = r20() ? ", interpolation 2\n" : "\n";
    // White at position 0 and black at 1, as InitGradient inserts them. The brightness, bias and
    // index values are fields InitGradient leaves unset.
    for (const std::string knot : {"knot 0: colour (1, 1, 1), brightness 1, position 0, bias 0.5, index 0",
                                   "knot 1: colour (0, 0, 0), brightness 1, position 1, bias 0.5, index 0"})
        EXPECT_NE(r.out.find("\n    " + knot + tail), std::string::npos) << knot << tail << "\n" << r.out;
    // "interpolation" must appear anywhere in the report exactly when the build is R20.
    EXPECT_EQ(r.out.find("interpolation") != std::string::npos, r20()) << r.out;
    EXPECT_NE(r.out.find(r20() ? "generation: R20 (interface version 20017)" : "generation: R13 (interface version 13000)"),
              std::string::npos);
}

TEST_P(Cli, RenderWritesAnImage)
{
    // A name per build label keeps builds from overwriting each other. Removing the file first
    // means exists() proves this run wrote it.
    const std::string out = (fs::temp_directory_path() / ("tintaxis_cli_" + build_label({GetParam(), 0}) + ".png")).string();
    fs::remove(out);
    const CliRun r = run({"render", GetParam(), "-o", out, "--size", "16x8", "--object", "sphere", "--time", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("16x8, pixel hash"), std::string::npos) << r.out;
    ASSERT_TRUE(fs::exists(out));
    // The file must be larger than the 8-byte PNG signature alone.
    EXPECT_GT(fs::file_size(out), 8u);

    // One thread or several, the same pixels.
    const auto hash = [](const std::string& said) { return said.substr(said.find("pixel hash")); };
    const CliRun one = run({"render", GetParam(), "-o", out, "--size", "16x8", "--object", "sphere", "--time", "1",
                            "--threads", "1"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(hash(one.out), hash(r.out));
}

// Each case must give the listed status and text, and must read either all of standard input or
// stop short of its end.
TEST_P(Cli, SampleReadsStandardInputLineByLineAfterLoadingTheBuild)
{
    const std::string b = GetParam();
    const std::string missing = (fs::temp_directory_path() / "no_such_dir" / "missing.cdl64").string();
    const struct {
        std::string build;
        std::string input;
        int status;
        const char* says;       // in the output when it passes, in the message otherwise
        bool reads_everything;  // false: the command must not read past what it needed
    } cases[] = {
        {b, "0.5 0.5 0.5\n\n  1 1 1\r\n0 0 0", 0, "0x0p+0 0x0p+0 0x0p+0 -> ", true},
        {b, "0.5 0.5 0.5\n1 2\n3 3 3\n", 2, "standard input line 2: expected X Y Z", true},
        {b, "1 2 " + std::string(70, '9') + "\n", 2, "standard input line 1: '999", true},
        {b, std::string(1 << 20, '0') + "\n0 0 0\n", 2, "standard input line 1 is longer than 4096 bytes", false},
        // The build is loaded first: a missing one is reported without
        // reading the input at all.
        {missing, "0 0 0\n0 0 0\n", 2, "no such file", false},
    };
    for (const auto& c : cases) {
        // -1 is never a real offset, so a count that was never set cannot pass either check.
        long consumed = -1;
        const CliRun r = run_with_input({"sample", c.build}, c.input, consumed);
        const std::string what = c.input.substr(0, 40);
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.says), std::string::npos) << what << "\n" << r.out << r.err;
        if (c.reads_everything)
            EXPECT_EQ(consumed, static_cast<long>(c.input.size())) << what;
        else
            EXPECT_LT(consumed, static_cast<long>(c.input.size())) << what;
    }
    // Three points and one blank line must give exactly three output lines; the blank line gets no
    // answer.
    long consumed = 0;
    const CliRun three = run_with_input({"sample", b}, "0.5 0.5 0.5\n\n  1 1 1\r\n0 0 0", consumed);
    EXPECT_EQ(std::count(three.out.begin(), three.out.end(), '\n'), 3) << three.out;
}

// The build and its res folder are copied to a scratch folder, so a guard that fails can only
// damage the copies.
TEST_P(Cli, RenderNeverReplacesTheBuildOrItsResource)
{
    const fs::path dir = fs::temp_directory_path() / ("tintaxis_cli_guard_" + build_label({GetParam(), 0}));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path build = dir / fs::path(GetParam()).filename();
    fs::copy_file(GetParam(), build);
    fs::copy(fs::path(GetParam()).parent_path() / "res", dir / "res", fs::copy_options::recursive);
    const fs::path strings = dir / "res" / "strings" / "tintaxis.str";
    const struct {
        std::string output;
        fs::path guarded;
        const char* says;
    } cases[] = {
        {build.string(), build, "is the build itself"},
        {(dir / "." / build.filename()).string(), build, "is the build itself"},
        {strings.string(), strings, "lies in the build's resource folder"},
        {(dir / "res" / "new.png").string(), strings, "lies in the build's resource folder"},
    };
    for (const auto& c : cases) {
        const std::string before = slurp(c.guarded);
        const CliRun r = run({"render", build.string(), "-o", c.output, "--size", "4x4"});
        EXPECT_NE(r.status, 0) << c.output;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.output << "\n" << r.err;
        // The guarded file must be byte for byte what it was before the refused render.
        EXPECT_EQ(slurp(c.guarded), before) << c.output;
        EXPECT_FALSE(fs::exists(dir / "res" / "new.png"));
    }
    // A refused render must not leave a ".tmp" file behind in either folder.
    EXPECT_EQ(temporary_files(dir), 0);
    EXPECT_EQ(temporary_files(dir / "res" / "strings"), 0);
}

TEST_P(Cli, InfoShowsResourceTextsSafelyAndReportsAMissingName)
{
    // Each case rebuilds the folder and replaces the copied string table, so one case's table
    // never leaks into the next.
    const fs::path dir = fs::temp_directory_path() / ("tintaxis_cli_names_" + build_label({GetParam(), 0}));
    const struct {
        std::string strings;  // the string table
        int status;
        const char* out;   // in the report
        const char* says;  // in the message, when the status is not 0
    } cases[] = {
        {"0 \"Tint\x1b]0;retitled\x07\xff\"\n", 0, "display name: Tint\\x1B]0;retitled\\x07\\xFF\n", ""},
        {"0 \"Tintaxis \xc3\xa9t\xc3\xa9\"\n", 0, "display name: Tintaxis \xc3\xa9t\xc3\xa9\n", ""},
        {"1 \"Other\"\n", 2, "display name: <missing string>\n", "the string table has no string 0"},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path build = dir / fs::path(GetParam()).filename();
        fs::copy_file(GetParam(), build);
        fs::copy(fs::path(GetParam()).parent_path() / "res", dir / "res", fs::copy_options::recursive);
        std::ofstream(dir / "res" / "strings" / "tintaxis.str", std::ios::binary) << c.strings;
        const CliRun r = run({"info", build.string()});
        EXPECT_EQ(r.status, c.status) << c.strings << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        // For the passing cases says is empty, and find("") returns 0, so this check only
        // constrains the failing case.
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find_first_of("\x1b\x07"), std::string::npos) << r.out;
    }
}

// An OutputFile writes somewhere other than the target. The target changes only on commit, and
// without commit it keeps its old content.
TEST(OutputFile, TheTargetChangesOnlyOnCommit)
{
    const fs::path dir = fs::temp_directory_path() / "tintaxis_output_file";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path target = dir / "image.png";
    for (const bool commit : {false, true}) {
        // The target is reset to "previous" each round, so both rounds start alike.
        std::ofstream(target, std::ios::binary) << "previous";
        std::string error;
        {
            shost::OutputFile out;
            ASSERT_TRUE(out.open(target.string(), error)) << error;
            std::fputs("new content", out.file());
            EXPECT_EQ(slurp(target), "previous");
            if (commit) {
                EXPECT_TRUE(out.commit(error)) << error;
            }
        }
        EXPECT_EQ(slurp(target), commit ? "new content" : "previous");
        // Neither a commit nor a drop without one may leave a ".tmp" file.
        EXPECT_EQ(temporary_files(dir), 0);
    }
}

#if !defined(_WIN32)
namespace {

// shaderhost as its own process through the shell; the status and what it
// wrote to standard error.
CliRun shell(const std::string& command)
{
    // Standard error goes to a fixed file that is read back once the shell returns.
    const fs::path err = fs::temp_directory_path() / "tintaxis_cli_stderr.txt";
    const int raw = std::system((command + " 2>" + err.string()).c_str());
    // The raw status from system is decoded: a normal exit gives its code, and death by a signal
    // gives 128 plus the signal number.
    return CliRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), "", slurp(err)};
}

}  // namespace

TEST_P(Cli, LostOutputIsAnError)
{
    const std::string host = TX_SHADERHOST, b = GetParam();
    const fs::path dir = fs::temp_directory_path() / ("tintaxis_cli_lost_" + build_label({GetParam(), 0}));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path image = dir / "image.png";
    // A good image is written first; every failing command below must leave it untouched.
    ASSERT_EQ(shell(host + " render " + b + " -o " + image.string() + " --size 64x64").status, 0);
    const std::string good = slurp(image);
    const struct {
        std::string command;
        const char* says;
    } cases[] = {
        {host + " info " + b + " >/dev/full", "standard output: write failed: No space left on device"},
        {host + " sample " + b + " 0 0 0 >/dev/full", "standard output: write failed: No space left on device"},
        {"yes 0 0 0 | " + host + " sample " + b + " >/dev/full", "standard output: write failed: No space left on device"},
        {host + " validate " + b + " >/dev/full", "standard output: write failed: No space left on device"},
        {host + " sample " + b + " </dev/full", "standard input line 1 is longer than 4096 bytes"},
        // The image is larger than the limit of 1 KB: the previous one stays.
        {"ulimit -f 1; " + host + " render " + b + " -o " + image.string() + " --size 256x256 --samples 2",
         "image.png: write failed: File too large"},
    };
    for (const auto& c : cases) {
        const CliRun r = shell(c.command);
        EXPECT_NE(r.status, 0) << c.command;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.command << "\n" << r.err;
        // None of these failures may be reported with the text "checks failed".
        EXPECT_EQ(r.err.find("checks failed"), std::string::npos) << c.command << "\n" << r.err;
    }
    // After every failed render, the image from the first command must still be there byte for
    // byte.
    EXPECT_EQ(slurp(image), good);
    EXPECT_EQ(temporary_files(dir), 0);
}

// More threads asked for than the system will start (a 32-bit process runs
// out of address space for 1024 stacks; a 64-bit one is given a limit):
// the render goes on with those it got and gives the same image.
TEST_P(Cli, RenderGoesOnWithTheThreadsItGets)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot start under a memory limit";
#endif
    const std::string host = TX_SHADERHOST, b = GetParam();
    const fs::path dir = fs::temp_directory_path() / ("tintaxis_cli_threads_" + build_label({GetParam(), 0}));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string one = (dir / "one.png").string(), many = (dir / "many.png").string();
    const std::string render = host + " render " + b + " --size 64x48 --samples 2 ";
    ASSERT_EQ(shell(render + "--threads 1 -o " + one).status, 0);
    // A 32-bit process cannot fit 1024 thread stacks in its address space. A 64-bit one gets a
    // 600000 KB virtual-memory limit with 400 threads asked for.
    const std::string limited = sizeof(void*) == 4 ? render + "--threads 1024 -o " + many
                                                   : "ulimit -v 600000; " + render + "--threads 400 -o " + many;
    const CliRun r = shell(limited);
    EXPECT_EQ(r.status, 0) << limited << "\n" << r.err;
    // Comparing with EXPECT_TRUE means a mismatch does not print both images' bytes.
    EXPECT_TRUE(slurp(many) == slurp(one)) << "the image differs from the one-thread render's";
}

TEST_P(Cli, SampleAnswersEachLineBeforeTheInputEnds)
{
    // in carries the child's standard input: the parent writes in[1] and the child reads in[0].
    // out carries the child's standard output the other way.
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child wires the pipes to descriptors 0 and 1, drops the ends it does not use and runs
    // shaderhost. If exec fails, _exit(127) ends the child without running the parent's test code.
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        execl(TX_SHADERHOST, TX_SHADERHOST, "sample", GetParam().c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent closes the child's ends. Then closing in[1] later is the child's only end of
    // input, and out[0] sees end of file once the child exits.
    close(in[0]);
    close(out[1]);
    std::string got;
    for (int line = 0; line < 2; ++line) {
        // The 12 bytes are one full line; the pipe stays open afterwards.
        ASSERT_EQ(write(in[1], "0.5 0.5 0.5\n", 12), 12);
        // The answer comes while the input is still open.
        while (std::count(got.begin(), got.end(), '\n') <= line) {
            pollfd p{out[0], POLLIN, 0};
            ASSERT_EQ(poll(&p, 1, 20000), 1) << "no answer to line " << line + 1 << " after 20 s: " << got;
            char buf[256];
            const ssize_t n = read(out[0], buf, sizeof buf);
            ASSERT_GT(n, 0) << got;
            got.append(buf, static_cast<size_t>(n));
        }
    }
    // Closing the write end ends the child's input, so it can exit and waitpid does not block for
    // ever.
    close(in[1]);
    int status = 0;
    waitpid(child, &status, 0);
    close(out[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // 0.5 is echoed as 0x1p-1.
    EXPECT_NE(got.find("0x1p-1 0x1p-1 0x1p-1 -> "), std::string::npos) << got;
}
#endif
