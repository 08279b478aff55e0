// noise.cpp - four-dimensional fractal gradient noise for the stand-in host.
//
// Determinism rules kept throughout: each arithmetic step is one IEEE double
// operation in a fixed order (the project builds with -ffp-contract=off and
// SSE2 in 32-bit builds); no library function other than floor/fabs, both
// exact; lattice indices are reduced with exact double arithmetic before they
// become integers, so no out-of-range double-to-int conversion can happen.
#include "noise.h"

#include <cmath>
#include <cstdint>

namespace shost {
namespace {

// Permutation of 0..255, repeated once so that perm[perm[a] + b] never needs
// a wrap.  Made at compile time by a Fisher-Yates shuffle driven by a 32-bit
// linear congruential generator with a fixed seed; unsigned arithmetic wraps
// the same way on every build.
struct PermTable {
    std::uint8_t v[512];
};

constexpr PermTable make_perm_table() {
    PermTable t{};
    std::uint8_t p[256] = {};
    for (int i = 0; i < 256; ++i) p[i] = static_cast<std::uint8_t>(i);
    std::uint32_t state = 0x7478u;  // fixed seed
    for (int i = 255; i > 0; --i) {
        state = state * 1664525u + 1013904223u;
        const int j = static_cast<int>((state >> 8) % static_cast<std::uint32_t>(i + 1));
        const std::uint8_t tmp = p[i];
        p[i] = p[j];
        p[j] = tmp;
    }
    for (int i = 0; i < 512; ++i) t.v[i] = p[i & 255];
    return t;
}

constexpr PermTable k_perm = make_perm_table();

inline int perm(int i) noexcept { return k_perm.v[i]; }

// Quintic fade 6f^5 - 15f^4 + 10f^3 as f*f*f*(f*(f*6 - 15) + 10).
inline double fade(double f) noexcept {
    const double a = f * 6.0;
    const double b = a - 15.0;
    const double c = f * b;
    const double d = c + 10.0;
    const double f2 = f * f;
    const double f3 = f2 * f;
    return f3 * d;
}

inline double lerp(double w, double a, double b) noexcept { return a + w * (b - a); }

// Dot product with one of 32 gradients: every arrangement of one zero and
// three components of +-1.  Only negations and additions, so it is exact up
// to the rounding of two sums in fixed order.
inline double grad4(int hash, double x, double y, double z, double w) noexcept {
    const int h = hash & 31;
    const double u = h < 24 ? x : y;
    const double v = h < 16 ? y : z;
    const double s = h < 8 ? z : w;
    const double a = (h & 1) ? -u : u;
    const double b = (h & 2) ? -v : v;
    const double c = (h & 4) ? -s : s;
    return (a + b) + c;
}

// Lattice cell of one coordinate: index in [0, 256) and offset in [0, 1].
struct Cell {
    int index;
    double frac;
};

inline Cell lattice(double v) noexcept {
    // From 2^61 on every double is a multiple of 512, so the exact formula
    // below would give index 0 and offset 0; infinities get the same.
    if (!(std::fabs(v) < 0x1p61)) return Cell{0, 0.0};
    const double i = std::floor(v);
    const double frac = v - i;                            // exact
    const double wrapped = i - 256.0 * std::floor(i / 256.0);  // exact, in [0, 256)
    return Cell{static_cast<int>(wrapped) & 255, frac};
}

// Brings the raw extremes (about +-1.23) inside [-1, 1].
constexpr double k_noise_scale = 0.8;

}  // namespace

double gradient_noise4(double x, double y, double z, double w) noexcept {
    // x - x is 0 for every finite value and NaN for NaN and infinities.
    if (!(x - x == 0.0 && y - y == 0.0 && z - z == 0.0 && w - w == 0.0)) return 0.0;

    const Cell cx = lattice(x), cy = lattice(y), cz = lattice(z), cw = lattice(w);
    const int X0 = cx.index, Y0 = cy.index, Z0 = cz.index, W0 = cw.index;
    const int X1 = (X0 + 1) & 255, Y1 = (Y0 + 1) & 255, Z1 = (Z0 + 1) & 255, W1 = (W0 + 1) & 255;
    const double fx0 = cx.frac, fy0 = cy.frac, fz0 = cz.frac, fw0 = cw.frac;
    const double fx1 = fx0 - 1.0, fy1 = fy0 - 1.0, fz1 = fz0 - 1.0, fw1 = fw0 - 1.0;

    const double u = fade(fx0), v = fade(fy0), s = fade(fz0), r = fade(fw0);

    const int a0 = perm(X0), a1 = perm(X1);
    const int b00 = perm(a0 + Y0), b01 = perm(a0 + Y1);
    const int b10 = perm(a1 + Y0), b11 = perm(a1 + Y1);

    // Corner hash of (xi, yi, zi, wi), xi..wi in {0, 1}.
    auto h = [&](int bxy, int zi, int wi) noexcept {
        return perm(perm(bxy + (zi ? Z1 : Z0)) + (wi ? W1 : W0));
    };

    // Blend along x, then y, then z, then w.
    auto along_x = [&](int bx0y, int bx1y, double fy, int zi, int wi, double fz, double fw) noexcept {
        const double g0 = grad4(h(bx0y, zi, wi), fx0, fy, fz, fw);
        const double g1 = grad4(h(bx1y, zi, wi), fx1, fy, fz, fw);
        return lerp(u, g0, g1);
    };
    auto along_y = [&](int zi, int wi, double fz, double fw) noexcept {
        const double e0 = along_x(b00, b10, fy0, zi, wi, fz, fw);
        const double e1 = along_x(b01, b11, fy1, zi, wi, fz, fw);
        return lerp(v, e0, e1);
    };
    auto along_z = [&](int wi, double fw) noexcept {
        const double q0 = along_y(0, wi, fz0, fw);
        const double q1 = along_y(1, wi, fz1, fw);
        return lerp(s, q0, q1);
    };
    const double n0 = along_z(0, fw0);
    const double n1 = along_z(1, fw1);
    return k_noise_scale * lerp(r, n0, n1);
}

double turbulence(const tx_vector& p, double t, double octaves, bool absolute) noexcept {
    const double neutral = absolute ? 0.0 : 0.5;
    if (!(p.x - p.x == 0.0 && p.y - p.y == 0.0 && p.z - p.z == 0.0 && t - t == 0.0)) return neutral;
    if (!(octaves > 0.0)) return neutral;  // also NaN
    if (octaves > k_max_octaves) octaves = k_max_octaves;

    const double whole = std::floor(octaves);
    const double fraction = octaves - whole;  // exact
    const int full = static_cast<int>(whole); // in [0, 16]

    double sum = 0.0;
    double total = 0.0;
    double freq = 1.0;  // powers of two: scaling by them is exact
    double amp = 1.0;
    for (int k = 0; k <= full; ++k) {
        double weight = amp;
        if (k == full) {
            if (fraction == 0.0) break;
            weight = fraction * amp;
        }
        double n = gradient_noise4(p.x * freq, p.y * freq, p.z * freq, t * freq);
        if (absolute) n = std::fabs(n);
        sum = sum + weight * n;
        total = total + weight;
        freq = freq * 2.0;
        amp = amp * 0.5;
    }

    double value = sum / total;  // total >= fraction > 0 here
    if (!absolute) value = 0.5 + 0.5 * value;
    if (!(value > 0.0)) return 0.0;
    if (value > 1.0) return 1.0;
    return value;
}

}  // namespace shost
