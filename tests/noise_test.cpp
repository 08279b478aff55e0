// Tests of the stand-in host's fractal noise.
#include "noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace {

// Undefined inputs shared by the sweeps below; quiet NaN and both infinities reach every parameter
// of the functions under test.
constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
constexpr double k_inf = std::numeric_limits<double>::infinity();

// Compares the object representation instead of using ==, so -0.0 and 0.0 count as different and a
// NaN matches a NaN with the same bits; the tests use it wherever a result must be identical to
// the bit.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Signed, normalised value behind a signed turbulence result.
double unmap(double v) { return (v - 0.5) * 2.0; }

// Sweeps coordinates past 2^52 (where a double has no fraction left), huge magnitudes, NaN and
// infinities, against times and octave counts that are negative, fractional, huge or undefined,
// with both flag values; the test fails on any result outside [0, 1].
TEST(Turbulence, StaysInUnitRangeEverywhere) {
    const double coords[] = {0.0, 0.37, -0.37, 3.9, -17.25, 255.5, 1e6 + 0.1, -1e9 - 0.7,
                             0x1p52 + 1.0, 0x1p61, -1e300, 1e308, -1e308, k_nan, k_inf, -k_inf};
    const double times[] = {0.0, 0.61, -4.3, 1e12, 1e308, k_nan, k_inf};
    const double octaves[] = {-1.0, 0.0, 0.25, 1.0, 2.5, 6.0, 16.0, 1000.0, k_nan, k_inf, -k_inf};
    for (double c : coords)
        for (double t : times)
            for (double o : octaves)
                for (bool absolute : {false, true}) {
                    // One value drives all three axes, shifted so the components differ; a NaN or
                    // infinite c stays non-finite on every axis, since 0.5 * inf + 0.21 is inf and
                    // -inf + 1.3 is -inf.
                    const tx_vector p{c, 0.5 * c + 0.21, -c + 1.3};
                    const double v = shost::turbulence(p, t, o, absolute);
                    // Written as two >= / <= tests so that a NaN result also fails, because every
                    // comparison with NaN is false.
                    ASSERT_TRUE(v >= 0.0 && v <= 1.0)
                        << "c=" << c << " t=" << t << " octaves=" << o << " abs=" << absolute << " -> " << v;
                }
}

// Any non-finite coordinate or time, and an octave count that is zero, negative, NaN or -inf, must
// give exactly the value a zero noise maps to: 0.5 signed and 0.0 absolute. A count of +inf is not
// in this list; the clamp test treats it as 16 octaves.
TEST(Turbulence, UndefinedInputsGiveNeutralValue) {
    struct Case {
        tx_vector p;
        double t, octaves;
    };
    const Case cases[] = {
        {{k_nan, 0.3, 0.4}, 0.2, 4.0}, {{0.3, k_inf, 0.4}, 0.2, 4.0}, {{0.3, 0.1, -k_inf}, 0.2, 4.0},
        {{0.3, 0.1, 0.4}, k_nan, 4.0}, {{0.3, 0.1, 0.4}, -k_inf, 4.0}, {{0.3, 0.1, 0.4}, 0.2, 0.0},
        {{0.3, 0.1, 0.4}, 0.2, -2.5},  {{0.3, 0.1, 0.4}, 0.2, k_nan},  {{0.3, 0.1, 0.4}, 0.2, -k_inf},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shost::turbulence(c.p, c.t, c.octaves, false), 0.5);
        EXPECT_EQ(shost::turbulence(c.p, c.t, c.octaves, true), 0.0);
    }
}

// Single octave: the signed result is 0.5 + 0.5*n, the absolute one |n|.
TEST(Turbulence, OneOctaveMapsTheNoise) {
    const tx_vector points[] = {{0.3, 0.7, 0.2}, {-5.55, 2.125, 9.9}, {101.3, -44.8, 0.01}};
    for (const tx_vector& p : points) {
        const double n = shost::gradient_noise4(p.x, p.y, p.z, 0.45);
        // A zero noise would map to the same 0.5 and 0.0 as the undefined-input case, so a
        // non-zero sample is required first; for n = -0.2 the expected results are 0.4 signed and
        // 0.2 absolute.
        ASSERT_NE(n, 0.0);
        EXPECT_DOUBLE_EQ(shost::turbulence(p, 0.45, 1.0, false), 0.5 + 0.5 * n);
        EXPECT_DOUBLE_EQ(shost::turbulence(p, 0.45, 1.0, true), std::fabs(n));
        // Below one octave the fraction weighs the only octave, and normalising cancels it.
        EXPECT_DOUBLE_EQ(shost::turbulence(p, 0.45, 0.3, false), 0.5 + 0.5 * n);
    }
}

// Shifting the time either way, or switching to the absolute result, must change the value at each
// point, including one whose three components are equal.
TEST(Turbulence, TimeAndAbsoluteFlagChangeTheValue) {
    const tx_vector points[] = {{0.3, 0.7, 0.2}, {-5.55, 2.125, 9.9}, {101.3, -44.8, 0.01}, {7.7, 7.7, 7.7}};
    for (const tx_vector& p : points) {
        const double base = shost::turbulence(p, 1.0, 4.0, false);
        EXPECT_NE(base, shost::turbulence(p, 1.37, 4.0, false));
        EXPECT_NE(base, shost::turbulence(p, -2.5, 4.0, false));
        EXPECT_NE(base, shost::turbulence(p, 1.0, 4.0, true));
    }
}

// Octaves 2.5 adds the third octave at half its weight: with weights 1, 1/2
// and 1/4, the sum is S2 + (S3 - S2)/2 over the total weight 1.625.
TEST(Turbulence, FractionalOctaveAddsPartOfTheNextOctave) {
    struct Case {
        double lo, frac;
    };
    // Each case pairs an integer octave count lo with the fraction added to it, so the test covers
    // counts 2.5, 1.25 and 5.75.
    const Case cases[] = {{2.0, 0.5}, {1.0, 0.25}, {5.0, 0.75}};
    const tx_vector points[] = {{0.3, 0.7, 0.2}, {-5.55, 2.125, 9.9}, {13.01, -0.4, 2.2}};
    for (const Case& c : cases)
        for (const tx_vector& p : points)
            for (bool absolute : {false, true}) {
                // Total weight of a count, with weights halving per octave. For 2.5: t = 1, then
                // 1.5 with w = 0.25 and 0.5 octaves left, giving 1.5 + 0.5 * 0.25 = 1.625.
                auto total = [](double octaves) {
                    double t = 0.0, w = 1.0;
                    for (; octaves >= 1.0; octaves -= 1.0, w *= 0.5) t += w;
                    return t + octaves * w;
                };
                // Recovers the raw weighted sum of octaves by undoing the normalisation: a signed
                // result is first mapped back to [-1, 1], and both kinds are then multiplied by
                // the total weight.
                auto sum = [&](double octaves) {
                    const double v = shost::turbulence(p, 0.8, octaves, absolute);
                    EXPECT_GT(v, 0.0);
                    EXPECT_LT(v, 1.0);  // not clamped, so it can be unmapped
                    return (absolute ? v : unmap(v)) * total(octaves);
                };
                // The partial octave must enter linearly: at 2.5 the raw sum lies halfway between
                // the sums for 2 and 3, to within 1e-12 of rounding.
                const double s_lo = sum(c.lo), s_hi = sum(c.lo + 1.0), s_mid = sum(c.lo + c.frac);
                EXPECT_NEAR(s_mid, s_lo + c.frac * (s_hi - s_lo), 1e-12)
                    << "octaves " << c.lo + c.frac << " abs=" << absolute;
                // The normalised values must also lie between those of the two neighbouring whole
                // counts.
                const double v_lo = shost::turbulence(p, 0.8, c.lo, absolute);
                const double v_hi = shost::turbulence(p, 0.8, c.lo + 1.0, absolute);
                const double v_mid = shost::turbulence(p, 0.8, c.lo + c.frac, absolute);
                EXPECT_GE(v_mid, std::fmin(v_lo, v_hi));
                EXPECT_LE(v_mid, std::fmax(v_lo, v_hi));
            }
}

// Counts above 16, including infinity, must give the same bits as 16, while 15 must differ, so the
// clamp sits exactly at 16.
TEST(Turbulence, OctaveCountIsClamped) {
    const tx_vector p{0.3, -0.7, 12.2};
    for (bool absolute : {false, true}) {
        const double v16 = shost::turbulence(p, 0.4, 16.0, absolute);
        EXPECT_TRUE(same_bits(v16, shost::turbulence(p, 0.4, 40.5, absolute)));
        EXPECT_TRUE(same_bits(v16, shost::turbulence(p, 0.4, k_inf, absolute)));
        EXPECT_FALSE(same_bits(v16, shost::turbulence(p, 0.4, 15.0, absolute)));
    }
}

// The lattice repeats every 256 units, negative and huge coordinates included;
// from 2^61 on (every double a multiple of 256) a coordinate acts like 0.
TEST(GradientNoise, LatticeWrapsExactly) {
    struct Case {
        double a, b;
    };
    // Each pair must give identical bits. The pairs differ by a multiple of 256, or the second
    // coordinate is large enough to act like 0; 2^44 + 0.375 is exactly representable, so no
    // rounding hides the fraction.
    const Case cases[] = {
        {0.375, 256.375},          {-0.625, 255.375},        {0.375, 0x1p44 + 0.375},
        {0.375, -0x1p44 + 0.375},  {-3.25, -256.0 * 7 - 3.25}, {0.0, 0x1p61},
        {0.0, -0x1p61},            {0.0, 1e300},             {0.0, 0x1p52 + 256.0},
        {0.0, 0x1p60 + 0x1p9},
        // Either side of 2^31, where the cell stops coming from an integer conversion.
        {-0.5, 0x1p31 - 0.5},      {0.25, 0x1p31 + 0.25},    {0.25, -0x1p31 + 0.25},
        {-0.75, -0x1p31 - 0.75},   {0.0, -0.0},
    };
    for (const Case& c : cases) {
        // One axis at a time takes the case values, while the other three stay at fixed positions
        // off the lattice, so a fault on a single axis is reported with that axis.
        for (int axis = 0; axis < 4; ++axis) {
            double qa[4] = {0.31, 0.62, 0.43, 0.57}, qb[4] = {0.31, 0.62, 0.43, 0.57};
            qa[axis] = c.a;
            qb[axis] = c.b;
            const double na = shost::gradient_noise4(qa[0], qa[1], qa[2], qa[3]);
            const double nb = shost::gradient_noise4(qb[0], qb[1], qb[2], qb[3]);
            EXPECT_TRUE(same_bits(na, nb)) << "axis " << axis << ": " << c.a << " vs " << c.b;
        }
    }
}

// Zero at every lattice point, zero for an undefined coordinate, and within
// [-1, 1] over many cells (the gradients are picked per corner hash, so a
// wrong pick shows up as a value outside or a non-zero lattice value).
TEST(GradientNoise, ZeroAtLatticePointsAndWithinRange) {
    // Integer points must give exactly 0, including ones beyond 256, around 2^30 and 2^40, and
    // -0.0 components.
    const double lattice[][4] = {{0, 0, 0, 0},    {1, 2, 3, 4},        {-1, -7, 255, 256},
                                 {-300, 17, -2, 9}, {0x1p30, -0x1p30, 5, 0x1p40}, {-0.0, 3, -0.0, 1}};
    for (const auto& q : lattice) EXPECT_EQ(shost::gradient_noise4(q[0], q[1], q[2], q[3]), 0.0);
    // A NaN or infinity on any single axis must give exactly 0.
    for (double bad : {k_nan, k_inf, -k_inf})
        for (int axis = 0; axis < 4; ++axis) {
            double q[4] = {0.31, 0.62, 0.43, 0.57};
            q[axis] = bad;
            EXPECT_EQ(shost::gradient_noise4(q[0], q[1], q[2], q[3]), 0.0) << "axis " << axis;
        }
    // A fixed-seed 64-bit linear congruential sequence, so every run samples the same points. next
    // keeps the top 53 bits and scales them by 2^-53, giving a double in [0, 1).
    uint64_t state = 12345;
    auto next = [&state]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) * 0x1p-53;
    };
    // Both extremes start at 0, so they record the lowest negative and highest positive value
    // seen.
    double lo = 0.0, hi = 0.0;
    // Draws 200000 points in [-300, 300)^4, which spans more than one 256-unit period on each
    // axis.
    for (int i = 0; i < 200000; ++i) {
        const double n = shost::gradient_noise4(600 * next() - 300, 600 * next() - 300, 600 * next() - 300,
                                                600 * next() - 300);
        lo = std::fmin(lo, n);
        hi = std::fmax(hi, n);
    }
    EXPECT_GE(lo, -1.0);
    EXPECT_LE(hi, 1.0);
    EXPECT_LT(lo, -0.5);  // and it does use the range
    EXPECT_GT(hi, 0.5);
}

// Continuous across cell faces on every axis: a wrong corner hash or offset
// shows up as a jump there.
TEST(GradientNoise, ContinuousAcrossCellFaces) {
    // Faces include 0, the wrap at 256 and its negative, and 255 just before the wrap.
    const double faces[] = {1.0, -1.0, 0.0, 17.0, 255.0, 256.0, -256.0};
    for (double face : faces)
        for (int axis = 0; axis < 4; ++axis) {
            double lo[4] = {0.31, 4.62, -2.43, 0.57}, hi[4] = {0.31, 4.62, -2.43, 0.57};
            // The two samples sit 2e-9 apart across the face; the 1e-7 tolerance allows the smooth
            // change over that gap but not a jump.
            lo[axis] = face - 1e-9;
            hi[axis] = face + 1e-9;
            const double a = shost::gradient_noise4(lo[0], lo[1], lo[2], lo[3]);
            const double b = shost::gradient_noise4(hi[0], hi[1], hi[2], hi[3]);
            EXPECT_NEAR(a, b, 1e-7) << "axis " << axis << " face " << face;
        }
}

// Exact results, the same on every build; a change of any bit fails here.
TEST(Turbulence, GoldenValues) {
    struct Case {
        tx_vector p;
        double t, octaves;
        bool absolute;
        double expected;
    };
    // The expected values are hex-float literals, so each one names one exact double.
    const Case cases[] = {
        {{0.3, 0.7, 0.2}, 0.0, 1.0, false, 0x1.3c1369497f57ap-1},
        {{0.3, 0.7, 0.2}, 0.45, 1.0, true, 0x1.80415cd0d15aep-5},
        {{-5.55, 2.125, 9.9}, 1.5, 4.0, false, 0x1.1e73f27d09b65p-1},
        {{-5.55, 2.125, 9.9}, 1.5, 4.0, true, 0x1.cd1e58992ab9cp-3},
        {{101.3, -44.8, 0.01}, -7.25, 2.5, false, 0x1.0f348a0a373cp-1},
        {{1e6 + 0.1, -1e9 - 0.7, 3.3}, 12.5, 6.75, false, 0x1.d4e47f80729d5p-2},
        {{0.123, 0.456, 0.789}, 100.0, 16.0, false, 0x1.40f1a3d90e0d7p-2},
        {{0.123, 0.456, 0.789}, 100.0, 16.0, true, 0x1.8b168816f889p-2},
        {{-0.001, 2e5, -3e7}, 0.01, 8.0, true, 0x1.ea93ed675ddbcp-8},
    };
    for (const Case& c : cases) {
        const double v = shost::turbulence(c.p, c.t, c.octaves, c.absolute);
        // Printed in hexfloat so a mismatch shows which bits differ.
        EXPECT_TRUE(same_bits(v, c.expected)) << std::hexfloat << "p=(" << c.p.x << ", " << c.p.y << ", " << c.p.z
                                              << ") t=" << c.t << " octaves=" << c.octaves << " abs=" << c.absolute
                                              << ": got " << v << ", want " << c.expected;
    }
}

TEST(Turbulence, SameBitsFromManyThreads) {
    std::vector<double> expected;
    // Reference values are computed on one thread first, with octave counts cycling from 1 to 9
    // and the flag alternating.
    for (int i = 0; i < 200; ++i) {
        const tx_vector p{i * 0.173, i * -0.291, i * 0.057};
        expected.push_back(shost::turbulence(p, i * 0.01, 1.0 + i % 9, i % 2 == 0));
    }
    // One counter per thread, so no two threads write the same element; they are read only after
    // every join.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int th = 0; th < 8; ++th)
        threads.emplace_back([&, th] {
            for (int round = 0; round < 20; ++round)
                for (int i = 0; i < 200; ++i) {
                    const tx_vector p{i * 0.173, i * -0.291, i * 0.057};
                    if (!same_bits(expected[i], shost::turbulence(p, i * 0.01, 1.0 + i % 9, i % 2 == 0)))
                        ++mismatches[th];
                }
        });
    for (std::thread& t : threads) t.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
