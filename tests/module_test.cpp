// The framework module declaration: through the loaded builds and the
// host's reading of g_privateBinary, and white-box for the framework
// stand-in's attach and unload steps and for the host's walk over records
// made by hand.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <set>

#include "cli.h"
#include "modules.h"
#include "support.h"

// The registration unit, compiled into this program so that its steps can
// be run on records of the test's own, over the framework stand-in's
// library; the declaration registers with this program's g_privateBinary,
// which stays private to it.
#include "../source/register.cpp"

using namespace txtest;

namespace {

constexpr uint64_t kOwned = TX_FW_ID_OWNED;

const char* const kDependencies[] = {
    "net.host.app.framework",   "net.host.mesh_misc.framework", "net.host.math.framework",
    "net.host.crypt.framework", "net.host.python.framework",    "net.host.core.framework",
    "net.host.",
};
const char* const kErrorHeader = "net.host.core.framework/source/errorbase.h";

tx_fw_binary* build_binary(shost::Plugin& p)
{
    return static_cast<tx_fw_binary*>(p.symbol(TX_FW_BINARY_SYMBOL));
}

}  // namespace

// ------------------------------------------------------------------ id values

TEST(FrameworkId, ValueIsLengthAboveTheLow43BitsOfTheHash)
{
    const struct {
        const char* text;
        uint64_t value;
    } cases[] = {
        {"", 0},
        {"net.host.", 0x97F2FDFDEBF5},
        {"net.host.core.framework", 0x177889D6E95A4},
        {"1029051", 0x700A74D53066},
        {"\xE9", (uint64_t{1} << 44) | 0xE9},  // a byte above 127 counts as unsigned
        {"\xFF\xFF", (uint64_t{2} << 44) | (255 * 31 + 255)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shost::hex_id(tx_fw_id_value(c.text)), shost::hex_id(c.value)) << "'" << c.text << "'";
}

// ------------------------------------------------------------------ the loaded builds

class Module : public BuildTest {};
INSTANTIATE_FOR_BUILDS(Module);

// Those of the builds that declare a module; none in a 32-bit configuration.
std::vector<std::string> r20_builds()
{
    std::vector<std::string> out;
    for (const std::string& b : builds())
        if (shost::generation_of(b) == shost::Generation::R20)
            out.push_back(b);
    return out;
}
class R20Module : public BuildTest {};
INSTANTIATE_TEST_SUITE_P(Builds, R20Module, ::testing::ValuesIn(r20_builds()), build_label);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(R20Module);

TEST_P(Module, OnlyTheR20BuildDeclaresTheModule)
{
    auto p = load();
    ASSERT_TRUE(p);
    shost::ModuleReport report;
    std::string error;
    const bool read = shost::read_module_declaration(*p, report, error);
    if (!r20()) {
        EXPECT_EQ(p->symbol(TX_FW_BINARY_SYMBOL), nullptr);
        EXPECT_FALSE(read);
        EXPECT_NE(error.find("exports no g_privateBinary"), std::string::npos) << error;
        return;
    }
    ASSERT_TRUE(read) << error;
    const tx_fw_binary* b = build_binary(*p);
    EXPECT_EQ(b->one, 1u);
    EXPECT_EQ(b->initializer, nullptr);
    EXPECT_EQ(report.stop_count, 0u) << "the declaration's own attach stopped at the assertion";

    ASSERT_EQ(report.modules.size(), 1u);
    const shost::ModuleInfo& m = report.modules[0];
    EXPECT_EQ(m.id, "1029051");
    EXPECT_EQ(m.flags, TX_FW_FLAG_NONE);
    EXPECT_EQ(m.defining_unit, "register.cpp");

    // The registration unit first, then the build's other units, each once.
    ASSERT_FALSE(m.units.empty());
    EXPECT_EQ(m.units[0].name, "register.cpp");
    EXPECT_EQ(m.units[0].flags, TX_FW_FLAG_REGISTRATION_UNIT);
    ASSERT_EQ(m.units[0].references.size(), 1u);
    EXPECT_EQ(m.units[0].references[0].declaration, "net.host.object.aggregatederror");
    EXPECT_EQ(m.units[0].references[0].header, kErrorHeader);
    EXPECT_EQ(m.units[0].references[0].mode, 0);
    std::multiset<std::string> others;
    for (size_t i = 1; i < m.units.size(); ++i) {
        others.insert(m.units[i].name);
        EXPECT_EQ(m.units[i].flags, TX_FW_FLAG_NONE) << m.units[i].name;
        EXPECT_TRUE(m.units[i].references.empty()) << m.units[i].name;
    }
    EXPECT_EQ(others, (std::multiset<std::string>{"tintaxis.cpp", "entry.cpp", "objects.cpp", "data_classes.cpp"}));

    // Seven ids in order, values by the rule: the length above bit 43, the
    // ownership bit clear.
    ASSERT_EQ(m.dependencies.size(), std::size(kDependencies));
    for (size_t i = 0; i < m.dependencies.size(); ++i) {
        const shost::FrameworkId& d = m.dependencies[i];
        EXPECT_EQ(d.text, kDependencies[i]) << "dependency " << i;
        EXPECT_EQ(d.value >> TX_FW_ID_LENGTH_SHIFT, std::strlen(kDependencies[i])) << d.text;
        EXPECT_EQ(d.value & kOwned, 0u) << d.text;
        EXPECT_EQ(shost::hex_id(d.value), shost::hex_id(tx_fw_id_value(kDependencies[i]))) << d.text;
    }
}

// The declaration's five steps come before any other unit's registration:
// its initialiser is the build's first, whatever the link order.
TEST_P(R20Module, DeclarationRunsFirstAmongTheStaticInitialisers)
{
    auto p = load();
    ASSERT_TRUE(p);
    shost::ModuleReport report;
    std::string error;
    ASSERT_TRUE(shost::read_module_declaration(*p, report, error)) << error;

    std::vector<std::string> seen;
    for (const shost::FrameworkEvent& e : report.events)
        seen.push_back(shost::framework_event_name(e.op) + " " + e.subject);
    ASSERT_EQ(seen.size(), 7u) << ::testing::PrintToString(seen);
    const std::vector<std::string> first(seen.begin(), seen.begin() + 3);
    EXPECT_EQ(first, (std::vector<std::string>{"unit register.cpp", "module 1029051",
                                               std::string("header reference ") + kErrorHeader}));
    EXPECT_EQ(report.events[0].flags, TX_FW_FLAG_REGISTRATION_UNIT);
    const std::multiset<std::string> rest(seen.begin() + 3, seen.end());
    EXPECT_EQ(rest, (std::multiset<std::string>{"unit tintaxis.cpp", "unit entry.cpp", "unit objects.cpp",
                                                "unit data_classes.cpp"}));
}

// The unload step runs when the build is unloaded: the ids from the seventh
// to the first, each cleared, none released.
TEST_P(R20Module, UnloadClearsTheIdsFromTheLastWhenTheBuildIsUnloaded)
{
    auto p = load();
    ASSERT_TRUE(p);
    shost::ModuleReport report;
    std::string error;
    ASSERT_TRUE(shost::read_module_declaration(*p, report, error)) << error;
    ASSERT_EQ(report.modules.size(), 1u);
    const std::vector<shost::FrameworkId> ids = report.modules[0].dependencies;
    ASSERT_EQ(ids.size(), 7u);

    tx_fw_unload_log log{};
    build_binary(*p)->unload_log = &log;
    ASSERT_TRUE(p->start(error)) << error;  // a started build is unloaded the same way
    p.reset();

    ASSERT_EQ(log.count, 7u) << "the unload step did not run when the build was unloaded";
    for (uint32_t k = 0; k < log.count; ++k) {
        const tx_fw_unload_entry& e = log.entries[k];
        EXPECT_EQ(e.index, 6 - k) << "visit " << k;
        EXPECT_EQ(e.action, TX_FW_UNLOAD_CLEARED) << "visit " << k;
        EXPECT_EQ(shost::hex_id(e.value), shost::hex_id(ids[e.index].value)) << ids[e.index].text;
    }
}

TEST_P(Module, InfoShowsTheModuleOrItsAbsence)
{
    ::testing::internal::CaptureStdout();
    const int status = shost::run_cli({"info", GetParam()});
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << out;
    const std::vector<std::string> expected =
        r20() ? std::vector<std::string>{"framework module: 1029051 (defined by register.cpp)\n",
                                         "  unit: register.cpp (registration unit)\n",
                                         "  unit: tintaxis.cpp\n",
                                         "  dependency: net.host.app.framework 0x166EE0DA6349C\n",
                                         "  dependency: net.host.core.framework 0x177889D6E95A4\n",
                                         "  dependency: net.host. 0x97F2FDFDEBF5\n"}
              : std::vector<std::string>{"framework module: none (an R13 build declares no framework module)\n"};
    for (const std::string& line : expected)
        EXPECT_NE(out.find(line), std::string::npos) << "missing: " << line << "in:\n" << out;
}

// ------------------------------------------------------------------ the framework stand-in, white-box

class FrameworkStandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_privateBinary.event_count = 0;
        g_privateBinary.stop_count = 0;
        g_privateBinary.last_stop = nullptr;
    }
    void TearDown() override { g_privateBinary.unload_log = nullptr; }
};

TEST_F(FrameworkStandIn, ASecondDependencyListStopsAtTheAssertion)
{
    // This program's own declaration ran at its start and attached the list.
    EXPECT_EQ(framework::g_thisModule.dependencies, g_dependencies);
    EXPECT_EQ(framework::g_thisModule.dependency_count, kDependencyCount);

    framework::ModuleRecord module{};
    AttachDependencyList(module);
    EXPECT_EQ(g_privateBinary.stop_count, 0u);
    EXPECT_EQ(module.dependencies, g_dependencies);
    EXPECT_EQ(module.dependency_count, 7u);
    EXPECT_EQ(g_privateBinary.event_count, 0u) << "the two writes are the declaration's own, no registration";

    AttachDependencyList(module);
    EXPECT_EQ(g_privateBinary.stop_count, 1u);
    ASSERT_NE(g_privateBinary.last_stop, nullptr);
    EXPECT_STREQ(g_privateBinary.last_stop, "module.dependencies == nullptr");
    // The assertion stops and goes on: the list is written again.
    EXPECT_EQ(module.dependencies, g_dependencies);
    EXPECT_EQ(module.dependency_count, 7u);
}

TEST_F(FrameworkStandIn, UnloadGoesFromTheLastIdAndReleasesOnlyAnOwnedText)
{
    char* owned = static_cast<char*>(std::malloc(6));
    ASSERT_NE(owned, nullptr);
    std::memcpy(owned, "owned", 6);
    framework::Id ids[] = {
        {"net.host.", tx_fw_id_value("net.host.")},
        {nullptr, 0},                               // passed over
        {owned, tx_fw_id_value("owned") | kOwned},  // released, then cleared
        {"text only", 0},
        {nullptr, 0x5000000000001},                 // a value alone is cleared too
    };
    const uint64_t values[] = {ids[0].value, 0, ids[2].value, 0, ids[4].value};
    const uintptr_t owned_address = reinterpret_cast<uintptr_t>(owned);
    tx_fw_unload_log log{};
    g_privateBinary.unload_log = &log;
    framework::UnloadIds(ids, std::size(ids));

    const uint32_t actions[] = {TX_FW_UNLOAD_CLEARED, TX_FW_UNLOAD_PASSED_OVER, TX_FW_UNLOAD_RELEASED,
                                TX_FW_UNLOAD_CLEARED, TX_FW_UNLOAD_CLEARED};
    ASSERT_EQ(log.count, 5u);
    for (uint32_t k = 0; k < 5; ++k) {
        const uint32_t index = 4 - k;
        EXPECT_EQ(log.entries[k].index, index);
        EXPECT_EQ(log.entries[k].action, actions[index]) << "id " << index;
        EXPECT_EQ(log.entries[k].value, values[index]) << "id " << index;
    }
    for (const framework::Id& id : ids) {
        EXPECT_EQ(id.text, nullptr);
        EXPECT_EQ(id.value, 0u);
    }
    // One release, of the owned text; nothing else was freed.
    ASSERT_EQ(g_privateBinary.event_count, 1u);
    EXPECT_EQ(g_privateBinary.events[0].op, uint32_t{TX_FW_EVENT_RELEASE});
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g_privateBinary.events[0].record), owned_address);
}

// ------------------------------------------------------------------ the host's walk, white-box

namespace {

// One well-formed declaration made by hand: a module with one unit, one
// header reference and two dependency ids.
struct HandMade {
    tx_fw_binary binary{};
    tx_fw_module module{};
    tx_fw_entity unit{};
    tx_fw_header_reference reference{};
    tx_fw_entity declaration{};
    tx_fw_id ids[2]{};
    std::string long_text;  // a text one byte past the longest an id can have, unterminated

    HandMade()
    {
        binary.one = 1;
        binary.magic = TX_FW_MAGIC;
        binary.version = TX_FW_VERSION;
        binary.size = sizeof binary;
        binary.modules = &module;
        module.base = {TX_FW_KIND_MODULE, TX_FW_FLAG_NONE, "1029051", &unit, nullptr, &unit};
        module.binary = &binary;
        module.dependencies = ids;
        module.dependency_count = 2;
        unit = {TX_FW_KIND_UNIT, TX_FW_FLAG_REGISTRATION_UNIT, "register.cpp", &module.base, nullptr,
                &reference.base};
        reference.base = {TX_FW_KIND_HEADER_REFERENCE, TX_FW_FLAG_NONE, "a/errorbase.h", &unit, nullptr, nullptr};
        reference.declaration = &declaration;
        declaration = {TX_FW_KIND_DECLARATION, TX_FW_FLAG_NONE, "net.host.object.aggregatederror", nullptr,
                       nullptr, nullptr};
        ids[0] = {"net.host.", tx_fw_id_value("net.host.")};
        ids[1] = {"net.host.core.framework", tx_fw_id_value("net.host.core.framework")};
        long_text.assign(size_t{1} << 20, 'x');
    }
    HandMade(const HandMade&) = delete;
};

const char* const kUnmapped = reinterpret_cast<const char*>(uintptr_t{16});

}  // namespace

TEST(HostModuleWalk, ReadsAWellFormedDeclaration)
{
    // Texts of 300 bytes and of the longest length an id holds (2^20 - 1).
    static const std::string t300(300, 'a'), longest((size_t{1} << 20) - 1, 'b');
    const struct {
        const char* what;
        std::function<void(HandMade&)> change;
        const std::string* text;  // expected text of dependency 0, or null for "net.host."
    } cases[] = {
        {"as made", [](HandMade&) {}, nullptr},
        {"owned bit", [](HandMade& r) { r.ids[0].value |= kOwned; }, nullptr},
        {"300-byte text", [](HandMade& r) { r.ids[0] = {t300.c_str(), tx_fw_id_value(t300.c_str())}; }, &t300},
        {"longest text, owned",
         [](HandMade& r) { r.ids[0] = {longest.c_str(), tx_fw_id_value(longest.c_str()) | kOwned}; }, &longest},
    };
    for (const auto& c : cases) {
        HandMade r;
        c.change(r);
        shost::ModuleReport report;
        std::string error;
        ASSERT_TRUE(shost::read_framework(&r.binary, report, error)) << c.what << ": " << error;
        ASSERT_EQ(report.modules.size(), 1u) << c.what;
        const shost::ModuleInfo& m = report.modules[0];
        EXPECT_EQ(m.id, "1029051");
        ASSERT_EQ(m.units.size(), 1u);
        EXPECT_EQ(m.units[0].name, "register.cpp");
        ASSERT_EQ(m.units[0].references.size(), 1u);
        EXPECT_EQ(m.units[0].references[0].declaration, "net.host.object.aggregatederror");
        ASSERT_EQ(m.dependencies.size(), 2u);
        EXPECT_EQ(m.dependencies[0].text, c.text ? *c.text : std::string("net.host.")) << c.what;
        EXPECT_EQ(m.dependencies[0].value, r.ids[0].value) << c.what;
        EXPECT_EQ(m.dependencies[1].text, "net.host.core.framework");
    }
}

TEST(HostModuleWalk, AMalformedDeclarationGivesAMessage)
{
    const struct {
        const char* what;
        std::function<void(HandMade&)> spoil;
        const char* message;
    } cases[] = {
        {"first word", [](HandMade& r) { r.binary.one = 0; }, "first word is 0, expected 1"},
        {"magic", [](HandMade& r) { r.binary.magic = 0x12345678; }, "magic 0x12345678"},
        {"version", [](HandMade& r) { r.binary.version = 2; }, "version 2"},
        {"size", [](HandMade& r) { r.binary.size = 24; }, "size 24"},
        {"null chain", [](HandMade& r) { r.binary.modules = nullptr; }, "module chain is empty"},
        {"module loop", [](HandMade& r) { r.module.base.next = &r.module.base; }, "(a loop)"},
        {"unit loop", [](HandMade& r) { r.unit.next = &r.unit; }, "(a loop)"},
        {"unit of another module", [](HandMade& r) { r.unit.owner = &r.unit; }, "not to its module"},
        {"no units", [](HandMade& r) { r.module.base.first = nullptr; }, "no units"},
        {"wrong kind", [](HandMade& r) { r.module.base.kind = TX_FW_KIND_UNIT; }, "of kind 1, expected 2"},
        {"count without address", [](HandMade& r) { r.module.dependencies = nullptr; },
         "dependency count 2 does not match"},
        {"address without count", [](HandMade& r) { r.module.dependency_count = 0; },
         "dependency count 0 does not match"},
        {"huge count", [](HandMade& r) { r.module.dependency_count = uint64_t{1} << 40; },
         "implausible dependency count"},
        {"length field", [](HandMade& r) { r.ids[1].value += uint64_t{1} << 44; }, "gives the length 24"},
        {"owned bit on a wrong hash", [](HandMade& r) { r.ids[0].value = (r.ids[0].value ^ 1) | kOwned; },
         "its text gives 0x9FF2FDFDEBF5"},
        {"long text, wrong hash",
         [](HandMade& r) {
             static const std::string longest((size_t{1} << 20) - 1, 'b');
             r.ids[0] = {longest.c_str(), tx_fw_id_value(longest.c_str()) ^ 1};
         },
         "bbb... (1048575 bytes)': id value"},
        {"id without text", [](HandMade& r) { r.ids[0].text = nullptr; }, "dependency 0: null text"},
        {"unterminated text", [](HandMade& r) { r.ids[1].text = r.long_text.data(); }, "longer than 1048575 bytes"},
        {"wild text", [](HandMade& r) { r.unit.name = kUnmapped; }, "is unreadable"},
        {"wild declaration",
         [](HandMade& r) { r.reference.declaration = reinterpret_cast<const tx_fw_entity*>(kUnmapped); },
         "is unreadable"},
        {"wild module", [](HandMade& r) { r.module.base.next = reinterpret_cast<tx_fw_entity*>(~uintptr_t{4095}); },
         "is unreadable"},
        {"foreign module", [](HandMade& r) { r.module.binary = nullptr; }, "not at g_privateBinary"},
        {"defining unit elsewhere", [](HandMade& r) { r.module.base.owner = &r.declaration; },
         "is not among its units"},
    };
    for (const auto& c : cases) {
        HandMade r;
        c.spoil(r);
        shost::ModuleReport report;
        std::string error;
        EXPECT_FALSE(shost::read_framework(&r.binary, report, error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error.substr(0, 1000);
        EXPECT_LT(error.size(), 1000u) << c.what;
        EXPECT_TRUE(report.modules.empty()) << c.what;
    }
    shost::ModuleReport report;
    std::string error;
    EXPECT_FALSE(shost::read_framework(kUnmapped, report, error));
    EXPECT_NE(error.find("is unreadable"), std::string::npos) << error;
}
