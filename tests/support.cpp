#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "cli.h"
#include "session.h"
#include "test_builds.h"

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

namespace {

// ctest runs the cases side by side, each in a process of its own, and the
// presets' suites run at the same time: each process gets a temporary
// folder of its own, so that no two cases share a file name there.  On
// Windows, gtest's case list (read by ctest) is written with bare line ends.
class ProcessSetup {
public:
    ProcessSetup()
    {
#if defined(_WIN32)
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path base = fs::temp_directory_path(ec);
        if (ec)
            return;
        owner_ = process_id();
        dir_ = base / ("tintaxis_tests." + std::to_string(owner_));
        fs::remove_all(dir_, ec);
        if (!fs::create_directories(dir_, ec))
            return;
#if defined(_WIN32)
        SetEnvironmentVariableW(L"TMP", dir_.wstring().c_str());
        SetEnvironmentVariableW(L"TEMP", dir_.wstring().c_str());
#else
        setenv("TMPDIR", dir_.c_str(), 1);
#endif
    }
    ~ProcessSetup()
    {
        // Not in a child that the host forked to run a check in: its exit
        // runs this too.
        std::error_code ec;
        if (!dir_.empty() && process_id() == owner_)
            std::filesystem::remove_all(dir_, ec);
    }

private:
    static long process_id()
    {
#if defined(_WIN32)
        return static_cast<long>(GetCurrentProcessId());
#else
        return static_cast<long>(getpid());
#endif
    }
    long owner_ = 0;
    std::filesystem::path dir_;
};

const ProcessSetup process_setup;

}  // namespace
