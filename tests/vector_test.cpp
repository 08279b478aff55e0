// The vector arithmetic that the builds compile, result by result.  These are
// the SDK header's inline operations; the colours the loaded builds return
// are checked against the same roundings in output_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ge_math.h"
#include "support.h"

using txtest::bits;

TEST(VectorArithmetic, Constructors)
{
    const Vector zero;
    for (double c : {zero.x, zero.y, zero.z})
        EXPECT_EQ(bits(c), 0u) << "the zero vector is +0.0, not -0.0";
    const Vector neg(-0.0);
    for (double c : {neg.x, neg.y, neg.z})
        EXPECT_EQ(bits(c), bits(-0.0));
    const Vector v(1.5, -2.0, std::numeric_limits<double>::infinity());
    EXPECT_EQ(v.x, 1.5);
    EXPECT_EQ(v.y, -2.0);
    EXPECT_TRUE(std::isinf(v.z));
}

TEST(VectorArithmetic, AddSumAndProducts)
{
    Vector v(1.0, -3.0, 0.25);
    v.Add(v);
    EXPECT_EQ(bits(v.x), bits(2.0));
    EXPECT_EQ(bits(v.y), bits(-6.0));
    EXPECT_EQ(bits(v.z), bits(0.5));

    const Vector a(0.1, 1e308, -0.0), b(0.2, 1e308, 0.0);
    const Vector s = Sum(a, b);
    EXPECT_EQ(bits(s.x), bits(0.1 + 0.2));  // 0.30000000000000004
    EXPECT_TRUE(std::isinf(s.y));
    EXPECT_EQ(bits(s.z), 0u);
    const Vector m = MulScalar(a, 3.0);
    EXPECT_EQ(bits(m.x), bits(0.1 * 3.0));
    const Vector c = MulComponents(Vector(0.0, 2.0, 3.0), Vector(std::numeric_limits<double>::infinity(), 0.5, -1.0));
    EXPECT_TRUE(std::isnan(c.x)) << "0 x inf is NaN";
    EXPECT_EQ(c.y, 1.0);
    EXPECT_EQ(c.z, -3.0);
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

TEST(VectorArithmetic, AveragingFactorIsNotAThird)
{
    EXPECT_EQ(bits(Vector(0.333333).x), 0x3FD55553EF6B5D46ull);
    EXPECT_NE(bits(3.0 * 0.333333), bits(1.0));
}
