// The vector arithmetic that the builds compile, result by result.  These are
// the SDK header's inline operations; the colours the loaded builds return
// are checked against the same roundings in output_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ge_math.h"
#include "support.h"

using txtest::bits;

TEST(VectorArithmetic, AddSumAndProducts)
{
    Vector v(1.0, -3.0, 0.25);
    v.Add(v);
    EXPECT_EQ(bits(v.x), bits(2.0));
    EXPECT_EQ(bits(v.y), bits(-6.0));
    EXPECT_EQ(bits(v.z), bits(0.5));

    const Vector a(0.1, 1.5, -2.0), b(0.2, 0.25, 3.0);
    const Vector s = Sum(a, b);
    EXPECT_EQ(bits(s.x), bits(0.1 + 0.2));  // 0.30000000000000004
    EXPECT_EQ(s.y, 1.75);
    EXPECT_EQ(s.z, 1.0);
    const Vector m = MulScalar(a, 3.0);
    EXPECT_EQ(bits(m.x), bits(0.1 * 3.0));
    EXPECT_EQ(m.z, -6.0);
    const Vector c = MulComponents(a, b);
    EXPECT_EQ(bits(c.x), bits(0.1 * 0.2));
    EXPECT_EQ(c.y, 0.375);
    EXPECT_EQ(c.z, -6.0);
}

TEST(VectorArithmetic, LinearBlendRoundsThreeTimes)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double a, b, t;
        double expected;
    } cases[] = {
        {1.0, 3.0, 2.0, 5.0},     // extrapolates beyond b
        {1.0, 3.0, -1.0, -1.0},   // and before a
        {1e16, 1.0, 1.0, 0.0},    // a + (b - a) is not b
        {0.7, 0.7, 123.0, 0.7},   // b equal to a gives a
        {0.3, 0.9, 0.0, 0.3},     // t = 0 gives a
        {0.1, 0.7, 0.3, 0.1 + 0.3 * (0.7 - 0.1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bits(LinearBlend(c.a, c.b, c.t)), bits(c.expected)) << c.a << " " << c.b << " " << c.t;
    EXPECT_TRUE(std::isnan(LinearBlend(1.0, inf, 0.0))) << "t = 0 is not treated apart";
    // The other form rounds differently for these values.
    const double a = 0.1, b = 0.7, t = 0.3;
    EXPECT_NE(bits(LinearBlend(a, b, t)), bits(a * (1 - t) + t * b));
}
