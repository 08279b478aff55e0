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

// 1 / span when span is a power of two whose reciprocal is a normal double,
// else 0.  Then x * (1 / span) and x / span are the same exact value rounded
// once, so they have the same bits, and the multiplication is much faster.
double exact_reciprocal(double span) noexcept {
    if (!(span >= 0x1p-1022 && span <= 0x1p1022)) return 0.0;  // also NaN
    uint64_t bits;
    std::memcpy(&bits, &span, sizeof bits);
    const uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    return mantissa == 0 ? 1.0 / span : 0.0;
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
        s.reciprocal = exact_reciprocal(s.span);
        g.exact_reciprocals_ = g.exact_reciprocals_ && s.reciprocal != 0.0;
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

void PreparedGradient::sample(double pos, tx_vector* out) const noexcept {
    // These depend on the gradient only, never on the position.
    const std::size_t n = knots_.size();
    if (n == 0) {
        *out = tx_vector{0.0, 0.0, 0.0};
        return;
    }
    if (n == 1) {
        *out = knots_.front().col;
        return;
    }

    // The last knot at or below pos: a binary search whose steps depend on n
    // only.  Below the first knot (and for NaN) it stops at 0, at or above the
    // last at n - 1, which is then taken back to the last blend; both ends
    // are replaced by the end colours below.
    // Two knots (the common case) have one blend and need no search.
    const double* at = positions_.data();
    std::size_t lo = 0;
    if (n > 2) {
        for (std::size_t len = n; len > 1;) {
            const std::size_t half = len / 2;
            lo += half & (std::size_t{0} - static_cast<std::size_t>(at[lo + half] <= pos));
            len -= half;
        }
        lo -= static_cast<std::size_t>(lo == n - 1);
    }
    const Segment& s = segments_[lo];

    // Local parameter, kept inside [0, 1]: maxsd(f, 0) is f > 0 ? f : 0 (0
    // for NaN, +0 for -0), minsd(1, f) is 1 < f ? 1 : f.  With exact
    // reciprocals every span is finite, so for a.pos <= pos < b.pos f cannot
    // pass 1 (rounding is monotonic), and a pos outside gets an end colour
    // below whatever f is; only infinite knot positions need the upper bound.
    const double from = pos - s.pos;
    __m128d f01;
    if (exact_reciprocals_) {
        f01 = _mm_max_sd(one(from * s.reciprocal), _mm_setzero_pd());
    } else {
        f01 = _mm_min_sd(one(1.0), _mm_max_sd(one(from / s.span), _mm_setzero_pd()));
    }
    double f = _mm_cvtsd_f64(f01);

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
    _mm_storeu_pd(&out->x, c.xy);
    _mm_store_sd(&out->z, c.z);
}

}  // namespace shost
