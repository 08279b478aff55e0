// A render allocates nothing per sample: the host's allocation ledger and
// its sets of live gradients, variants, strings and resources read the same
// after one sample as after a million.  The ledger sees only what a build
// asks of the host; a build's own heap use is outside it.
#include "support.h"

#include <algorithm>
#include <thread>

#include "render.h"
#include "session.h"

namespace shost {
// How GoogleTest shows a ledger in a failure.
void PrintTo(const Ledger& l, std::ostream* out)
{
    *out << "{allocs " << l.allocs << ", frees " << l.frees << ", " << l.live_text() << "}";
}
}  // namespace shost

namespace {

using shost::Ledger;

struct Case {
    const char* name;
    std::vector<std::string> settings;
};

// Each path through Output once: plain, both turbulence blends (2 octaves
// keep the million samples quick under emulation), world space, every mode
// and the transformed point as the colour.
const std::vector<Case> kCases = {
    {"defaults", {}},
    {"turbulence displace, add", {"TINTAXIS_TURB_STRENGTH=0.5", "TINTAXIS_TURB_OCTAVES=2", "TINTAXIS_MODE=1"}},
    {"turbulence blend, world space, average",
     {"TINTAXIS_TURB_STRENGTH=0.5", "TINTAXIS_TURB_OCTAVES=2", "TINTAXIS_TURB_BLEND=true",
      "TINTAXIS_SPACE=TINTAXIS_SPACE_WORLD", "TINTAXIS_MODE=2"}},
    {"no tiling, unknown mode", {"TINTAXIS_TILE=false", "TINTAXIS_MODE=7"}},
};

class AllocationTest : public txtest::BuildTest {
protected:
    // A started build with a shader carrying the case's settings; the trace
    // is off so that a million samples do not fill it.
    bool open(const Case& c, shost::Session& session)
    {
        shost::LoadOptions options;
        options.trace = false;
        std::string error;
        const bool ok = shost::open_session(GetParam(), options, c.settings, session, error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
};

TEST_P(AllocationTest, OutputAllocatesNothingPerSample)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        shost::Session session;
        if (!open(c, session))
            return;
        shost::Plugin* p = session.plugin.get();
        shost::Shader* s = session.shader.get();
        const int threads = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
        const tx_init_render irs{sizeof(tx_init_render), threads, 0.5, 1000, 1000};
        ASSERT_EQ(s->init_render(irs), TX_INITRENDER_OK);
        tx_volume_data vd{{0.25, -0.5, 0.75}, {0, 0, 1}};
        tx_channel_data cd{};
        cd.vd = &vd;
        cd.t = 0.5;
        cd.p = tx_vector{0.1, 0.2, 0.3};
        s->output(cd);
        const Ledger after_one = shost::ledger_of(p->context());
        // The rest of a million points over [-2, 2) on each axis, so that
        // every branch of the tiling and of the gradients is taken; spread
        // over every core, as a render spreads them.
        constexpr int kSamples = 1000000;
        std::vector<std::thread> pool;
        for (int k = 0; k < threads; ++k)
            pool.emplace_back([s, k, threads] {
                tx_volume_data vd{};
                tx_channel_data cd{};
                cd.vd = &vd;
                for (int i = 1 + k; i < kSamples; i += threads) {
                    const double f = static_cast<double>(i) / kSamples;
                    cd.p = tx_vector{4.0 * f - 2.0, 2.0 - 3.0 * f, 1.5 * f - 0.75};
                    vd.p = tx_vector{cd.p.z, cd.p.x, cd.p.y};
                    cd.t = f;
                    s->output(cd);
                }
            });
        for (std::thread& t : pool)
            t.join();
        EXPECT_EQ(shost::ledger_of(p->context()), after_one);
        s->free_render();
    }
}

TEST_P(AllocationTest, RenderPassCostsTheSameForOneSampleAsForAMillion)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        shost::Session session;
        if (!open(c, session))
            return;
        shost::Plugin* p = session.plugin.get();
        shost::Shader* s = session.shader.get();
        shost::Context& ctx = p->context();
        std::string error;
        shost::Image image;
        const Ledger before = shost::ledger_of(ctx);

        shost::RenderSettings one;
        one.width = 1;
        one.height = 1;
        one.threads = 1;
        ASSERT_TRUE(shost::render(*s, one, image, error)) << error;
        const Ledger after_one = shost::ledger_of(ctx);

        shost::RenderSettings million;  // on every core
        million.width = 1000;
        million.height = 1000;
        million.object = shost::RenderObject::Sphere;
        million.time = 0.75;
        ASSERT_TRUE(shost::render(*s, million, image, error)) << error;
        const Ledger after_million = shost::ledger_of(ctx);

        // A pass may take and return blocks in InitRender and FreeRender,
        // but the same number each time and none left over.
        EXPECT_EQ(after_one.allocs - before.allocs, after_million.allocs - after_one.allocs);
        EXPECT_EQ(after_one.frees - before.frees, after_million.frees - after_one.frees);
        Ledger settled = after_million;
        settled.allocs = before.allocs;
        settled.frees = before.frees;
        EXPECT_EQ(settled, before) << "live objects changed across render passes";
    }
}

INSTANTIATE_FOR_BUILDS(AllocationTest);

}  // namespace
