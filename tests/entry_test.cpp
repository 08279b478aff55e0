// The module entry, the hooks, registration and the shader object's life,
// through the loaded builds.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "support.h"

using namespace txtest;
namespace fs = std::filesystem;

class Entry : public BuildTest {};
INSTANTIATE_FOR_BUILDS(Entry);

// Before any system start, only the query and init actions answer something other than -1: query
// answers 5 and init 0. The empty trace shows that none of them, the end action included, calls
// into the host.
TEST_P(Entry, ActionsWithoutStartAnswerPlainly)
{
    auto p = load();
    ASSERT_TRUE(p);
    const struct {
        int32_t action;
        int32_t answer;
    } cases[] = {{TX_ACTION_QUERY, 5}, {0, -1}, {5, -1}, {7, -1}, {99, -1}, {-1, -1},
                 {TX_ACTION_INIT, 0},  {TX_ACTION_MESSAGE, -1}, {TX_ACTION_END, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(p->entry(c.action), c.answer) << "action " << c.action;
    EXPECT_TRUE(p->trace().empty()) << ops(p->trace());
}

// Each refusal is tried on a fresh copy of the loaded build's own table, with exactly one thing
// wrong, so the refusal can only come from that one thing.
TEST_P(Entry, SystemStartRefusesAnOldTableOrNoPath)
{
    auto p = load();
    ASSERT_TRUE(p);
    // The version a build of this generation writes into its own table; the versions below are
    // checked relative to it.
    const int32_t own = r20() ? TX_VERSION_R20 : TX_VERSION_R13;
    tx_host_table t = p->table();
    const std::string path = p->path();

    EXPECT_EQ(p->system_start_with(nullptr, path.c_str()), TX_ANSWER_REFUSED);
    EXPECT_EQ(p->system_start_with(&t, nullptr), TX_ANSWER_REFUSED);
    EXPECT_EQ(p->system_start_with(&t, ""), TX_ANSWER_REFUSED);
    // Zero, the version just below this generation, and one more value: the R13 version for an R20
    // build, or a negative number for an R13 build.
    for (int32_t version : {0, own - 1, r20() ? TX_VERSION_R13 : -5}) {
        t.version = version;
        EXPECT_EQ(p->system_start_with(&t, path.c_str()), TX_ANSWER_REFUSED) << "version " << version;
    }
    t = p->table();
    // The size field claims 8 bytes fewer than the full struct, so the build must refuse rather
    // than read past what the host declared.
    t.size = sizeof(tx_host_table) - 8;
    EXPECT_EQ(p->system_start_with(&t, path.c_str()), TX_ANSWER_REFUSED) << "a table too small";

    // A newer host is accepted, and only the first 32-bit field was needed
    // to refuse the older ones.
    t = p->table();
    // A version far above this generation's is still accepted, so the build checks only for
    // versions that are too old.
    t.version = own + 1000;
    EXPECT_EQ(p->system_start_with(&t, path.c_str()), TX_ANSWER_OK);
    EXPECT_EQ(p->end(), TX_ANSWER_OK);
}

// Every function of the table is on one of the header's lists: the common
// one or one generation's.
#define TX_COUNT(name) +1
// Each list macro expands TX_COUNT once per name into "+1", so "(0 +1 +1 ...)" is that list's
// length. Subtracting the common list counts those names once, on the assumption that they appear
// in both generation lists. For example, 10 R13 names, 10 R20 names and 7 common names give 13
// functions.
constexpr size_t kListedFunctions = (0 TX_HOST_REQUIRES_R13(TX_COUNT)) + (0 TX_HOST_REQUIRES_R20(TX_COUNT)) -
                                    (0 TX_HOST_REQUIRES_COMMON(TX_COUNT));
#undef TX_COUNT
// The function pointers start at startup_folder and run to the end of the struct, all of one
// pointer size. A function added to the table but named by no list changes sizeof and stops the
// build here.
static_assert(offsetof(tx_host_table, startup_folder) + kListedFunctions * sizeof(void (*)(void)) ==
                  sizeof(tx_host_table),
              "a function of tx_host_table that no list of plugin_abi.h names");

TEST_P(Entry, SystemStartRequiresExactlyTheFunctionsOfItsGeneration)
{
    // Every function the header lists for this generation is required; one
    // that only the other generation's list names is not.
    struct Case {
        const char* field;
        void (*clear)(tx_host_table&);
    };
// Each listed name becomes a Case holding the field's spelling and a captureless lambda that nulls
// that one field.
#define TX_CASE(name) {#name, [](tx_host_table& t) { t.name = nullptr; }},
    const std::vector<Case> list13 = {TX_HOST_REQUIRES_R13(TX_CASE)};
    const std::vector<Case> list20 = {TX_HOST_REQUIRES_R20(TX_CASE)};
#undef TX_CASE
    const std::vector<Case>& own = r20() ? list20 : list13;
    const std::vector<Case>& other = r20() ? list13 : list20;
    struct Expectation {
        Case c;
        bool required;
    };
    std::vector<Expectation> cases;
    std::set<std::string> required;
    for (const Case& c : own) {
        cases.push_back({c, true});
        required.insert(c.field);
    }
    // Names listed for both generations are already in the set as required, so only the other
    // generation's own functions become cases that must be accepted.
    for (const Case& c : other)
        if (!required.count(c.field))
            cases.push_back({c, false});
    // With three functions of each generation's own, the other list adds exactly three cases.
    ASSERT_EQ(cases.size(), own.size() + 3) << "each generation has three functions of its own";
    for (const auto& [c, needed] : cases) {
        SCOPED_TRACE(std::string("a table without ") + c.field);
        // The table is declared before the plugin so it is destroyed after it, since locals die in
        // reverse order.
        tx_host_table t{};  // outlives the build, which may call through it until unloaded
        auto p = load();
        ASSERT_TRUE(p);
        t = p->table();
        c.clear(t);
        // A required function missing from the table must be refused at system start; the loop
        // then goes on to the next case.
        if (needed) {
            EXPECT_EQ(p->system_start_with(&t, p->path().c_str()), TX_ANSWER_REFUSED);
            continue;
        }
        // Accepted: a whole session through it never needs the function.
        ASSERT_EQ(p->system_start_with(&t, p->path().c_str()), TX_ANSWER_OK);
        ASSERT_EQ(p->message(TX_MSG_START_UP), 1);
        ASSERT_EQ(p->init(), 1);
        auto s = shader(*p);
        ASSERT_TRUE(s);
        const tx_init_render irs{sizeof irs, 1, 0.0, 1, 1};
        EXPECT_EQ(s->init_render(irs), 0);
        tx_channel_data cd{};
        cd.p = tx_vector{0.25, 0.5, 0.75};
        s->output(cd);
        s->free_render();
        s.reset();
        EXPECT_EQ(p->end(), 1);
        // A full session through the reduced table ends with every block the build allocated
        // returned.
        EXPECT_EQ(p->live_blocks(), 0u);
    }
}

TEST_P(Entry, NestedStartsEndOnTheLastEnd)
{
    // The table of the nested start: the first start's table serves the
    // build throughout, whatever the nested one hands over.
    const struct {
        const char* name;
        // Fields choose what happens to the nested start's table. Per the test's intent, the first
        // start's table must keep serving throughout.
        bool short_lived;    // gone (cleared, then freed) right after the nested start
        bool other_context;  // the table of another host context
    } cases[] = {
        {"the same table again", false, false},
        {"a second, short-lived table", true, false},
        {"a table of another host context", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shost::Context other;
        other.tracing = true;
        auto p = load();
        ASSERT_TRUE(p);
        ASSERT_EQ(p->system_start(), 1);
        // The nested table lives on the heap so the short-lived case can zero it and then free it.
        auto nested = std::make_unique<tx_host_table>(p->table());
        if (c.other_context)
            nested->context = reinterpret_cast<tx_host_context*>(&other);
        ASSERT_EQ(p->system_start_with(nested.get(), p->path().c_str()), 1);
        if (c.short_lived) {
            // The table is zeroed first and then freed, so any later call through it would find
            // null pointers or freed memory instead of the working functions.
            std::memset(nested.get(), 0, sizeof *nested);
            nested.reset();
        }
        ASSERT_EQ(p->message(TX_MSG_START_UP), 1);
        ASSERT_EQ(p->init(), 1);
        {
            auto s = shader(*p);
            ASSERT_TRUE(s);
            const tx_init_render irs{sizeof irs, 1, 0.0, 1, 1};
            EXPECT_EQ(s->init_render(irs), 0);
            s->free_render();
        }
        // The shader was registered in this plugin's own context, not in the other context the
        // nested table named.
        EXPECT_EQ(p->context().shaders.count(kShaderId), 1u) << "registered with another host";
        p->clear_trace();
        // Two starts need two ends. The first end must not free the resource; the second frees it
        // exactly once; a third answers -1.
        EXPECT_EQ(p->end(), 1);
        EXPECT_TRUE(calls(p->trace(), "GeResource::Free").empty()) << "the inner end released the resource";
        EXPECT_EQ(p->end(), 1);
        EXPECT_EQ(calls(p->trace(), "GeResource::Free").size(), 1u);
        EXPECT_EQ(p->end(), -1) << "an end with no start left";
        EXPECT_TRUE(p->context().live_resources.empty());
        EXPECT_EQ(p->live_blocks(), 0u);
        // Nothing was ever routed through the other context's table.
        EXPECT_TRUE(other.trace.empty()) << "called the other host: " << ops(other.trace);

        // A new start loads the resource anew.
        ASSERT_EQ(p->system_start(), 1);
        p->clear_trace();
        EXPECT_EQ(p->message(TX_MSG_START_UP), 1);
        EXPECT_EQ(calls(p->trace(), "GeResource::Init").size(), 1u);
    }
}

TEST_P(Entry, OnlyMessageOneLoadsTheResourceAndOnlyOnce)
{
    auto p = load();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->system_start(), 1);
    p->clear_trace();
    int data = 0;
    // Every message id other than 1, with or without data, answers -1 and calls nothing in the
    // host.
    for (int32_t id : {0, 2, 3, 100, 1000000, -1, INT32_MIN}) {
        EXPECT_EQ(p->message(id), -1) << "id " << id;
        EXPECT_EQ(p->message(id, &data), -1) << "id " << id;
    }
    EXPECT_TRUE(p->trace().empty()) << ops(p->trace());

    EXPECT_EQ(p->message(1, nullptr), 1);
    const auto first = calls(p->trace(), "GeResource::Init");
    ASSERT_EQ(first.size(), 1u);
    // R13 hands the plug-in's folder (the host reads res inside it); R20 its res folder.
    EXPECT_EQ(fs::path(first[0].text), fs::path(p->path()).parent_path() / "res");
    EXPECT_EQ(p->message(1, &data), 1);
    // A second message 1 answers 1 again from the already loaded resource, without a second
    // GeResource::Init.
    EXPECT_EQ(calls(p->trace(), "GeResource::Init").size(), 1u) << "asked the host twice";
}

TEST_P(Entry, AFailedResourceLoadIsRepeatedNotRetried)
{
    shost::LoadOptions o;
    o.faults.no_resource = true;
    auto p = load(o);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->system_start(), 1);
    // With the resource fault set, message 1 fails each time. The single Init call shows the
    // failure is remembered and answered again, not retried.
    EXPECT_EQ(p->message(1), -1);
    EXPECT_EQ(p->message(1), -1);
    EXPECT_EQ(calls(p->trace(), "GeResource::Init").size(), 1u);
}

TEST_P(Entry, RegistersTheShaderType)
{
    auto p = start();
    ASSERT_TRUE(p);
    const auto& shaders = p->context().shaders;
    ASSERT_EQ(shaders.count(kShaderId), 1u);
    const shost::RegisteredShader& s = shaders.at(kShaderId);
    EXPECT_EQ(s.name, "Tintaxis");
    EXPECT_EQ(s.description, "tintaxis");
    EXPECT_EQ(s.info, 0);
    EXPECT_EQ(s.disk_level, 0);
    EXPECT_EQ(s.api_version, r20() ? 20017 : 13000);
    EXPECT_EQ(s.cls.generation, r20() ? TX_VERSION_R20 : TX_VERSION_R13);

    const auto trace = p->trace();
    // The description is registered before the shader type.
    const std::string all = ops(trace);
    // Ordering is read from the operations string: the description's position must come before the
    // shader plugin's.
    EXPECT_LT(all.find("RegisterDescription"), all.find("RegisterShaderPlugin"));
    // The display name handed over is the very string GeLoadString answered.
    const auto loads = calls(trace, "GeLoadString");
    ASSERT_EQ(loads.size(), 1u);
    // The string is loaded with id 0, and the handle the host returned is the one registered as
    // the name.
    EXPECT_EQ(loads[0].ints.at(0), 0);
    EXPECT_EQ(loads[0].target, s.name_handle);
    if (r20()) {
        const auto c = calls(trace, "GetAndCacheConstString");
        ASSERT_EQ(c.size(), 1u);
        EXPECT_EQ(c[0].text, "tintaxis");
        EXPECT_EQ(c[0].ints.at(0), 8);
        EXPECT_TRUE(calls(trace, "~String").empty());
    } else {
        const auto made = calls(trace, "String");
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].text, "tintaxis");
        // The R13 path builds one String with these two integer arguments and destroys that same
        // String.
        EXPECT_EQ(made[0].ints, (std::vector<int64_t>{-1, 0}));
        const auto freed = calls(trace, "~String");
        ASSERT_EQ(freed.size(), 1u);
        EXPECT_EQ(freed[0].target, made[0].target);
        // The destructor runs after RegisterShaderPlugin, so the string is alive while the host
        // registers it.
        EXPECT_GT(all.rfind("~String"), all.find("RegisterShaderPlugin")) << "destroyed before use";
    }
}

namespace {

// A host table whose register_shader hands the host a copy of the build's
// class record and overwrites that copy as soon as the host returns, as a
// build that registers a record on its stack would.
const tx_host_table* g_real_table = nullptr;

// Forwards to the real register_shader with a heap copy of the class record, then overwrites every
// byte of the copy. Any function pointer the host kept from the record would now point into junk.
int32_t register_shader_then_scribble(tx_host_context* ctx, int32_t id, const tx_string* name, int32_t info,
                                      const tx_shader_class* cls, const tx_string* description, int32_t disk_level,
                                      int32_t api_version)
{
    std::vector<unsigned char> scratch(sizeof(tx_shader_class));
    std::memcpy(scratch.data(), cls, sizeof(tx_shader_class));
    const int32_t r = g_real_table->register_shader(ctx, id, name, info,
                                                    reinterpret_cast<const tx_shader_class*>(scratch.data()),
                                                    description, disk_level, api_version);
    std::memset(scratch.data(), 0xA5, scratch.size());
    return r;
}

}  // namespace

TEST_P(Entry, TheHostKeepsNoPointerToTheClassRecord)
{
    tx_host_table t{};  // outlives the build, which keeps a pointer to it
    auto p = load();
    ASSERT_TRUE(p);
    t = p->table();
    // The wrapper forwards through the unmodified table, while the build is started with the copy
    // whose register_shader is replaced.
    g_real_table = &p->table();
    t.register_shader = register_shader_then_scribble;
    ASSERT_EQ(p->system_start_with(&t, p->path().c_str()), TX_ANSWER_OK);
    ASSERT_EQ(p->message(TX_MSG_START_UP), 1);
    ASSERT_EQ(p->init(), 1);
    std::string error;
    auto s = p->create_shader(shader_id(*p), error);
    ASSERT_TRUE(s) << error;
    const tx_init_render irs{sizeof(tx_init_render), 1, 0.0, 1, 1};
    ASSERT_EQ(s->init_render(irs), TX_INITRENDER_OK);
    tx_channel_data cd{};
    cd.p = tx_vector{0.25, 0.5, 0.75};
    // Creating, initialising, sampling and destroying still work after the copy was overwritten,
    // so the host took what it needed during the call.
    const tx_vector c = s->output(cd);
    EXPECT_GT(c.x, 0.0);
    s->free_render();
    // Destroying the shader calls the destroy entry taken from the copied record; no block may
    // leak.
    s.reset();  // through the copied destroy entry
    EXPECT_EQ(p->live_blocks(), 0u);
}

TEST_P(Entry, RegistrationFailuresAnswerZero)
{
    const struct {
        const char* name;
        void (*fault)(shost::Faults&);
        bool message_first;
        bool reaches_shader;
    } cases[] = {
        {"no description library", [](shost::Faults& f) { f.no_description_library = true; }, true, false},
        {"shader type refused", [](shost::Faults& f) { f.refuse_shader = true; }, true, true},
        {"no message 1 first", [](shost::Faults&) {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shost::LoadOptions o;
        c.fault(o.faults);
        auto p = load(o);
        ASSERT_TRUE(p);
        ASSERT_EQ(p->system_start(), 1);
        // Registration is tried with and without first loading the resource through message 1.
        if (c.message_first) {
            ASSERT_EQ(p->message(1), 1);
        }
        EXPECT_EQ(p->init(), 0);
        EXPECT_TRUE(p->context().shaders.empty());
        const auto trace = p->trace();
        EXPECT_EQ(calls(trace, "RegisterDescription").size(), 1u);
        // Only the refused case gets as far as registering the shader type; the other two stop
        // after the description.
        EXPECT_EQ(calls(trace, "RegisterShaderPlugin").size(), c.reaches_shader ? 1u : 0u);
        if (!c.message_first) {
            // Without the resource the display name is the host's default string.
            const auto loads = calls(trace, "GeLoadString");
            ASSERT_EQ(loads.size(), 1u);
            // When the resource was never loaded, the name handle is the host's default string
            // object.
            EXPECT_EQ(loads[0].target, &p->context().default_string);
        }
        if (!r20()) {
            // On R13, the temporary description String is destroyed even when registration fails.
            EXPECT_EQ(calls(trace, "~String").size(), 1u) << "the description name leaked";
        }
        EXPECT_EQ(p->end(), 1);  // the end hook runs after a failed registration too
    }
}

TEST_P(Entry, RegistrationAnswersWhatTheHostAnswers)
{
    SCOPED_TRACE("a host that refuses many times, then accepts");
    {
        shost::LoadOptions o;
        o.faults.refuse_shader = true;
        auto p = load(o);
        ASSERT_TRUE(p);
        ASSERT_EQ(p->system_start(), 1);
        ASSERT_EQ(p->message(TX_MSG_START_UP), 1);
        const int refusals = 20;
        // Each refused init answers 0, and the host is asked again every time.
        for (int i = 1; i <= refusals; ++i)
            EXPECT_EQ(p->init(), 0) << "init " << i;
        EXPECT_EQ(calls(p->trace(), "RegisterShaderPlugin").size(), static_cast<size_t>(refusals))
            << "the host was not asked every time";
        p->context().faults.refuse_shader = false;
        // Twenty refusals must not use up class records: the next accepted registration still
        // succeeds.
        EXPECT_EQ(p->init(), 1) << "a refused registration used up a class record";
        EXPECT_TRUE(shader(*p));
    }
    SCOPED_TRACE("a host that accepts every registration");
    {
        tx_host_table t{};  // outlives the build
        auto p = load();
        ASSERT_TRUE(p);
        t = p->table();
        // A captureless lambda converts to the plain function pointer the table needs; it accepts
        // every registration without keeping anything.
        t.register_shader = [](tx_host_context*, int32_t, const tx_string*, int32_t, const tx_shader_class*,
                               const tx_string*, int32_t, int32_t) -> int32_t { return 1; };
        ASSERT_EQ(p->system_start_with(&t, p->path().c_str()), 1);
        ASSERT_EQ(p->message(TX_MSG_START_UP), 1);
        int accepted = 0;
        // The loop counts accepted registrations until init fails or 1000 are reached; the
        // assertions below require that the records run out first.
        while (accepted < 1000 && p->init() == 1)
            ++accepted;
        ASSERT_GT(accepted, 0);
        ASSERT_LT(accepted, 1000) << "the class records never ran out";
        // Out of records: refused before the description is registered.
        p->clear_trace();
        EXPECT_EQ(p->init(), 0);
        // Once the records are used up, init refuses before any description is registered with the
        // host.
        EXPECT_TRUE(calls(p->trace(), "RegisterDescription").empty()) << ops(p->trace());
        // The records serve until the last end; a new start has them all again.
        EXPECT_EQ(p->end(), 1);
        ASSERT_EQ(p->system_start_with(&t, p->path().c_str()), 1);
        ASSERT_EQ(p->message(TX_MSG_START_UP), 1);
        EXPECT_EQ(p->init(), 1);
    }
}

TEST_P(Entry, AllocationCarriesTheSourceLocation)
{
    auto p = start();
    ASSERT_TRUE(p);
    auto s = shader(*p);
    ASSERT_TRUE(s);
    const auto& blocks = p->context().blocks;
    // The host's block map is keyed by the object pointer the shader was created at.
    auto it = blocks.find(s->object());
    ASSERT_NE(it, blocks.end());
    EXPECT_EQ(it->second.file, "source/tintaxis.cpp");
    // The expected line numbers differ between the R20 and R13 sources.
    EXPECT_EQ(it->second.line, r20() ? 42 : 37);
    EXPECT_EQ(it->second.cleared, r20()) << "R20 allocates with AllocClear";
    EXPECT_EQ(it->second.size, r20() ? sizeof(MembersR20) : sizeof(MembersR13));
}

TEST_P(Entry, AFailedAllocationCreatesNothing)
{
    auto p = start();
    ASSERT_TRUE(p);
    // Every allocation now fails, so creation must report an error that mentions null. It must
    // make exactly one allocation call and leave no block behind.
    p->context().faults.fail_all_allocs = true;
    p->clear_trace();
    std::string error;
    EXPECT_FALSE(p->create_shader(shader_id(*p), error));
    EXPECT_NE(error.find("null"), std::string::npos) << error;
    EXPECT_EQ(ops(p->trace()), r20() ? "AllocClear" : "Alloc");
    EXPECT_EQ(p->live_blocks(), 0u);
}

TEST_P(Entry, ANewObjectIsAllZeroWhateverTheBlockHeld)
{
    auto p = start();
    ASSERT_TRUE(p);
    std::string error;
    // The shader is created without its init, so the members show what creation alone leaves in
    // the block.
    auto s = p->create_shader_without_init(shader_id(*p), error);
    ASSERT_TRUE(s) << error;
    const Members m = read_members(*s);
    // bits compares the raw bit pattern, so a negative zero or any stray bit counts as not zero.
    for (double d : {m.turbStrength, m.turbOctaves, m.turbFrequency, m.turbSpeed, m.scale.x, m.scale.y, m.scale.z,
                     m.offset.x, m.offset.y, m.offset.z})
        EXPECT_EQ(bits(d), 0u);
    EXPECT_EQ(m.turbBlend, 0);
    EXPECT_EQ(m.tile, 0);
    EXPECT_EQ(m.space, 0);
    EXPECT_EQ(m.mode, 0);
    EXPECT_EQ(m.gradX, nullptr);
    EXPECT_EQ(m.gradY, nullptr);
    EXPECT_EQ(m.gradZ, nullptr);
    if (!r20()) {
        // The host really handed out a dirty block: the bases' own field kept it.
        MembersR13 raw;
        std::memcpy(&raw, s->object(), sizeof raw);
        // On R13 the bases' field still holds what the host's block contained before, which shows
        // the members above were zeroed by the shader and not by the allocator.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(raw.base_field), static_cast<uintptr_t>(0xCDCDCDCDCDCDCDCDull));
    } else {
        MembersR20 raw;
        std::memcpy(&raw, s->object(), sizeof raw);
        // R20 allocates with AllocClear, so the bases' field is zero too.
        EXPECT_EQ(raw.base_field, nullptr);
    }
}

TEST_P(Entry, DestructionOnlyReturnsTheBlock)
{
    auto p = start();
    ASSERT_TRUE(p);
    // Destroying must only return the block, both for a fresh object and for one left in
    // InitRender without FreeRender.
    for (bool rendered : {false, true}) {
        SCOPED_TRACE(rendered ? "after InitRender without FreeRender" : "a new object");
        auto s = shader(*p);
        ASSERT_TRUE(s);
        if (rendered) {
            const tx_init_render irs{sizeof irs, 1, 0.0, 1, 1};
            ASSERT_EQ(s->init_render(irs), 0);
        }
        const void* block = s->object();
        p->clear_trace();
        s->destroy();
        const auto trace = p->trace();
        ASSERT_EQ(ops(trace), "Free");
        // The single Free call targets the object's own block, and the host counted no bad frees.
        EXPECT_EQ(trace[0].target, block);
        EXPECT_EQ(p->live_blocks(), 0u);
        EXPECT_EQ(p->context().bad_frees, 0u);
    }
}

TEST_P(Entry, InheritedOperationsAnswerAsTheirBase)
{
    auto p = start();
    ASSERT_TRUE(p);
    auto s = shader(*p);
    ASSERT_TRUE(s);
    p->clear_trace();
    // 0 also stands for "no result"; the overridden operations are not here.
    struct Case {
        const char* name;
        tx_inherited_op op;
        int32_t answer;
    };
    // The node's inherited operations are read from the class record the shader was created from.
    const tx_node_ops& n = s->cls().node;
    std::vector<Case> cases = {
        {"free", n.free, 0},
        {"read", n.read, 1},
        {"write", n.write, 1},
        {"message", n.message, 1},
        {"copy_to", n.copy_to, 1},
        {"describe_help", n.describe_help, 0},
        {"find_document", n.find_document, 0},
        {"count_branches", n.count_branches, 0},
        {"is_kind_of", n.is_kind_of, 0},
        {"is_document_bound", n.is_document_bound, 0},
        {"build_description", n.build_description, 1},
        {"read_parameter", n.read_parameter, 1},
        {"write_parameter", n.write_parameter, 1},
        {"parameter_locked", n.parameter_locked, 0},
        {"map_description_ids", n.map_description_ids, 0},
    };
    // R20 has two operations that R13 lacks, branch_shaders and thread_bound.
    if (r20()) {
        const tx_shader_ops_r20& o = s->cls().shader.r20;
        cases.insert(cases.end(), {{"accepts_preview", o.accepts_preview, 1},
                                   {"render_info", o.render_info, 0},
                                   {"bump_source", o.bump_source, 0},
                                   {"subsurface_data", o.subsurface_data, 0},
                                   {"branch_shaders", o.branch_shaders, 0},
                                   {"begin_preview", o.begin_preview, 0},
                                   {"end_preview", o.end_preview, 0},
                                   {"thread_bound", o.thread_bound, 0}});
    } else {
        const tx_shader_ops_r13& o = s->cls().shader.r13;
        cases.insert(cases.end(), {{"accepts_preview", o.accepts_preview, 1},
                                   {"render_info", o.render_info, 0},
                                   {"bump_source", o.bump_source, 0},
                                   {"subsurface_data", o.subsurface_data, 0},
                                   {"begin_preview", o.begin_preview, 0},
                                   {"end_preview", o.end_preview, 0}});
    }
    // Every inherited entry is set and answers its listed value. The empty trace afterwards shows
    // that none of them called the host.
    for (const Case& c : cases) {
        ASSERT_NE(c.op, nullptr) << c.name;
        EXPECT_EQ(s->call_inherited(c.op), c.answer) << c.name;
    }
    EXPECT_TRUE(p->trace().empty()) << ops(p->trace());
}

// ------------------------------------------------------------------ the host's refusals

TEST(HostLoad, BadFilesGetAClearMessage)
{
    const fs::path dir = fs::temp_directory_path() / "tintaxis_bad_builds";
    fs::create_directories(dir);
    const fs::path text = dir / "text.cdl64";
    // A plain text file with the library extension, so loading fails on its contents rather than
    // its name.
    std::ofstream(text) << "not a library\n";
    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {(dir / "missing.cdl64").string(), "no such file"},
        {text.string(), "not a loadable library"},
        {TX_FIXTURE_NO_ENTRY, "exports no plugin_main"},
        {(dir / "wrong.dll").string(), "not a build"},
    };
    for (const auto& c : cases) {
        std::string error;
        // Each bad file makes load return nothing and leaves an error containing the matching
        // phrase.
        EXPECT_FALSE(shost::Plugin::load(c.path, {}, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

class Resource : public BuildTest {};
INSTANTIATE_FOR_BUILDS(Resource);

TEST_P(Resource, AMalformedResourceIsReportedWithFileAndLine)
{
    // A copy of the build with a broken description beside it.
    const fs::path dir = fs::temp_directory_path() / ("tintaxis_badres_" + build_label({GetParam(), 0}));
    const struct {
        std::string description;
        const char* says;
    } cases[] = {
        {"description tintaxis\nparam 1000 X colour\nend\n", "tintaxis.desc:2: expected 'param ID NAME TYPE'"},
        // Binary junk is quoted escaped and cut short.
        {"description tintaxis\n\x1b]0;retitled\x07" + std::string(5000, '\xfe') + "\nend\n",
         "tintaxis.desc:2: expected 'description', 'param' or 'end', found '\\x1B]0;retitled\\x07\\xFE"},
    };
    // The folder is rebuilt for each case, so one case's description cannot leak into the next.
    for (const auto& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path build = dir / fs::path(GetParam()).filename();
        fs::copy_file(GetParam(), build);
        fs::copy(fs::path(GetParam()).parent_path() / "res", dir / "res", fs::copy_options::recursive);
        // The good description copied from res is overwritten with this case's text, written in
        // binary so the junk bytes reach the file unchanged.
        std::ofstream(dir / "res" / "description" / "tintaxis.desc", std::ios::binary) << c.description;

        std::string error;
        auto p = shost::Plugin::load(build.string(), {}, error);
        ASSERT_TRUE(p) << error;
        // Loading the library still works; the malformed description only makes start fail.
        EXPECT_FALSE(p->start(error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error.substr(0, 1000);
        // The error stays under 1000 bytes and contains none of the raw escape, bell or 0xFE
        // bytes, only their escaped forms.
        EXPECT_LT(error.size(), 1000u);
        EXPECT_EQ(error.find_first_of("\x1b\x07\xfe"), std::string::npos);
    }
}

TEST_P(Resource, AModuleInTheStartUpFolderReadsTheHostsResourceFolder)
{
    // start-up/<build> with res beside it, and start-up/modules/<build> with
    // its resource under start-up/resource/modules/<name>.
    const fs::path startup = fs::temp_directory_path() / ("tintaxis_startup_" + build_label({GetParam(), 0}));
    fs::remove_all(startup);
    const fs::path file = fs::path(GetParam()).filename();
    const fs::path res = fs::path(GetParam()).parent_path() / "res";
    // Builds a start-up folder with the build and res at its top, plus a modules copy whose
    // resource sits under resource/modules/<stem>.
    fs::create_directories(startup / "modules");
    fs::copy_file(GetParam(), startup / "modules" / file);
    fs::copy_file(GetParam(), startup / file);
    fs::copy(res, startup / "res", fs::copy_options::recursive);
    const fs::path shared = startup / "resource" / "modules" / file.stem();
    fs::create_directories(shared.parent_path());
    fs::copy(res, shared, fs::copy_options::recursive);

    // Relative paths are relative to the start-up folder, the working folder.
    const std::string dot = ".";
    const struct {
        const char* name;
        // Fields: the build path used to start it, the start-up folder the host reports, and the
        // resource folder expected for each generation.
        fs::path build;           // the path the build is started with
        std::string startup;      // the start-up folder the host names
        fs::path r20_folder;      // the folder the R20 build hands over
        fs::path r13_folder;      // where the host reads the R13 build's resource: res in its folder
        bool r13_loads;
    } cases[] = {
        {"a module below the start-up folder", startup / "modules" / file, startup.string(), shared,
         startup / "modules" / "res", false},
        {"relative: the build in the start-up folder itself", fs::path(".") / file, dot, fs::path(".") / "res",
         fs::path(".") / "res", true},
        {"relative: a module below the start-up folder", fs::path("modules") / file, dot,
         fs::path(".") / "resource" / "modules" / file.stem(), fs::path("modules") / "res", false},
        {"a relative module and an absolute start-up folder", fs::path("modules") / file, startup.string(),
         shared, fs::path("modules") / "res", false},
    };
    // Switches the working folder to the start-up folder for the whole loop and restores it on
    // scope exit, ignoring errors there so the destructor cannot throw.
    struct WorkIn {
        fs::path before = fs::current_path();
        explicit WorkIn(const fs::path& folder) { fs::current_path(folder); }
        ~WorkIn()
        {
            std::error_code ec;
            fs::current_path(before, ec);
        }
    } work_in(startup);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shost::LoadOptions o;
        o.startup_folder = c.startup;
        o.trace = true;
        std::string error;
        // The library is always loaded by its absolute path, but started with c.build, which may
        // be relative to the working folder.
        auto p = shost::Plugin::load((startup / c.build).string(), o, error);
        ASSERT_TRUE(p) << error;
        ASSERT_EQ(p->system_start_with(&p->table(), c.build.string().c_str()), TX_ANSWER_OK);
        const int32_t loaded = p->message(TX_MSG_START_UP);
        const auto init = calls(p->trace(), "GeResource::Init");
        ASSERT_EQ(init.size(), 1u);
        // R20 must find a resource in every layout and hand the folder this case expects.
        if (r20()) {
            EXPECT_EQ(loaded, 1) << p->context().last_error;
            EXPECT_EQ(fs::path(init[0].text), c.r20_folder);
        } else {
            // R13 always hands its own folder, where only the build in the start-up folder has res.
            EXPECT_EQ(loaded, c.r13_loads ? 1 : -1);
            EXPECT_EQ(fs::path(init[0].text), c.r13_folder);
        }
    }
}
