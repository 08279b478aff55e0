// gradient_eval.cpp - colour-gradient evaluation for the stand-in host.
//
// sample() is written without branches on the position: the knot search
// steps by arithmetic, and every choice (which end, which side of the bias,
// which interpolation) is a bit-mask select between values computed in
// full.  On random positions a branch there would mispredict about every
// other sample; the selects cost the same every time.  Each value is the one
// IEEE double operation, in the same order, that a plain if/else would have
// computed, so the selects change no bit.
#include "gradient_eval.h"

#include <algorithm>
#include <cstring>

#include <emmintrin.h>

namespace shost {
namespace {

double clamp_bias(double bias) noexcept {
    if (!(bias == bias)) return 0.5;  // NaN
    if (bias < 0.01) return 0.01;
    if (bias > 0.99) return 0.99;
    return bias;
}

// Masks (all ones or all zeros in the low lane) and selects on doubles.
inline __m128d one(double v) noexcept { return _mm_set_sd(v); }
inline __m128d gt(double a, double b) noexcept { return _mm_cmpgt_sd(one(a), one(b)); }  // false for NaN
inline __m128d lt(double a, double b) noexcept { return _mm_cmplt_sd(one(a), one(b)); }  // false for NaN
inline __m128d ge(double a, double b) noexcept { return _mm_cmpge_sd(one(a), one(b)); }  // false for NaN
inline __m128d pick(__m128d mask, __m128d yes, __m128d no) noexcept {
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}
inline double pick(__m128d mask, double yes, double no) noexcept {
    return _mm_cvtsd_f64(pick(mask, one(yes), one(no)));
}
inline __m128d from_bits(uint64_t bits) noexcept {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return _mm_set1_pd(d);
}

// A colour as x, y in one register and z in the low lane of another.
struct Colour {
    __m128d xy, z;
};
inline Colour load(const tx_vector& c) noexcept { return Colour{_mm_loadu_pd(&c.x), one(c.z)}; }
inline Colour pick(__m128d mask, const Colour& yes, const Colour& no) noexcept {
    const __m128d both = _mm_unpacklo_pd(mask, mask);
    return Colour{pick(both, yes.xy, no.xy), pick(both, yes.z, no.z)};
}

}  // namespace

PreparedGradient PreparedGradient::prepare(const std::vector<Knot>& knots) {
    PreparedGradient g;
    g.knots_.reserve(knots.size());
    for (const Knot& k : knots) {
        Prepared p;
        p.pos = (k.pos == k.pos) ? k.pos : 0.0;
        p.col = tx_vector{k.col.x * k.brightness, k.col.y * k.brightness, k.col.z * k.brightness};
        p.bias = clamp_bias(k.bias);
        p.interpolation = k.interpolation;
        g.knots_.push_back(p);
    }
    // No NaN positions remain, so < is a strict weak order here.
    std::stable_sort(g.knots_.begin(), g.knots_.end(),
                     [](const Prepared& a, const Prepared& b) { return a.pos < b.pos; });

    g.positions_.reserve(g.knots_.size());
    for (const Prepared& k : g.knots_) g.positions_.push_back(k.pos);
    if (g.knots_.size() >= 2) g.segments_.reserve(g.knots_.size() - 1);
    for (std::size_t i = 0; i + 1 < g.knots_.size(); ++i) {
        const Prepared& a = g.knots_[i];
        const Prepared& b = g.knots_[i + 1];
        Segment s;
        s.pos = a.pos;
        s.span = b.pos - a.pos;
        s.col = a.col;
        s.diff = tx_vector{b.col.x - a.col.x, b.col.y - a.col.y, b.col.z - a.col.z};
        s.bias = a.bias;
        s.rest = 1.0 - a.bias;
        s.linear_mask = a.interpolation == k_interp_linear ? ~uint64_t{0} : 0;
        s.smooth_mask = a.interpolation != k_interp_linear && a.interpolation != k_interp_step ? ~uint64_t{0} : 0;
        g.half_bias_ = g.half_bias_ && a.bias == 0.5;
        g.segments_.push_back(s);
    }
    return g;
}

tx_vector PreparedGradient::sample(double pos) const noexcept {
    // These depend on the gradient only, never on the position.
    const std::size_t n = knots_.size();
    if (n == 0) return tx_vector{0.0, 0.0, 0.0};
    if (n == 1) return knots_.front().col;

    // The last knot at or below pos: a binary search whose steps depend on n
    // only.  Below the first knot (and for NaN) it stops at 0, at or above the
    // last at n - 1, which is then taken back to the last blend; both ends
    // are replaced by the end colours below.
    const double* at = positions_.data();
    std::size_t lo = 0;
    for (std::size_t len = n; len > 1;) {
        const std::size_t half = len / 2;
        lo += half & (std::size_t{0} - static_cast<std::size_t>(at[lo + half] <= pos));
        len -= half;
    }
    lo -= static_cast<std::size_t>(lo == n - 1);
    const Segment& s = segments_[lo];

    // Local parameter; infinite knot positions can make it NaN or leave
    // [0, 1], so it is kept inside.
    double f = (pos - s.pos) / s.span;
    f = pick(gt(f, 0.0), f, 0.0);
    f = pick(gt(f, 1.0), 1.0, f);

    // Bias: (f / bias) * 0.5 below it, 0.5 + ((f - bias) / (1 - bias)) * 0.5
    // above, written so that bias 0.5 gives back f bit for bit (0.5 * f would
    // round away the last bit of a subnormal f).  A gradient whose biases
    // are all 0.5 skips the division.
    if (!half_bias_) {
        const __m128d below = lt(f, s.bias);
        const double q = pick(below, f, f - s.bias) / pick(below, s.bias, s.rest);
        const double half = q * 0.5;
        f = pick(below, half, 0.5 + half);
    }

    // Weight: 0 (step), f (linear) or 3f^2 - 2f^3 as f*f*(3 - 2f) (smooth).
    const double f2 = f * f;
    const double k = 3.0 - 2.0 * f;
    const double smooth = f2 * k;
    const double w = _mm_cvtsd_f64(_mm_or_pd(_mm_and_pd(from_bits(s.linear_mask), one(f)),
                                             _mm_and_pd(from_bits(s.smooth_mask), one(smooth))));

    // a + (b - a) * w, one component at a time.
    const __m128d vw = _mm_set1_pd(w);
    const Colour blended{_mm_add_pd(_mm_loadu_pd(&s.col.x), _mm_mul_pd(_mm_loadu_pd(&s.diff.x), vw)),
                         _mm_add_sd(one(s.col.z), _mm_mul_sd(one(s.diff.z), vw))};

    // At or above the last knot its colour; at or below the first, and for
    // NaN, the first knot's (which wins where both knots share a position).
    Colour c = pick(ge(pos, positions_[n - 1]), load(knots_[n - 1].col), blended);
    c = pick(gt(pos, positions_[0]), c, load(knots_[0].col));
    tx_vector out;
    _mm_storeu_pd(&out.x, c.xy);
    out.z = _mm_cvtsd_f64(c.z);
    return out;
}

}  // namespace shost
