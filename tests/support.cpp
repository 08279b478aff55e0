#include "support.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

#include "cli.h"
#include "session.h"
#include "test_builds.h"

namespace {

// Every test program works in a temporary folder of its own, which it
// removes at exit: the suites' files have fixed names, and test programs of
// several configurations, or several cases of one, may run at the same time.
// The folder is handed on to the programs a test starts through the
// environment, where the temporary folder is looked up.
int process_id()
{
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

struct PrivateTemporaryFolder {
    std::filesystem::path dir;
    int owner = process_id();  // a forked child that exits leaves it alone
    PrivateTemporaryFolder()
    {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec)
            return;
        dir = base / ("tintaxis_tests_" + std::to_string(owner));
        std::filesystem::remove_all(dir, ec);
        if (!std::filesystem::create_directories(dir, ec) || ec) {
            dir.clear();
            return;
        }
        const std::string text = dir.string();
#ifdef _WIN32
        _putenv_s("TMP", text.c_str());
        _putenv_s("TEMP", text.c_str());
#else
        setenv("TMPDIR", text.c_str(), 1);
#endif
    }
    ~PrivateTemporaryFolder()
    {
        std::error_code ec;
        if (!dir.empty() && process_id() == owner)
            std::filesystem::remove_all(dir, ec);
    }
} g_private_temporary_folder;

#ifdef _WIN32
// The list of cases (--gtest_list_tests), which ctest reads to register
// them, and every other output with bare line ends, as on the other systems.
const int g_binary_stdout = _setmode(_fileno(stdout), _O_BINARY);
#endif

}  // namespace

namespace txtest {

std::vector<std::string> builds()
{
    std::vector<std::string> out;
    if (const char* env = std::getenv("TINTAXIS_BUILDS"))
        return shost::split_list(env, ';');
    for (const char* p : kBuildPaths)
        if (*p)
            out.push_back(p);
    return out;
}

std::vector<std::string> first_build()
{
    std::vector<std::string> all = builds();
    if (all.size() > 1)
        all.resize(1);
    return all;
}

std::string build_label(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = std::filesystem::path(info.param).filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

Members read_members(const shost::Shader& s)
{
    Members m{};
    auto copy = [&m](const auto& raw) {
        m.turbStrength = raw.turbStrength;
        m.turbOctaves = raw.turbOctaves;
        m.turbFrequency = raw.turbFrequency;
        m.turbSpeed = raw.turbSpeed;
        m.turbBlend = raw.turbBlend;
        m.gradX = raw.gradX;
        m.gradY = raw.gradY;
        m.gradZ = raw.gradZ;
        m.scale = raw.scale;
        m.offset = raw.offset;
        m.tile = raw.tile;
        m.space = raw.space;
        m.mode = raw.mode;
    };
    if (s.generation() == shost::Generation::R20) {
        MembersR20 raw;
        std::memcpy(&raw, s.object(), sizeof raw);
        copy(raw);
    } else {
        MembersR13 raw;
        std::memcpy(&raw, s.object(), sizeof raw);
        copy(raw);
    }
    return m;
}

std::unique_ptr<shost::Plugin> BuildTest::load(shost::LoadOptions options)
{
    options.trace = true;
    std::string error;
    auto p = shost::Plugin::load(GetParam(), options, error);
    EXPECT_TRUE(p) << error;
    return p;
}

std::unique_ptr<shost::Plugin> BuildTest::start(shost::LoadOptions options)
{
    auto p = load(options);
    if (!p)
        return nullptr;
    std::string error;
    EXPECT_TRUE(p->start(error)) << error;
    return p;
}

std::unique_ptr<shost::Shader> BuildTest::shader(shost::Plugin& p)
{
    std::string error;
    auto s = p.create_shader(shader_id(p), error);
    EXPECT_TRUE(s) << error;
    return s;
}

bool BuildTest::r20() const
{
    return shost::generation_of(GetParam()) == shost::Generation::R20;
}

int32_t shader_id(shost::Plugin& p)
{
    const shost::RegisteredShader* type = shost::shader_type(p.context());
    EXPECT_TRUE(type) << p.path() << " registered no shader";
    return type ? type->id : 0;
}

CommandRun run_shaderhost(const std::vector<std::string>& args)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = shost::run_cli(args);
    std::string out = ::testing::internal::GetCapturedStdout();
    return CommandRun{status, std::move(out), ::testing::internal::GetCapturedStderr()};
}

std::vector<shost::TraceCall> calls(const std::vector<shost::TraceCall>& trace, const std::string& op)
{
    std::vector<shost::TraceCall> out;
    for (const auto& c : trace)
        if (c.op == op)
            out.push_back(c);
    return out;
}

std::string ops(const std::vector<shost::TraceCall>& trace)
{
    std::string out;
    for (const auto& c : trace)
        out += (out.empty() ? "" : " ") + c.op;
    return out;
}

}  // namespace txtest
