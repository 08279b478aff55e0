// Tests of the stand-in host's colour-gradient evaluation.
#include "gradient_eval.h"

#include "plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace {

using shost::Knot;
using shost::PreparedGradient;

constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
constexpr double k_inf = std::numeric_limits<double>::infinity();

constexpr tx_vector k_red{1.0, 0.0, 0.0};
constexpr tx_vector k_green{0.0, 1.0, 0.0};
constexpr tx_vector k_blue{0.0, 0.0, 1.0};
constexpr tx_vector k_white{1.0, 1.0, 1.0};
constexpr tx_vector k_black{0.0, 0.0, 0.0};

Knot knot(tx_vector col, double pos, int32_t interpolation = shost::k_interp_linear, double bias = 0.5,
          double brightness = 1.0, int32_t index = 0) {
    return Knot{col, brightness, pos, bias, index, interpolation};
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_colour(const tx_vector& got, const tx_vector& want, const char* what) {
    EXPECT_TRUE(same_bits(got.x, want.x) && same_bits(got.y, want.y) && same_bits(got.z, want.z))
        << what << ": got (" << got.x << ", " << got.y << ", " << got.z << "), want (" << want.x << ", " << want.y
        << ", " << want.z << ")";
}

// Black-to-white ramp over [0, 1] whose sample equals the blend weight.
PreparedGradient ramp(int32_t interpolation, double bias) {
    return PreparedGradient::prepare({knot(k_black, 0.0, interpolation, bias), knot(k_white, 1.0)});
}

TEST(GradientEval, NoKnotsIsBlackOneKnotIsEverywhere) {
    const PreparedGradient none = PreparedGradient::prepare({});
    const PreparedGradient one = PreparedGradient::prepare({knot({0.2, 0.4, 0.8}, 0.3, 1, 0.5, 0.5)});
    for (double pos : {-1.0, 0.0, 0.3, 0.7, 2.0, k_nan, k_inf, -k_inf}) {
        expect_colour(none.sample(pos), k_black, "no knots");
        expect_colour(PreparedGradient().sample(pos), k_black, "default-constructed");
        expect_colour(one.sample(pos), {0.1, 0.2, 0.4}, "one knot");
    }
}

TEST(GradientEval, EndsAndNaNPosition) {
    const PreparedGradient g = PreparedGradient::prepare(
        {knot(k_red, 0.2), knot(k_green, 0.5), knot(k_blue, 0.8)});
    struct Case {
        double pos;
        tx_vector want;
    };
    const Case cases[] = {
        {-k_inf, k_red}, {-5.0, k_red}, {0.2, k_red}, {k_nan, k_red}, {-k_nan, k_red},
        {0.5, k_green},  {0.8, k_blue}, {3.0, k_blue}, {k_inf, k_blue},
    };
    for (const Case& c : cases) expect_colour(g.sample(c.pos), c.want, "end");
}

TEST(GradientEval, KnotsAreOrderedByPositionStably) {
    // Input out of order; the two knots at 0.5 keep their input order, so the
    // later one (blue) starts the blend to 1.0.  The two at 0.0 are the first
    // position: the first of them (white) is the colour at and below it.
    const PreparedGradient g = PreparedGradient::prepare({
        knot(k_white, 1.0), knot(k_red, 0.5), knot(k_blue, 0.5), knot(k_white, 0.0, 1, 0.5, 1.0, 7),
        knot(k_green, 0.0), knot(k_black, k_nan),  // NaN position counts as 0, after the others at 0
    });
    expect_colour(g.sample(0.0), k_white, "first knot at 0");
    expect_colour(g.sample(0.25), {0.5, 0.0, 0.0}, "black -> red");
    expect_colour(g.sample(0.5), k_blue, "last of the knots at 0.5");
    expect_colour(g.sample(0.75), {0.5, 0.5, 1.0}, "blue -> white");
    expect_colour(g.sample(1.0), k_white, "last knot");
}

// Many knots at one position (enough to take a sort past its small-range
// path) still keep their input order.
TEST(GradientEval, ManyEqualPositionsKeepInputOrder) {
    std::vector<Knot> knots;
    for (int i = 0; i < 40; ++i) {
        knots.push_back(knot({i / 64.0, 0.0, 0.0}, 0.5));
        knots.push_back(knot(k_blue, i % 2 ? 0.0 : 1.0));  // ends, to interleave other positions
    }
    const PreparedGradient g = PreparedGradient::prepare(knots);
    expect_colour(g.sample(0.25), {0.0, 0.0, 0.5}, "blend from 0 into the first knot at 0.5");
    expect_colour(g.sample(0.5), {39 / 64.0, 0.0, 0.0}, "last knot at 0.5");
}

TEST(GradientEval, BrightnessScalesTheColour) {
    const PreparedGradient g = PreparedGradient::prepare(
        {knot({0.5, 1.0, 0.25}, 0.0, 1, 0.5, 2.0), knot({1.0, 0.5, 0.0}, 1.0, 1, 0.5, 0.0)});
    expect_colour(g.sample(0.0), {1.0, 2.0, 0.5}, "bright start");
    expect_colour(g.sample(0.5), {0.5, 1.0, 0.25}, "midway");
    expect_colour(g.sample(1.0), k_black, "zero brightness end");
}

// The left knot's mode decides each blend; colours mix per component.
TEST(GradientEval, InterpolationModes) {
    struct Case {
        int32_t interpolation;
        double f, want;
    };
    const Case cases[] = {
        {0, 0.25, 0.0},  {0, 0.999, 0.0},    {1, 0.25, 0.25},  {1, 0.75, 0.75},   {2, 0.25, 0.15625},
        {2, 0.5, 0.5},   {2, 0.75, 0.84375}, {7, 0.25, 0.15625}, {-1, 0.25, 0.15625},
    };
    for (const Case& c : cases) {
        const double w = ramp(c.interpolation, 0.5).sample(c.f).x;
        EXPECT_EQ(w, c.want) << "mode " << c.interpolation << " at " << c.f;
    }
    const PreparedGradient mixed = PreparedGradient::prepare(
        {knot({1.0, 0.0, 0.5}, 0.0, 0), knot({0.0, 1.0, 0.5}, 1.0, 1), knot({1.0, 1.0, 1.0}, 2.0)});
    expect_colour(mixed.sample(0.5), {1.0, 0.0, 0.5}, "step segment");
    expect_colour(mixed.sample(1.25), {0.25, 1.0, 0.625}, "linear segment");
}

// Bias 0.5 returns the local parameter unchanged, to the last bit.
TEST(GradientEval, HalfBiasIsIdentity) {
    const PreparedGradient g = ramp(shost::k_interp_linear, 0.5);
    const PreparedGradient nan_bias = ramp(shost::k_interp_linear, k_nan);
    const double fs[] = {std::numeric_limits<double>::denorm_min(), 1e-310, 1e-17, 0.1, 0.3,
                         0.49999999999999994, 0.5, 0.5000000000000001, 0.7, 0.9, 0.9999999999999999};
    for (double f : fs) {
        EXPECT_TRUE(same_bits(g.sample(f).x, f)) << std::hexfloat << f << " -> " << g.sample(f).x;
        EXPECT_TRUE(same_bits(nan_bias.sample(f).x, f)) << "NaN bias at " << f;
    }
}

// Bias puts the blend's midpoint at f == bias, linearly on each side.
TEST(GradientEval, BiasMovesTheMidpoint) {
    struct Case {
        double bias, f, want;
    };
    const Case cases[] = {
        {0.25, 0.25, 0.5},   {0.25, 0.125, 0.25}, {0.25, 0.625, 0.75}, {0.8, 0.8, 0.5},
        {0.8, 0.4, 0.25},    {0.0, 0.01, 0.5},    {-3.0, 0.01, 0.5},   {1.0, 0.99, 0.5},
        {k_inf, 0.99, 0.5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ramp(shost::k_interp_linear, c.bias).sample(c.f).x, c.want)
            << "bias " << c.bias << " at " << c.f;
    // Smooth blends reach 0.5 at the moved midpoint too.
    EXPECT_EQ(ramp(shost::k_interp_smooth, 0.25).sample(0.25).x, 0.5);

    // Each blend takes the bias of its left knot.
    const PreparedGradient g = PreparedGradient::prepare(
        {knot(k_black, 0.0, 1, 0.25), knot(k_white, 1.0, 1, 0.75), knot(k_black, 2.0, 1, 0.1)});
    EXPECT_DOUBLE_EQ(g.sample(0.25).x, 0.5);
    EXPECT_DOUBLE_EQ(g.sample(1.75).x, 0.5);
}

TEST(GradientEval, InfiniteKnotPositionsStayDefined) {
    const PreparedGradient g = PreparedGradient::prepare(
        {knot(k_red, -k_inf), knot(k_green, 0.0), knot(k_blue, k_inf)});
    expect_colour(g.sample(-1e300), k_red, "left of 0 towards -inf");
    expect_colour(g.sample(0.0), k_green, "middle knot");
    expect_colour(g.sample(1e300), k_green, "right of 0 towards +inf");
    expect_colour(g.sample(k_inf), k_blue, "+inf");
}

// The colour by the documented steps, with the division written out: the
// gradient may take other routes to it (a reciprocal where that is exact, no
// search for two knots) but must give the same bits.
tx_vector by_formula(const Knot& a, const Knot& b, double pos) {
    double f = (pos - a.pos) / (b.pos - a.pos);
    if (!(f > 0.0)) f = 0.0;
    if (f > 1.0) f = 1.0;
    if (f < a.bias) f = (f / a.bias) * 0.5;
    else f = 0.5 + ((f - a.bias) / (1.0 - a.bias)) * 0.5;
    const double w = a.interpolation == 0 ? 0.0 : a.interpolation == 1 ? f : (f * f) * (3.0 - 2.0 * f);
    auto mix = [w](double ca, double cb) { return ca + (cb - ca) * w; };
    return {mix(a.col.x * a.brightness, b.col.x * b.brightness), mix(a.col.y * a.brightness, b.col.y * b.brightness),
            mix(a.col.z * a.brightness, b.col.z * b.brightness)};
}

// Spans that are powers of two (multiplied by their reciprocal), spans that
// are not (divided), huge and tiny ones, biases on both sides, positions
// spread over the blend and next to its knots.
TEST(GradientEval, EveryRouteGivesTheFormulasBits) {
    struct Case {
        double lo, hi;
    };
    const Case spans[] = {{0.0, 1.0}, {0.25, 0.5}, {-2.0, 2.0}, {0.0, 0x1p-1000}, {0.0, 0x1p1000},
                          {0.0, 0.6}, {0.1, 0.7}, {-3.0, 1e-300}, {0.0, 1e308}};
    const tx_vector ca{0.9, 0.2, -0.4}, cb{0.1, 0.8, 0.3};
    for (const Case& c : spans)
        for (double bias : {0.5, 0.2, 0.85})
            for (int32_t mode : {0, 1, 2}) {
                const Knot a = knot(ca, c.lo, mode, bias, 1.5), b = knot(cb, c.hi, mode, 0.5, 0.75);
                const PreparedGradient g = PreparedGradient::prepare({a, b});
                for (int i = 1; i < 64; ++i) {
                    const double pos = c.lo + (c.hi - c.lo) * (i / 64.0 + 1e-9 * (i % 3));
                    if (!(pos > c.lo && pos < c.hi)) continue;
                    expect_colour(g.sample(pos), by_formula(a, b, pos), "two knots");
                }
                expect_colour(g.sample(std::nextafter(c.hi, c.lo)), by_formula(a, b, std::nextafter(c.hi, c.lo)),
                              "just below the right knot");
            }
}

// -0 at an inner knot at +0 is that knot with f = +0: a colour component of
// -0 (black at negative brightness) plus (b - a) * +0 gives +0.
TEST(GradientEval, NegativeZeroAtAnInnerKnot) {
    const PreparedGradient g = PreparedGradient::prepare(
        {knot(k_white, -1.0), knot(k_black, 0.0, shost::k_interp_linear, 0.5, -1.0), knot(k_white, 1.0)});
    expect_colour(g.sample(-0.0), {0.0, 0.0, 0.0}, "-0");
    expect_colour(g.sample(0.0), {0.0, 0.0, 0.0}, "+0");
}

TEST(GradientEval, SameColoursFromManyThreads) {
    const PreparedGradient g = PreparedGradient::prepare(
        {knot(k_red, 0.0, 2, 0.3), knot(k_green, 0.4, 1, 0.6), knot(k_blue, 1.0)});
    std::vector<tx_vector> expected;
    for (int i = 0; i <= 1000; ++i) expected.push_back(g.sample(i * 0.001));
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int th = 0; th < 8; ++th)
        threads.emplace_back([&, th] {
            for (int round = 0; round < 20; ++round)
                for (int i = 0; i <= 1000; ++i) {
                    const tx_vector c = g.sample(i * 0.001);
                    if (!same_bits(c.x, expected[i].x) || !same_bits(c.y, expected[i].y) ||
                        !same_bits(c.z, expected[i].z))
                        ++mismatches[th];
                }
        });
    for (std::thread& t : threads) t.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

// The library's calc_pixel entry has a plain route (the sampler inlined) and
// a rare one (traced, null or unprepared gradient): both give the sampler's
// bits, a traced call is recorded with its position, and a gradient without
// a preparation samples black.
TEST(GradientEval, TheLibraryEntryOnBothRoutes) {
    shost::Context c;
    tx_host_context* ctx = reinterpret_cast<tx_host_context*>(&c);
    tx_gradient g;
    g.knots = {knot(k_red, 0.0, 2, 0.3), knot(k_green, 0.4, 1, 0.6), knot(k_blue, 1.0)};
    g.prepared = PreparedGradient::prepare(g.knots);
    tx_gradient unprepared;
    unprepared.knots = g.knots;
    const double positions[] = {-0.5, 0.0, 0.2, 0.4, 0.77, 1.0, 3.0, k_nan};
    for (bool tracing : {false, true}) {
        c.tracing = tracing;
        c.trace.clear();
        for (double pos : positions) {
            tx_vector out{9.0, 9.0, 9.0};
            shost::gradient_calc_pixel(ctx, &g, pos, &out);
            expect_colour(out, g.prepared->sample(pos), tracing ? "traced" : "plain");
            out = tx_vector{9.0, 9.0, 9.0};
            shost::gradient_calc_pixel(ctx, &unprepared, pos, &out);
            expect_colour(out, k_black, "unprepared");
            out = tx_vector{9.0, 9.0, 9.0};
            shost::gradient_calc_pixel(ctx, nullptr, pos, &out);
            expect_colour(out, k_black, "null gradient");
            shost::gradient_calc_pixel(ctx, &g, pos, nullptr);
        }
        ASSERT_EQ(c.trace.size(), tracing ? 4 * std::size(positions) : 0u);
        for (std::size_t i = 0; i < c.trace.size(); ++i) {
            EXPECT_EQ(c.trace[i].op, "Gradient::CalcGradientPixel");
            ASSERT_EQ(c.trace[i].reals.size(), 1u);
            EXPECT_TRUE(same_bits(c.trace[i].reals[0], positions[i / 4]) ||
                        (std::isnan(c.trace[i].reals[0]) && std::isnan(positions[i / 4])));
        }
    }
}

}  // namespace
