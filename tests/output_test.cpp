// The colour of each sample, through the loaded builds: the positions the
// gradients see, the noise calls, and the combined colour, bit for bit.
#include <cmath>
#include <limits>

#include "noise.h"
#include "params.h"
#include "render.h"
#include "session.h"
#include "support.h"

using namespace txtest;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// InitRender record for the samples; its first field carries the size of the record itself.
const tx_init_render kIrs{sizeof(tx_init_render), 1, 0.0, 1, 1};

// Result of one sampled output call, taken from the plugin's trace.
struct Sampled {
    tx_vector colour;
    std::vector<double> positions;           // what the X, Y and Z gradients were asked
    std::vector<shost::TraceCall> noise;     // the Turbulence calls
    // The whole trace of that call; positions and noise are filtered from it.
    std::vector<shost::TraceCall> all;
};

// Each test gets a fresh plugin and shader for the build under test.
class Output : public BuildTest {
protected:
    void SetUp() override
    {
        plugin = start();
        ASSERT_TRUE(plugin);
        sh = shader(*plugin);
        ASSERT_TRUE(sh);
    }
    // Applies one NAME=value setting through the shader's tintaxis description; if it fails, the
    // error text is reported as a fatal failure and set returns.
    void set(const std::string& setting)
    {
        std::string error;
        ASSERT_TRUE(shost::apply_setting(plugin->context().descriptions.at("tintaxis"), sh->container(), setting,
                                         error))
            << error;
    }
    // Brackets one output call with InitRender and FreeRender so each sample starts a new pass.
    // The trace is cleared just before output, so it holds that call's operations only.
    Sampled sample(tx_vector p, const tx_volume_data* vd = nullptr, double t = 0.0)
    {
        Sampled out{};
        // EXPECT rather than ASSERT, so FreeRender still runs when InitRender fails.
        EXPECT_EQ(sh->init_render(kIrs), TX_INITRENDER_OK);
        tx_channel_data cd{};
        cd.p = p;
        cd.t = t;
        cd.vd = vd;
        plugin->clear_trace();
        out.colour = sh->output(cd);
        out.all = plugin->trace();
        sh->free_render();
        // The first real argument of each CalcGradientPixel call, in call order; one call is
        // expected for each of X, Y and Z.
        for (const auto& c : calls(out.all, "Gradient::CalcGradientPixel"))
            out.positions.push_back(c.reals.at(0));
        out.noise = calls(out.all, "Turbulence");
        return out;
    }
    std::unique_ptr<shost::Plugin> plugin;
    std::unique_ptr<shost::Shader> sh;
};
INSTANTIATE_FOR_BUILDS(Output);

}  // namespace

// With tiling on, the X gradient must see |fmod(x, 1)|: integers give 0, -0.25 and -1.25 both give
// 0.25, and -3.7 gives about 0.7. A NaN or infinite input must give NaN.
TEST_P(Output, TheFoldAtItsEdges)
{
    const struct {
        double in, out;
    } cases[] = {{1.0, 0.0},   {1.25, 0.25}, {0.75, 0.75}, {0.0, 0.0},   {-0.25, 0.25}, {-0.75, 0.75},
                 {-1.0, 0.0},  {-1.25, 0.25}, {kNaN, kNaN}, {kInf, kNaN}, {-kInf, kNaN},  {-3.7, std::fabs(std::fmod(-3.7, 1.0))}};
    for (const auto& c : cases) {
        const Sampled s = sample({c.in, 0.5, 0.5});
        ASSERT_EQ(s.positions.size(), 3u);
        if (std::isnan(c.out))
            EXPECT_TRUE(std::isnan(s.positions[0])) << c.in;
        else
            EXPECT_SAME_DOUBLE(s.positions[0], c.out);
    }
    set("TINTAXIS_TILE=false");
    EXPECT_SAME_DOUBLE(sample({-3.7, 0, 0}).positions.at(0), -3.7) << "no fold without tiling";
}

// With tiling off, space 1 with a volume record must take the record's first vector (x = 7). Space
// 1 without a record, and spaces 0, 2 and -1, must keep the sample point (x = 1).
TEST_P(Output, ThePointComesFromTheChosenSpace)
{
    set("TINTAXIS_TILE=false");
    const tx_volume_data vd{{7.0, 8.0, 9.0}, {0, 0, 1}};
    const struct {
        const char* space;
        bool with_vd;
        double x;
    } cases[] = {{"0", true, 1.0}, {"1", true, 7.0}, {"1", false, 1.0}, {"2", true, 1.0}, {"-1", true, 1.0}};
    for (const auto& c : cases) {
        set(std::string("TINTAXIS_SPACE=") + c.space);
        EXPECT_EQ(sample({1.0, 2.0, 3.0}, c.with_vd ? &vd : nullptr).positions.at(0), c.x)
            << "space " << c.space << (c.with_vd ? " with" : " without") << " a volume record";
    }
}

// Each axis is divided by its scale, and a zero of either sign counts as 1, so (3, 4, 5) over (0,
// 2, -0) gives (3, 2, 5).
TEST_P(Output, ScaleCountsZeroAsOne)
{
    set("TINTAXIS_TILE=false");
    set("TINTAXIS_SCALE=0,2,-0");
    const Sampled s = sample({3, 4, 5});
    EXPECT_EQ(s.positions, (std::vector<double>{3, 2, 5}));

    set("TINTAXIS_SCALE=nan,1,1");
    set("TINTAXIS_OFFSET=0.5,0.25,0");
    const Sampled n = sample({3, 4, 5});
    EXPECT_TRUE(std::isnan(n.positions.at(0)));
    EXPECT_EQ(n.positions.at(1), 4.25) << "offset follows the division";
}

// A strength of zero, -0, a negative value or NaN must skip turbulence entirely. The inputs
// already lie in [0, 1), so tiling passes them through unchanged.
TEST_P(Output, TurbulenceRunsOnlyForAPositiveStrength)
{
    for (const char* strength : {"0", "-1", "nan", "-0"}) {
        set(std::string("TINTAXIS_TURB_STRENGTH=") + strength);
        const Sampled s = sample({0.25, 0.5, 0.75});
        EXPECT_TRUE(s.noise.empty()) << strength;
        EXPECT_EQ(s.positions, (std::vector<double>{0.25, 0.5, 0.75})) << strength;
    }
}

TEST_P(Output, TurbulenceCallsAndResultsAreExact)
{
    set("TINTAXIS_TILE=false");
    set("TINTAXIS_TURB_OCTAVES=3.5");
    set("TINTAXIS_TURB_FREQUENCY=0.7");
    set("TINTAXIS_TURB_SPEED=7");
    set("TINTAXIS_OFFSET=0.1,0.2,0.3");
    const double strength = 0.37, t = 1.5;
    set("TINTAXIS_TURB_STRENGTH=0.37");
    const tx_vector in{1.3, -2.6, 0.45};
    // The expected arguments are rebuilt here: the offset is added first, each of the three points
    // is shifted by fixed per-axis amounts and then scaled by 5 times the frequency.
    const tx_vector p{in.x + 0.1, in.y + 0.2, in.z + 0.3};
    const double s = 5.0 * 0.7;
    const double time = (t * 7.0) * 0.3;
    // (1.5 * 7) * 0.3 must have the same bits as the literal 3.15, which shows the grouping of the
    // time product matters.
    EXPECT_EQ(bits(time), bits(3.15)) << "the noise time is grouped (t x speed) x 0.3";
    const tx_vector points[3] = {{(p.x + 2.32) * s, (p.y + 1.88) * s, (p.z + 4.51) * s},
                                 {(p.x + 0.34) * s, (p.y + 13.0) * s, (p.z + 2.43) * s},
                                 {p.x * s, p.y * s, p.z * s}};
    double noise[3];
    for (int i = 0; i < 3; ++i)
        noise[i] = shost::turbulence(points[i], time, 3.5, true);
    // The results are used in reverse call order: X takes the noise of the unshifted third point,
    // and Z takes the first.
    const double res[3] = {noise[2], noise[1], noise[0]};
    const double pc[3] = {p.x, p.y, p.z};

    for (bool blend : {false, true}) {
        SCOPED_TRACE(blend ? "blend" : "displace");
        set(blend ? "TINTAXIS_TURB_BLEND=true" : "TINTAXIS_TURB_BLEND=false");
        const Sampled got = sample(in, nullptr, t);
        ASSERT_EQ(got.noise.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const auto& r = got.noise[i].reals;
            EXPECT_SAME_DOUBLE(r.at(0), points[i].x);
            EXPECT_SAME_DOUBLE(r.at(1), points[i].y);
            EXPECT_SAME_DOUBLE(r.at(2), points[i].z);
            EXPECT_SAME_DOUBLE(r.at(3), time);
            EXPECT_SAME_DOUBLE(r.at(4), 3.5);
            EXPECT_EQ(got.noise[i].ints.at(0), 1) << "absolute flag";
        }
        ASSERT_EQ(got.positions.size(), 3u);
        for (int c = 0; c < 3; ++c) {
            // Displacement adds (noise - 0.5) * strength; blending moves strength of the way
            // towards the noise. For p = 1.4 and noise 0.6, displace gives 1.437 and blend gives
            // 1.104.
            const double want = blend ? pc[c] + strength * (res[c] - pc[c]) : pc[c] + (res[c] - 0.5) * strength;
            EXPECT_SAME_DOUBLE(got.positions[c], want);
        }
    }
    // Blend at full strength from the origin lands on the noise values themselves.
    set("TINTAXIS_TURB_STRENGTH=1");
    set("TINTAXIS_OFFSET=0,0,0");
    set("TINTAXIS_TURB_FREQUENCY=0");
    set("TINTAXIS_TURB_BLEND=true");
    // At frequency 0 every point scales to zero. A full-strength blend from the origin gives 0 + 1
    // * (z - 0) = z on each axis.
    const Sampled o = sample({0, 0, 0}, nullptr, t);
    const double z = shost::turbulence({0, 0, 0}, time, 3.5, true);
    for (const auto& n : o.noise)
        EXPECT_EQ(bits(n.reals[0]) | bits(n.reals[1]) | bits(n.reals[2]), 0u) << "frequency 0 gives zero points";
    EXPECT_EQ(o.positions, (std::vector<double>{z, z, z}));
}

TEST_P(Output, ModesCombineTheThreeColours)
{
    // Each gradient gets a single key at 0, and the test expects that colour at the sample point.
    auto colours = [&](const char* x, const char* y, const char* z) {
        set(std::string("TINTAXIS_GRADIENT_X=0:") + x);
        set(std::string("TINTAXIS_GRADIENT_Y=0:") + y);
        set(std::string("TINTAXIS_GRADIENT_Z=0:") + z);
    };
    // The average multiplies the sum by this constant rather than dividing by 3, so three whites
    // give 0.999999.
    const double f = 0.333333;
    const struct {
        const char* mode;
        const char *x, *y, *z;
        tx_vector want;
    } cases[] = {
        {"TINTAXIS_MODE_MULTIPLY", "0.5,2,3", "0.25,0.5,0", "3,1,0.1", {(0.5 * 0.25) * 3, (2 * 0.5) * 1, 0.0}},
        {"TINTAXIS_MODE_MULTIPLY", "1,1,1", "0,0,0", "1,1,1", {0, 0, 0}},
        {"TINTAXIS_MODE_ADD", "1,1,1", "1,1,1", "1,1,1", {3, 3, 3}},
        {"TINTAXIS_MODE_ADD", "0.1,0,5", "0.2,0,-1", "0.3,0,2", {(0.1 + 0.2) + 0.3, 0, 6}},
        {"TINTAXIS_MODE_AVERAGE", "1,1,1", "1,1,1", "1,1,1", {3 * f, 3 * f, 3 * f}},
        {"TINTAXIS_MODE_AVERAGE", "1,1,1", "1,1,1", "0,0,0", {2 * f, 2 * f, 2 * f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.x + " " + c.y + " " + c.z);
        set(std::string("TINTAXIS_MODE=") + c.mode);
        colours(c.x, c.y, c.z);
        const tx_vector got = sample({0.2, 0.4, 0.6}).colour;
        EXPECT_SAME_DOUBLE(got.x, c.want.x);
        EXPECT_SAME_DOUBLE(got.y, c.want.y);
        EXPECT_SAME_DOUBLE(got.z, c.want.z);
    }
    EXPECT_NE(bits(3 * f), bits(1.0)) << "three whites average to just below 1";
}

TEST_P(Output, AnyOtherModeReturnsThePoint)
{
    // Any mode outside the three must return the folded point: 1.25 gives 0.25, -0.25 gives 0.25,
    // and 2.0 gives +0.0 exactly.
    for (const char* mode : {"3", "-1", "2147483647"}) {
        set(std::string("TINTAXIS_MODE=") + mode);
        const Sampled s = sample({1.25, -0.25, 2.0});
        EXPECT_EQ(s.colour.x, 0.25) << mode;
        EXPECT_EQ(s.colour.y, 0.25) << mode;
        EXPECT_EQ(bits(s.colour.z), 0u) << mode;
        EXPECT_EQ(s.positions.size(), 3u) << "the gradients are still sampled";
    }
}

TEST_P(Output, TheDefaultsMultiplyTheRamps)
{
    // White to black, smooth: 0.25 -> 1 - smoothstep(0.25) = 0.84375; z = 1
    // folds to 0, which is white.
    const tx_vector c = sample({0.25, 0.0, 1.0}).colour;
    EXPECT_EQ(c.x, 0.84375);
    const tx_vector d = sample({0.25, 0.5, 0.0}).colour;
    // Y at 0.5 gives 1 - smoothstep(0.5) = 0.5, and Z at 0 folds to white, so the product is
    // 0.84375 * 0.5 * 1.
    EXPECT_EQ(d.y, 0.84375 * 0.5 * 1.0);
}

// Output is black and traces nothing in three cases: before any InitRender, after a completed pass
// has been freed, and after an InitRender that failed.
TEST_P(Output, OutsideARenderASampleIsBlackAndCallsNothing)
{
    tx_channel_data cd{};
    cd.p = {0.1, 0.2, 0.3};
    plugin->clear_trace();
    tx_vector c = sh->output(cd);
    EXPECT_EQ(bits(c.x) | bits(c.y) | bits(c.z), 0u);
    EXPECT_TRUE(plugin->trace().empty()) << ops(plugin->trace());
    // After a ready pass and its FreeRender.
    ASSERT_EQ(sh->init_render(kIrs), TX_INITRENDER_OK);
    sh->free_render();
    plugin->clear_trace();
    c = sh->output(cd);
    EXPECT_EQ(bits(c.x) | bits(c.y) | bits(c.z), 0u);
    EXPECT_TRUE(plugin->trace().empty()) << ops(plugin->trace());
    // After an InitRender that stopped at a missing gradient.
    sh->container().values.erase(1002);
    EXPECT_EQ(sh->init_render(kIrs), TX_INITRENDER_OUTOFMEMORY);
    plugin->clear_trace();
    c = sh->output(cd);
    EXPECT_EQ(bits(c.x) | bits(c.y) | bits(c.z), 0u);
    EXPECT_TRUE(plugin->trace().empty()) << ops(plugin->trace());
    sh->free_render();
}

// Output is given turbulence, zero scales and a z of 1e300, and must leave every byte of the
// shader object unchanged.
TEST_P(Output, OutputChangesNoMember)
{
    set("TINTAXIS_TURB_STRENGTH=0.5");
    set("TINTAXIS_SCALE=0,2,0");
    ASSERT_EQ(sh->init_render(kIrs), TX_INITRENDER_OK);
    std::vector<unsigned char> before(static_cast<const unsigned char*>(sh->object()),
                                      static_cast<const unsigned char*>(sh->object()) + sizeof(MembersR13));
    tx_channel_data cd{};
    cd.p = {0.3, -4, 1e300};
    cd.t = 2;
    sh->output(cd);
    // Compares only the bytes covered by both member layouts, the smaller of the two sizes.
    EXPECT_EQ(0, std::memcmp(before.data(), sh->object(), sizeof(MembersR20) < sizeof(MembersR13)
                                                                 ? sizeof(MembersR20)
                                                                 : sizeof(MembersR13)));
    sh->free_render();
}

// ------------------------------------------------------------------ whole images

TEST(RenderAcrossBuilds, EveryBuildRendersTheSameBytes)
{
    const std::vector<std::string> settings = {
        "TINTAXIS_TURB_STRENGTH=0.6", "TINTAXIS_SPACE=TINTAXIS_SPACE_WORLD",
        "TINTAXIS_GRADIENT_X=0:1,0.45,0.1;1:0.1,0.2,0.8", "TINTAXIS_MODE=TINTAXIS_MODE_AVERAGE"};
    std::vector<uint64_t> hashes;
    for (const std::string& build : builds()) {
        SCOPED_TRACE(build);
        std::string error;
        shost::Session session;
        ASSERT_TRUE(shost::open_session(build, {}, settings, session, error)) << error;
        shost::RenderSettings rs;
        rs.width = 64;
        rs.height = 48;
        rs.samples = 2;
        rs.object = shost::RenderObject::Sphere;
        rs.time = 0.75;
        shost::Image img;
        ASSERT_TRUE(shost::render(*session.shader, rs, img, error)) << error;
        hashes.push_back(shost::image_hash(img));
    }
    ASSERT_FALSE(hashes.empty());
    for (uint64_t h : hashes)
        EXPECT_EQ(h, hashes[0]);
}
