// A description that declares a parameter with another type than the one
// the shader's Init stores there: info and validate report it, and a --set
// whose value the shader would not read is refused.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "broken_builds.h"
#include "support.h"

using namespace txtest;
namespace fs = std::filesystem;

namespace {

// A copy of the build, in a folder named after the label, whose description
// has one line replaced.
std::string with_description_line(const std::string& build, const std::string& label, const std::string& from,
                                  const std::string& to)
{
    const fs::path dir = fs::temp_directory_path() / ("tintaxis_declared_" + label + "_" + build_label({build, 0}));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path copy = dir / fs::path(build).filename();
    fs::copy_file(build, copy);
    fs::copy(fs::path(build).parent_path() / "res", dir / "res", fs::copy_options::recursive);
    const fs::path desc = dir / "res" / "description" / "tintaxis.desc";
    std::stringstream text;
    text << std::ifstream(desc).rdbuf();
    std::string s = text.str();
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        s.replace(at, from.size(), to);
    std::ofstream(desc, std::ios::binary | std::ios::trunc) << s;
    return copy.string();
}

std::string broken_build(const std::string& fault)
{
    for (const BrokenBuild* b = kBrokenBuilds; b->fault; ++b)
        if (fault == b->fault)
            return b->path;
    return std::string();
}

}  // namespace

class DeclaredTypes : public BuildTest {};
INSTANTIATE_FOR_BUILDS(DeclaredTypes);

TEST_P(DeclaredTypes, AreComparedWithWhatInitStores)
{
    const std::string mode_real = with_description_line(
        GetParam(), "mode_real", "param 1012 TINTAXIS_MODE long TINTAXIS_MODE_MULTIPLY=0 TINTAXIS_MODE_ADD=1 TINTAXIS_MODE_AVERAGE=2",
        "param 1012 TINTAXIS_MODE real");
    const std::string space_bool = with_description_line(
        GetParam(), "space_bool", "param 1004 TINTAXIS_SPACE long TINTAXIS_SPACE_TEXTURE=0 TINTAXIS_SPACE_WORLD=1",
        "param 1004 TINTAXIS_SPACE bool");
    // The broken build whose Init stores the mode as a real, where one of
    // this generation exists.
    const std::string stored_real = r20() ? std::string() : broken_build("default_of_wrong_type");
    const std::string mismatch = "TINTAXIS_MODE (1012) is declared real, but the shader's Init stores a long under it";
    const struct {
        std::string build;
        std::vector<std::string> args;
        bool ok;
        std::string out, err;
    } cases[] = {
        {mode_real, {"info"}, false, "  1012 TINTAXIS_MODE real = 0 (a long, not the declared real)\n", mismatch},
        {mode_real, {"validate"}, false, "FAIL param-types: " + mismatch + "\n", ""},
        {mode_real, {"sample", "--set", "TINTAXIS_MODE=1", "0", "0", "0"}, false, "",
         mismatch + ": the shader would not read a real value set under it"},
        // The other parameters are still set as declared.
        {mode_real, {"sample", "--set", "TINTAXIS_SCALE=2,2,2", "0.5", "1", "1.5"}, true, "(0.06591796875 0.06591796875 0.06591796875)\n", ""},
        // The shader reads a long stored as a bool: reported, but the setting is taken.
        {space_bool, {"info"}, false, "  1004 TINTAXIS_SPACE bool = 0 (a long, not the declared bool)\n",
         "TINTAXIS_SPACE (1004) is declared bool, but the shader's Init stores a long under it"},
        {space_bool,
         {"sample", "--set", "TINTAXIS_SPACE=on", "--set", "TINTAXIS_MODE=3", "--world", "0.25,0.5,0.75", "0", "0", "0"},
         true, "(0.25 0.5 0.75)\n", ""},
        {stored_real, {"info"}, false,
         "  1012 TINTAXIS_MODE long TINTAXIS_MODE_MULTIPLY=0 TINTAXIS_MODE_ADD=1 TINTAXIS_MODE_AVERAGE=2 = 0 (a real, "
         "not the declared long)\n",
         "TINTAXIS_MODE (1012) is declared long, but the shader's Init stores a real under it"},
        {stored_real, {"sample", "--set", "TINTAXIS_MODE=2", "0", "0", "0"}, false, "",
         "the shader would not read a long value set under it"},
        // The real build: no report, and a line as it always was.
        {GetParam(), {"info"}, true, "  1012 TINTAXIS_MODE long TINTAXIS_MODE_MULTIPLY=0 TINTAXIS_MODE_ADD=1 "
                                     "TINTAXIS_MODE_AVERAGE=2 = 0 (TINTAXIS_MODE_MULTIPLY)\n", ""},
    };
    for (const auto& c : cases) {
        if (c.build.empty())
            continue;
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 1, c.build);
        std::string line;
        for (const std::string& a : args)
            line += a + " ";
        SCOPED_TRACE(line);
        const CommandRun r = run_shaderhost(args);
        EXPECT_EQ(r.status == 0, c.ok) << r.out << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}
