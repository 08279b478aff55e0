// The host looks at a file before the system's loader maps it: a library
// that is cut short or made for another platform is refused with a message.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "cli.h"
#include "support.h"

using namespace txtest;
namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Marks the file as one of another platform: another word size for ELF,
// another machine for PE.
void other_platform(std::string& bytes)
{
#if defined(_WIN32)
    uint32_t nt_at = 0;
    std::memcpy(&nt_at, bytes.data() + 0x3C, sizeof nt_at);
    const uint16_t arm = 0x01C4;
    std::memcpy(&bytes[nt_at + 4], &arm, sizeof arm);
#else
    bytes[4] = bytes[4] == 1 ? 2 : 1;
#endif
}

}  // namespace

class Loader : public BuildTest {};
INSTANTIATE_FOR_BUILDS(Loader);

TEST_P(Loader, ACutOrForeignLibraryIsRefusedBeforeItIsMapped)
{
    const std::string whole = slurp(GetParam());
    ASSERT_GT(whole.size(), 20000u);
    const fs::path dir = fs::temp_directory_path() / ("tintaxis_cut_" + build_label({GetParam(), 0}));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string file = (dir / fs::path(GetParam()).filename()).string();
    const struct {
        size_t length;
        std::function<void(std::string&)> change;
        const char* says;  // empty: the file loads
    } cases[] = {
        {whole.size(), {}, ""},
        {40, {}, "not a loadable library for this platform"},
        {1000, {}, "not a complete library"},
        {4096, {}, "not a complete library"},
        {8192, {}, "not a complete library"},
        {20000, {}, "not a complete library"},
        {whole.size() - 1, {}, "not a complete library"},
        {whole.size(), other_platform, "not a loadable library for this platform"},
    };
    for (const auto& c : cases) {
        std::string bytes = whole.substr(0, c.length);
        if (c.change)
            c.change(bytes);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        std::string error;
        auto p = shost::Plugin::load(file, {}, error);
        if (!*c.says) {
            EXPECT_TRUE(p) << error;
            continue;
        }
        EXPECT_FALSE(p) << c.length;
        EXPECT_NE(error.find(file + ": " + c.says), std::string::npos) << c.length << ": " << error;
        // The command line says the same and lives on.
        ::testing::internal::CaptureStderr();
        const int status = shost::run_cli({"info", file});
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 2) << c.length;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.length << ": " << err;
    }
}
