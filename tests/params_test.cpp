// Parameter defaults, render preparation and release, through the loaded builds.
#include <cmath>
#include <limits>
#include <sstream>

#include "params.h"
#include "support.h"

using namespace txtest;

namespace {

// One init-render record is passed to every init_render call. It lives at namespace scope so that
// its address stays fixed: InitRenderCachesTheContainer compares that address with the one each
// Gradient::InitRender call records in the trace.
const tx_init_render kIrs{sizeof(tx_init_render), 1, 0.0, 1, 1};

// Every container write of the trace as "Op id value...": reals as their
// bits, integers as they are, so that a write with the wrong operation or a
// value off by one bit shows.
std::vector<std::string> writes(const std::vector<shost::TraceCall>& trace)
{
    std::vector<std::string> out;
    for (const auto& c : trace) {
        // Only the five setters pass this filter. Getters, gradient calls and GeData calls are
        // dropped, so the expected lists below hold writes alone.
        if (c.op != "SetData" && c.op != "SetVector" && c.op != "SetLong" && c.op != "SetBool" && c.op != "SetReal")
            continue;
        std::ostringstream w;
        // ints[0] is the parameter id. at() throws if a traced write recorded no integer at all.
        w << c.op << " " << c.ints.at(0);
        // Reals come before the remaining integers. For example, SetVector of (1,1,1) under 1003
        // gives "SetVector 1003" followed by 0x3ff0000000000000 three times. std::dec is restored
        // so that the integers after them print in decimal.
        for (double r : c.reals)
            w << " 0x" << std::hex << bits(r) << std::dec;
        // This starts at 1 because ints[0], the id, is already printed. For SetData 1000, ints[1]
        // is the data type, 1000481.
        for (size_t i = 1; i < c.ints.size(); ++i)
            w << " " << c.ints[i];
        out.push_back(w.str());
    }
    return out;
}

}  // namespace

// Every case of this suite runs once for each build listed by builds().
class Params : public BuildTest {};
INSTANTIATE_FOR_BUILDS(Params);

TEST_P(Params, InitWritesEveryDefaultInOrder)
{
    auto p = start();
    ASSERT_TRUE(p);
    // The trace is cleared after start so that only the calls made while the shader object is
    // created are compared.
    p->clear_trace();
    auto s = shader(*p);
    ASSERT_TRUE(s);
    // Operation, id and value of each write, in order; 0x3ff0000000000000 is
    // 1.0, 0x4014000000000000 is 5.0, 1000481 the gradient type.
    const std::vector<std::string> expected = {
        "SetData 1000 1000481",
        "SetData 1001 1000481",
        "SetData 1002 1000481",
        "SetVector 1003 0x3ff0000000000000 0x3ff0000000000000 0x3ff0000000000000",
        "SetVector 1011 0x0 0x0 0x0",
        "SetLong 1004 0",
        "SetLong 1012 0",
        "SetBool 1005 1",
        "SetReal 1006 0x0",
        "SetReal 1007 0x4014000000000000",
        "SetReal 1008 0x3ff0000000000000",
        "SetReal 1009 0x3ff0000000000000",
        "SetBool 1010 0",
    };
    // The order is part of the check: the same writes in another order fail.
    EXPECT_EQ(writes(p->trace()), expected);
    const tx_container& bc = s->container();
    // Thirteen values after thirteen writes, so no id was written twice.
    EXPECT_EQ(bc.values.size(), 13u);
    // The sentinel 9 differs from every default, so a missing id shows up as a 9 and not as a
    // match.
    const tx_vector none{9, 9, 9};
    const tx_vector scale = bc.get_vector(1003, none), offset = bc.get_vector(1011, none);
    for (double c : {scale.x, scale.y, scale.z})
        EXPECT_SAME_DOUBLE(c, 1.0);
    for (double c : {offset.x, offset.y, offset.z})
        EXPECT_SAME_DOUBLE(c, 0.0);
    EXPECT_EQ(bc.get_long(1004, 9), 0);
    EXPECT_EQ(bc.get_long(1012, 9), 0);
    // Each bool fallback is the opposite of the expected value, so a missing id fails.
    EXPECT_TRUE(bc.get_bool(1005, false));
    EXPECT_FALSE(bc.get_bool(1010, true));
    const std::pair<int32_t, double> reals[] = {{1006, 0.0}, {1007, 5.0}, {1008, 1.0}, {1009, 1.0}};
    for (const auto& [id, v] : reals)
        EXPECT_SAME_DOUBLE(bc.get_real(id, 99.0), v);

    // Each default gradient: two knots, white at 0 and black at 1, a copy
    // of the container's own that outlived the working gradient.
    std::set<const tx_gradient*> seen;
    for (int32_t id : {1000, 1001, 1002}) {
        const tx_gradient* g = bc.get_gradient(id);
        ASSERT_TRUE(g) << id;
        // insert fails on a repeat, so the three ids must hold three distinct gradients.
        EXPECT_TRUE(seen.insert(g).second);
        // live_gradients holds the working gradients the host has not freed. The stored gradient
        // must not be one of them.
        EXPECT_EQ(p->context().live_gradients.count(g), 0u) << "the container holds the working gradient itself";
        ASSERT_EQ(g->knots.size(), 2u);
        // The fields are colour, brightness, position, bias, index and interpolation. Only colour
        // and position differ between the two knots.
        const shost::Knot expected[2] = {{{1, 1, 1}, 1.0, 0.0, 0.5, 0, 2}, {{0, 0, 0}, 1.0, 1.0, 0.5, 0, 2}};
        for (int k = 0; k < 2; ++k) {
            const shost::Knot& got = g->knots[k];
            EXPECT_EQ(got.col.x, expected[k].col.x);
            EXPECT_EQ(got.col.y, expected[k].col.y);
            EXPECT_EQ(got.col.z, expected[k].col.z);
            EXPECT_EQ(got.brightness, 1.0);
            EXPECT_EQ(got.pos, expected[k].pos);
            EXPECT_EQ(got.bias, 0.5);
            EXPECT_EQ(got.index, 0);
            EXPECT_EQ(got.interpolation, 2);
        }
    }
    // Once Init returns, every temporary gradient and data object it made has been released.
    EXPECT_TRUE(p->context().live_gradients.empty());
    EXPECT_TRUE(p->context().live_data.empty());
}

TEST_P(Params, TheDefaultGradientTakesTheHostCallsInOrder)
{
    auto p = start();
    ASSERT_TRUE(p);
    auto s = shader(*p);
    ASSERT_TRUE(s);
    const auto trace = p->trace();
    std::vector<std::string> seq;
    for (const auto& c : trace)
        if (c.op.rfind("Gradient::", 0) == 0 || c.op == "GeData" || c.op == "~GeData" || c.op == "SetData")
            seq.push_back(c.op);
    // For each gradient the sequence is: allocate, insert two knots, wrap it in a GeData, store
    // it, destroy the wrapper, then free the working gradient. So the copy is taken at SetData.
    const std::vector<std::string> one = {"Gradient::Alloc", "Gradient::InsertKnot", "Gradient::InsertKnot", "GeData",
                                          "SetData",         "~GeData",              "Gradient::Free"};
    std::vector<std::string> three;
    for (int i = 0; i < 3; ++i)
        three.insert(three.end(), one.begin(), one.end());
    // The three sequences follow one another without interleaving.
    EXPECT_EQ(seq, three);
    const auto knots = calls(trace, "Gradient::InsertKnot");
    // Six insertions: three gradients times two knots each.
    ASSERT_EQ(knots.size(), 6u);
    for (const auto& k : knots)
        EXPECT_EQ(k.ints.at(1), 2) << "R13 knots are read as the smooth default; R20 knots carry 2";
}

TEST_P(Params, AFailedGradientAllocationStoresNothing)
{
    // nth 0 fails every allocation. nth 2 fails only the second one, which is the gradient for
    // 1001.
    for (int nth : {0, 2}) {
        SCOPED_TRACE(nth ? "only the gradient for 1001" : "every gradient");
        shost::LoadOptions o;
        o.faults.fail_all_gradient_allocs = nth == 0;
        o.faults.fail_gradient_alloc_nth = nth;
        auto p = start(o);
        ASSERT_TRUE(p);
        auto s = shader(*p);
        ASSERT_TRUE(s) << "Init still succeeds";
        const auto frees = calls(p->trace(), "Gradient::Free");
        // Free still runs once per gradient, even when its allocation failed.
        ASSERT_EQ(frees.size(), 3u);
        const tx_container& bc = s->container();
        if (nth == 0) {
            for (const auto& f : frees)
                EXPECT_EQ(f.target, nullptr) << "the scoped owner hands its null to Free once";
            // Ten values: the thirteen defaults minus the three gradients.
            EXPECT_EQ(bc.values.size(), 10u);
            continue;
        }
        EXPECT_EQ(frees[1].target, nullptr);
        // Twelve values: only 1001 is missing.
        EXPECT_EQ(bc.values.size(), 12u);
        EXPECT_FALSE(bc.has(1001));
        // Preparation stops at the missing Y gradient.
        EXPECT_EQ(s->init_render(kIrs), TX_INITRENDER_OUTOFMEMORY);
        const Members m = read_members(*s);
        EXPECT_EQ(m.gradX, bc.get_gradient(1000));
        // Y has no gradient to point at, and Z is never reached, so on a new object both stay
        // null.
        EXPECT_EQ(m.gradY, nullptr);
        EXPECT_EQ(m.gradZ, nullptr);
        EXPECT_SAME_DOUBLE(m.turbOctaves, 5.0);  // all ten values cached first
    }
}

TEST_P(Params, InitRenderCachesTheContainer)
{
    auto p = start();
    ASSERT_TRUE(p);
    auto s = shader(*p);
    ASSERT_TRUE(s);
    // In the traced writes, 1005 (tile) defaults to true and 1004 and 1012 (space and mode) to 0.
    ASSERT_EQ(s->init_render(kIrs), TX_INITRENDER_OK);
    Members m = read_members(*s);
    EXPECT_SAME_DOUBLE(m.turbStrength, 0.0);
    EXPECT_SAME_DOUBLE(m.turbOctaves, 5.0);
    EXPECT_SAME_DOUBLE(m.turbFrequency, 1.0);
    EXPECT_SAME_DOUBLE(m.turbSpeed, 1.0);
    EXPECT_EQ(m.turbBlend, 0);
    EXPECT_EQ(m.tile, 1);
    EXPECT_EQ(m.space, 0);
    EXPECT_EQ(m.mode, 0);
    EXPECT_SAME_DOUBLE(m.scale.y, 1.0);
    EXPECT_SAME_DOUBLE(m.offset.z, 0.0);
    const tx_container& bc = s->container();
    EXPECT_EQ(m.gradX, bc.get_gradient(1000));
    EXPECT_EQ(m.gradY, bc.get_gradient(1001));
    EXPECT_EQ(m.gradZ, bc.get_gradient(1002));
    // Each stored gradient, not a copy of it, was prepared.
    for (const tx_gradient* g : {bc.get_gradient(1000), bc.get_gradient(1001), bc.get_gradient(1002)})
        EXPECT_TRUE(g->prepared.has_value());
    // The very record the host passed reaches all three preparations.
    const auto preps = calls(p->trace(), "Gradient::InitRender");
    ASSERT_EQ(preps.size(), 3u);
    for (const auto& c : preps)
        EXPECT_EQ(c.ints.at(0), static_cast<int64_t>(reinterpret_cast<intptr_t>(&kIrs)));

    // Values outside their ranges are cached as they stand.
    s->container().set_long(1012, 5);
    s->container().set_long(1004, -1);
    s->container().set_vector(1003, tx_vector{0.0, 2.0, -0.0});
    ASSERT_EQ(s->init_render(kIrs), TX_INITRENDER_OK);
    m = read_members(*s);
    EXPECT_EQ(m.mode, 5);
    EXPECT_EQ(m.space, -1);
    EXPECT_SAME_DOUBLE(m.scale.x, 0.0);
    EXPECT_SAME_DOUBLE(m.scale.z, -0.0);

    // FreeRender releases the three and keeps the cached values.
    p->clear_trace();
    s->free_render();
    EXPECT_EQ(calls(p->trace(), "Gradient::FreeRender").size(), 3u);
    m = read_members(*s);
    // FreeRender nulls the three pointers, which lets a second call find nothing to release.
    EXPECT_EQ(m.gradX, nullptr);
    EXPECT_EQ(m.gradY, nullptr);
    EXPECT_EQ(m.gradZ, nullptr);
    EXPECT_EQ(m.mode, 5);
    p->clear_trace();
    s->free_render();
    EXPECT_TRUE(p->trace().empty()) << "a second FreeRender calls nothing: " << ops(p->trace());
}

TEST_P(Params, AnEmptyContainerGivesTheFallbacks)
{
    auto p = start();
    ASSERT_TRUE(p);
    auto s = shader(*p);
    ASSERT_TRUE(s);
    // With no values, every getter must answer with its fallback.
    s->container().values.clear();
    p->clear_trace();
    // There is no gradient under 1000, so no gradient is prepared at all.
    EXPECT_EQ(s->init_render(kIrs), TX_INITRENDER_OUTOFMEMORY);
    EXPECT_TRUE(calls(p->trace(), "Gradient::InitRender").empty());
    const Members m = read_members(*s);
    // All bits zero means the fallback is +0.0, not -0.0.
    for (double d : {m.turbStrength, m.turbOctaves, m.turbFrequency, m.turbSpeed, m.scale.x, m.scale.y, m.scale.z,
                     m.offset.x})
        EXPECT_EQ(bits(d), 0u);
    EXPECT_EQ(m.tile, 0);
    EXPECT_EQ(m.turbBlend, 0);
    EXPECT_EQ(m.gradX, nullptr);
    // The getters were asked in the documented order with their fallbacks.
    std::vector<int64_t> ids;
    // GetDataInstance and GetCustomDataType are left out so that only the parameter getters and
    // their ids remain.
    for (const auto& c : p->trace())
        if (c.op.rfind("Get", 0) == 0 && c.op != "GetDataInstance" && c.op != "GetCustomDataType")
            ids.push_back(c.ints.at(0));
    // The order is the four reals 1006 to 1009, bool 1010, vectors 1003 and 1011, bool 1005, then
    // longs 1004 and 1012.
    EXPECT_EQ(ids, (std::vector<int64_t>{1006, 1007, 1008, 1009, 1010, 1003, 1011, 1005, 1004, 1012}));
}

TEST_P(Params, EachFailureLeavesItsPointerState)
{
    // Null: no pointer. Prepared: points at the stored gradient, which is prepared. Failed: points
    // at it, but it is not prepared. Before: unchanged by the failing call.
    enum State { Null, Prepared, Failed, Before };
    const struct {
        const char* name;
        int32_t id;
        bool remove;  // else its preparation fails
        State x, y, z;
        int frees;    // Gradient::FreeRender calls of the FreeRender that follows
    } cases[] = {
        {"no gradient under 1000", 1000, true, Null, Before, Before, 0},
        {"X fails to prepare", 1000, false, Failed, Before, Before, 1},
        {"no gradient under 1001", 1001, true, Prepared, Null, Before, 1},
        {"Y fails to prepare", 1001, false, Prepared, Failed, Before, 2},
        {"no gradient under 1002", 1002, true, Prepared, Prepared, Null, 2},
        {"Z fails to prepare", 1002, false, Prepared, Prepared, Failed, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs both on a new object and after a successful pass that left all three
        // pointers set.
        for (bool after_ready : {false, true}) {
            SCOPED_TRACE(after_ready ? "after a ready pass" : "on a new object");
            auto p = start();
            ASSERT_TRUE(p);
            auto s = shader(*p);
            ASSERT_TRUE(s);
            tx_container& bc = s->container();
            const void* before[3] = {nullptr, nullptr, nullptr};
            if (after_ready) {
                // A second InitRender without FreeRender overwrites only what it reaches.
                ASSERT_EQ(s->init_render(kIrs), TX_INITRENDER_OK);
                before[0] = bc.get_gradient(1000);
                before[1] = bc.get_gradient(1001);
                before[2] = bc.get_gradient(1002);
            }
            // A case either removes the gradient or registers that very gradient for a failed
            // preparation.
            if (c.remove)
                bc.values.erase(c.id);
            else
                p->context().faults.fail_gradient_init.insert(bc.get_gradient(c.id));
            EXPECT_EQ(s->init_render(kIrs), TX_INITRENDER_OUTOFMEMORY);
            const Members m = read_members(*s);
            const void* got[3] = {m.gradX, m.gradY, m.gradZ};
            const State want[3] = {c.x, c.y, c.z};
            for (int i = 0; i < 3; ++i) {
                const tx_gradient* g = bc.get_gradient(1000 + i);
                switch (want[i]) {
                case Null: EXPECT_EQ(got[i], nullptr) << i; break;
                case Before: EXPECT_EQ(got[i], before[i]) << i; break;
                case Prepared:
                    EXPECT_EQ(got[i], g) << i;
                    EXPECT_TRUE(g->prepared.has_value()) << i;
                    break;
                case Failed:
                    EXPECT_EQ(got[i], g) << i;
                    EXPECT_FALSE(g->prepared.has_value()) << i;
                    break;
                }
            }
            // The release count is checked only on a new object, where every Before pointer is
            // null.
            if (after_ready)
                continue;
            p->clear_trace();
            s->free_render();
            // The count equals the number of non-null pointers. In "Y fails to prepare", X and Y
            // are set, so the count is 2: a pointer whose preparation failed is still released.
            EXPECT_EQ(static_cast<int>(calls(p->trace(), "Gradient::FreeRender").size()), c.frees);
            const Members after = read_members(*s);
            EXPECT_EQ(after.gradX, nullptr);
            EXPECT_EQ(after.gradY, nullptr);
            EXPECT_EQ(after.gradZ, nullptr);
        }
    }
}

// The host's own gradient library, served with one entry left empty.
struct HoledLibrary {
    // The state is static because get is stored in the host table as a plain function pointer and
    // cannot capture anything.
    static inline const void* (*real)(tx_host_context*, int32_t, uint32_t) = nullptr;
    static inline void (*hole)(tx_gradient_library&) = nullptr;
    static inline tx_gradient_library lib{};

    static const void* get(tx_host_context* ctx, int32_t id, uint32_t min_size)
    {
        const auto* found = static_cast<const tx_gradient_library*>(real(ctx, id, min_size));
        // A missing library, or any other library id, passes through unchanged.
        if (!found || id != TX_LIBRARY_GRADIENT)
            return found;
        // hole edits a copy held in a static, so the host's own table stays untouched and the
        // returned pointer outlives the call.
        lib = *found;
        hole(lib);
        return &lib;
    }
};

TEST_P(Params, WithoutTheGradientLibraryEveryPreparationFails)
{
    using Hole = void (*)(tx_gradient_library&);
    // The knot insertion entry used by this build's own generation. Removing the other
    // generation's entry leaves the build usable, as the last case shows.
    const Hole insert_own = r20() ? Hole([](tx_gradient_library& l) { l.insert_knot20 = nullptr; })
                                  : Hole([](tx_gradient_library& l) { l.insert_knot13 = nullptr; });
    const Hole insert_other = r20() ? Hole([](tx_gradient_library& l) { l.insert_knot13 = nullptr; })
                                    : Hole([](tx_gradient_library& l) { l.insert_knot20 = nullptr; });
    const struct {
        const char* name;
        Hole hole;  // null: the host has no gradient library at all
        bool usable;
    } cases[] = {
        {"no gradient library", nullptr, false},
        {"no knot insertion of this generation", insert_own, false},
        {"no preparation", [](tx_gradient_library& l) { l.init_render = nullptr; }, false},
        {"no release", [](tx_gradient_library& l) { l.free_render = nullptr; }, false},
        {"no sampling", [](tx_gradient_library& l) { l.calc_pixel = nullptr; }, false},
        {"no knot insertion of the other generation", insert_other, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tx_host_table t{};  // outlives the build
        shost::LoadOptions o;
        // A null hole stands for the whole library being absent, which is arranged through the
        // host's fault option.
        o.faults.no_gradient_library = c.hole == nullptr;
        auto p = load(o);
        ASSERT_TRUE(p);
        t = p->table();
        // The real lookup is captured before the table entry is replaced.
        HoledLibrary::real = t.get_library;
        HoledLibrary::hole = c.hole;
        if (c.hole)
            t.get_library = HoledLibrary::get;
        // The build is started by hand with the edited table in place of start().
        ASSERT_EQ(p->system_start_with(&t, p->path().c_str()), 1);
        ASSERT_EQ(p->message(TX_MSG_START_UP), 1);
        ASSERT_EQ(p->init(), 1);
        auto s = shader(*p);
        ASSERT_TRUE(s);
        const tx_gradient* x = s->container().get_gradient(1000);
        ASSERT_TRUE(x);
        if (c.usable) {
            EXPECT_EQ(x->knots.size(), 2u);
            EXPECT_EQ(s->init_render(kIrs), TX_INITRENDER_OK);
            p->clear_trace();
            s->free_render();
            EXPECT_EQ(calls(p->trace(), "Gradient::FreeRender").size(), 3u);
            continue;
        }
        // Like a missing library: insertions answer -1 without a host call,
        // the first preparation fails, and the release calls nothing.
        EXPECT_TRUE(calls(p->trace(), "Gradient::InsertKnot").empty()) << "insertions answer -1 without a host call";
        EXPECT_EQ(x->knots.size(), 0u);
        EXPECT_EQ(s->init_render(kIrs), TX_INITRENDER_OUTOFMEMORY);
        const Members m = read_members(*s);
        // The X pointer is set even though its preparation failed. Y is never reached.
        EXPECT_EQ(m.gradX, x);
        EXPECT_EQ(m.gradY, nullptr);
        p->clear_trace();
        s->free_render();
        EXPECT_TRUE(calls(p->trace(), "Gradient::FreeRender").empty()) << ops(p->trace());
    }
}

// A new object's pointers are null, so neither FreeRender call reaches the host.
TEST_P(Params, FreeRenderOnANewObjectCallsNothing)
{
    auto p = start();
    ASSERT_TRUE(p);
    auto s = shader(*p);
    ASSERT_TRUE(s);
    p->clear_trace();
    s->free_render();
    s->free_render();
    EXPECT_TRUE(p->trace().empty()) << ops(p->trace());
}

// ------------------------------------------------------------------ --set

class Settings : public BuildTest {};
// These cases check the host's parser, so they run on one build only.
INSTANTIATE_FOR_ONE_BUILD(Settings);

TEST_P(Settings, AreCheckedAgainstTheDescription)
{
    auto p = start();
    ASSERT_TRUE(p);
    auto s = shader(*p);
    ASSERT_TRUE(s);
    const shost::Description& d = p->context().descriptions.at("tintaxis");
    tx_container& bc = s->container();
    std::string error;
    // These settings cover a symbolic enum value, "off", nan, a hex float, a knot with an explicit
    // third field (brightness), a knot whose last field is interpolation, and an empty gradient,
    // which gives no knots.
    const char* good[] = {"TINTAXIS_SCALE=1,2,0.5", "TINTAXIS_MODE=TINTAXIS_MODE_ADD", "TINTAXIS_SPACE=1",
                          "TINTAXIS_TILE=off", "TINTAXIS_TURB_STRENGTH=nan", "TINTAXIS_OFFSET=-inf,0x1p-3,1e300",
                          "TINTAXIS_GRADIENT_X=0:1,0,0;0.5:0,1,0:2;1:0,0,1:1:0.25:1", "TINTAXIS_GRADIENT_Y="};
    for (const char* g : good)
        EXPECT_TRUE(shost::apply_setting(d, bc, g, error)) << g << ": " << error;
    EXPECT_EQ(bc.get_long(1012, 0), 1);
    // TINTAXIS_TILE=off stores false under 1005.
    EXPECT_FALSE(bc.get_bool(1005, true));
    EXPECT_TRUE(std::isnan(bc.get_real(1006, 0)));
    EXPECT_EQ(bc.get_vector(1003, {}).y, 2.0);
    ASSERT_EQ(bc.get_gradient(1000)->knots.size(), 3u);
    EXPECT_EQ(bc.get_gradient(1000)->knots[1].brightness, 2.0);
    EXPECT_EQ(bc.get_gradient(1000)->knots[2].interpolation, 1);
    EXPECT_EQ(bc.get_gradient(1001)->knots.size(), 0u);

    const struct {
        const char* setting;
        const char* says;
    } bad[] = {
        {"TINTAXIS_NOPE=1", "unknown parameter 'TINTAXIS_NOPE'"},
        {"TINTAXIS_SCALE=1,2", "bad value '1,2' for TINTAXIS_SCALE (vector)"},
        {"TINTAXIS_MODE=TINTAXIS_MODE_DIVIDE", "bad value 'TINTAXIS_MODE_DIVIDE' for TINTAXIS_MODE (long)"},
        {"TINTAXIS_MODE=1.5", "for TINTAXIS_MODE (long)"},
        {"TINTAXIS_MODE=99999999999", "for TINTAXIS_MODE (long)"},
        {"TINTAXIS_TILE=maybe", "for TINTAXIS_TILE (bool)"},
        {"TINTAXIS_TURB_OCTAVES=5x", "bad value '5x' for TINTAXIS_TURB_OCTAVES (real)"},
        {"TINTAXIS_GRADIENT_Z=0:1,1", "for TINTAXIS_GRADIENT_Z (gradient)"},
        {"TINTAXIS_GRADIENT_Z=0:1,1,1:1:0.5:2:9", "knot 1"},
        {"TINTAXIS_SCALE", "expected NAME=VALUE"},
    };
    for (const auto& b : bad) {
        error.clear();
        // A rejected setting must leave the container's size unchanged.
        const size_t before = bc.values.size();
        EXPECT_FALSE(shost::apply_setting(d, bc, b.setting, error)) << b.setting;
        EXPECT_NE(error.find(b.says), std::string::npos) << error;
        EXPECT_EQ(bc.values.size(), before);
    }
}
