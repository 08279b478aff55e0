// noise.cpp - four-dimensional fractal gradient noise for the stand-in host.
//
// Determinism rules kept throughout: each arithmetic step is one IEEE double
// operation in a fixed order (the project builds with -ffp-contract=off and
// SSE2 in 32-bit builds; the SSE2 intrinsics below are the same operations,
// two at a time); no library function other than floor/fabs, both exact; a
// coordinate becomes an integer directly only below 2^31 in magnitude, and
// otherwise after exact reduction, so no out-of-range double-to-int
// conversion can happen.  No branch depends on a corner hash.
#include "noise.h"

#include <cmath>
#include <cstdint>

#include <emmintrin.h>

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

// The 32 gradients: every arrangement of one zero and three components of
// +-1, as four coefficients.  Gradient h keeps three of the four axes, in
// axis order: h < 8 drops w, h < 16 drops z, h < 24 drops y, the rest drop
// x; bits 0, 1 and 2 of h negate the first, second and third kept axis.
//
// The dot product ((cx*dx + cy*dy) + cz*dz) + cw*dw then multiplies by +-1
// (exact) and adds one product with the zero coefficient, which changes no
// non-zero sum; so every non-zero result equals the sum of the three kept
// terms in axis order.  A zero result may differ in its sign only, and such
// a zero stays a zero through the blends below.
struct Gradients {
    double c[32][4];
};

constexpr Gradients make_gradients() {
    Gradients t{};
    for (int h = 0; h < 32; ++h) {
        const int drop = h < 8 ? 3 : h < 16 ? 2 : h < 24 ? 1 : 0;
        int k = 0;
        for (int axis = 0; axis < 4; ++axis)
            if (axis != drop) t.c[h][axis] = (h >> k++) & 1 ? -1.0 : 1.0;
    }
    return t;
}

alignas(16) constexpr Gradients k_gradients = make_gradients();

// Lattice cell of one coordinate: index in [0, 256) and offset in [0, 1).
struct Cell {
    int index;
    double frac;
};

// Any finite v: from 2^61 on every double is a multiple of 512, so the exact
// formula below would give index 0 and offset 0; infinities get the same.
inline Cell lattice(double v) noexcept {
    if (!(std::fabs(v) < 0x1p61)) return Cell{0, 0.0};
    const double i = std::floor(v);
    const double frac = v - i;                                 // exact
    const double wrapped = i - 256.0 * std::floor(i / 256.0);  // exact, in [0, 256)
    return Cell{static_cast<int>(wrapped) & 255, frac};
}

// The same cell for |v| < 2^31, without a library call: truncation toward
// zero, one step down for a negative non-integer (a comparison, no branch).
// Every step is exact, so it agrees with lattice() bit for bit; adding +0
// first turns -0 into +0, whose offset lattice() also gives as +0.
inline Cell lattice_small(double v) noexcept {
    v = v + 0.0;
    const std::int32_t t = static_cast<std::int32_t>(v);
    const std::int32_t down = static_cast<double>(t) > v;
    const std::int32_t i = t - down;
    return Cell{i & 255, v - static_cast<double>(i)};
}

// Brings the raw extremes (about +-1.23) inside [-1, 1].
constexpr double k_noise_scale = 0.8;

// Noise of the cell (X0, Y0, Z0, W0) at offsets (fx0, fy0, fz0, fw0).
double cell_noise(const Cell& cx, const Cell& cy, const Cell& cz, const Cell& cw) noexcept {
    const int X0 = cx.index, Y0 = cy.index, Z0 = cz.index, W0 = cw.index;
    const int X1 = (X0 + 1) & 255, Y1 = (Y0 + 1) & 255, Z1 = (Z0 + 1) & 255, W1 = (W0 + 1) & 255;
    const double fx0 = cx.frac, fy0 = cy.frac, fz0 = cz.frac, fw0 = cw.frac;
    const double fx1 = fx0 - 1.0, fy1 = fy0 - 1.0, fz1 = fz0 - 1.0, fw1 = fw0 - 1.0;

    const double u = fade(fx0), v = fade(fy0), s = fade(fz0), r = fade(fw0);

    const int a0 = perm(X0), a1 = perm(X1);
    const int bxy[4] = {perm(a0 + Y0), perm(a1 + Y0), perm(a0 + Y1), perm(a1 + Y1)};  // index xi + 2 yi
    const int zs[2] = {Z0, Z1};
    const double fxs[2] = {fx0, fx1}, fys[2] = {fy0, fy1}, fzs[2] = {fz0, fz1};
    const __m128d fw = _mm_set_pd(fw1, fw0);
    const __m128d vu = _mm_set1_pd(u), vv = _mm_set1_pd(v), vs = _mm_set1_pd(s);

    auto lerp2 = [](__m128d w, __m128d a, __m128d b) noexcept {
        return _mm_add_pd(a, _mm_mul_pd(w, _mm_sub_pd(b, a)));
    };
    __m128d along_y[2];
    for (int zi = 0; zi < 2; ++zi) {
        __m128d along_x[2];
        for (int yi = 0; yi < 2; ++yi) {
            __m128d g[2];
            for (int xi = 0; xi < 2; ++xi) {
                const int bz = perm(bxy[xi + 2 * yi] + zs[zi]);
                const double* c0 = k_gradients.c[perm(bz + W0) & 31];
                const double* c1 = k_gradients.c[perm(bz + W1) & 31];
                const __m128d lo = _mm_load_pd(c0), hi = _mm_load_pd(c1);
                const __m128d lo2 = _mm_load_pd(c0 + 2), hi2 = _mm_load_pd(c1 + 2);
                const __m128d gx = _mm_unpacklo_pd(lo, hi), gy = _mm_unpackhi_pd(lo, hi);
                const __m128d gz = _mm_unpacklo_pd(lo2, hi2), gw = _mm_unpackhi_pd(lo2, hi2);
                __m128d d = _mm_mul_pd(gx, _mm_set1_pd(fxs[xi]));
                d = _mm_add_pd(d, _mm_mul_pd(gy, _mm_set1_pd(fys[yi])));
                d = _mm_add_pd(d, _mm_mul_pd(gz, _mm_set1_pd(fzs[zi])));
                d = _mm_add_pd(d, _mm_mul_pd(gw, fw));
                g[xi] = d;
            }
            along_x[yi] = lerp2(vu, g[0], g[1]);
        }
        along_y[zi] = lerp2(vv, along_x[0], along_x[1]);
    }
    const __m128d q = lerp2(vs, along_y[0], along_y[1]);
    const double n0 = _mm_cvtsd_f64(q), n1 = _mm_cvtsd_f64(_mm_unpackhi_pd(q, q));
    return k_noise_scale * lerp(r, n0, n1);
}

}  // namespace

double gradient_noise4(double x, double y, double z, double w) noexcept {
    // One test, the same way for nearly every call: all four coordinates
    // below 2^31 in magnitude (false for NaN and infinities too).
    if (std::fabs(x) < 0x1p31 && std::fabs(y) < 0x1p31 && std::fabs(z) < 0x1p31 && std::fabs(w) < 0x1p31)
        return cell_noise(lattice_small(x), lattice_small(y), lattice_small(z), lattice_small(w));
    // x - x is 0 for every finite value and NaN for NaN and infinities.
    if (!(x - x == 0.0 && y - y == 0.0 && z - z == 0.0 && w - w == 0.0)) return 0.0;
    return cell_noise(lattice(x), lattice(y), lattice(z), lattice(w));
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
