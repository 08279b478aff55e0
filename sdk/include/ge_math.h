// The floating-point type and the vector arithmetic that plug-in code shares.
//
// Both interface generations name the 64-bit double Real (R20 also Float,
// see its ge_generation.h).  Every operation is one IEEE 754 double
// operation per component, defined inline so the callers' code can fold it
// in; the build keeps the compiler from fusing or widening them
// (-ffp-contract=off, SSE2).
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin_abi.h"

using Real = double;

static_assert(sizeof(Real) == 8, "Real is a 64-bit double");
static_assert(sizeof(int32_t) == 4, "32-bit integers");

struct Vector {
    Real x, y, z;

    // The zero vector, every bit clear (+0.0, not -0.0).
    Vector() : x(0.0), y(0.0), z(0.0) {}
    explicit Vector(Real r) : x(r), y(r), z(r) {}
    Vector(Real ix, Real iy, Real iz) : x(ix), y(iy), z(iz) {}
    // Left unset, for a vector the next call writes whole.
    struct Unset {};
    explicit Vector(Unset) {}

    // In place, component by component; the own component is the left
    // operand, so v.Add(v) doubles v.
    Vector& Add(const Vector& b)
    {
        x = x + b.x;
        y = y + b.y;
        z = z + b.z;
        return *this;
    }
};

static_assert(sizeof(Vector) == 3 * sizeof(Real), "Vector is three doubles and nothing else");
static_assert(offsetof(Vector, x) == offsetof(tx_vector, x) && offsetof(Vector, y) == offsetof(tx_vector, y) &&
                  offsetof(Vector, z) == offsetof(tx_vector, z) && sizeof(Vector) == sizeof(tx_vector),
              "Vector and the host's vector share one layout");

inline Vector Sum(const Vector& a, const Vector& b)
{
    return Vector(a.x + b.x, a.y + b.y, a.z + b.z);
}

inline Vector MulScalar(const Vector& a, Real s)
{
    return Vector(a.x * s, a.y * s, a.z * s);
}

inline Vector MulComponents(const Vector& a, const Vector& b)
{
    return Vector(a.x * b.x, a.y * b.y, a.z * b.z);
}

// a + t * (b - a), rounded after each of the three steps; t is not clamped.
inline Real LinearBlend(Real a, Real b, Real t)
{
    const Real d = b - a;
    const Real m = t * d;
    return a + m;
}
