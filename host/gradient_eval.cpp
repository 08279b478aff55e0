// gradient_eval.cpp - colour-gradient evaluation for the stand-in host.
//
// sample() is written without branches on the position: the knot search
// steps by arithmetic, and every choice (which end, which side of the bias,
// which interpolation) is a bit-mask select between values computed in
// full.  On random positions a branch there would mispredict about every
// other sample; the selects cost the same every time.  Each value is the one
// IEEE double operation, in the same order, that a plain if/else would have
// computed, so the selects change no bit.  The only tests that decide what
// runs are properties of the gradient, the same for every sample: its knot
// count, whether all its biases are 0.5, whether all its spans have exact
// reciprocals.
#include "gradient_eval.h"

#include <algorithm>
#include <cstring>

#include <emmintrin.h>

#include "plugin.h"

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

// Selects on the bits: mask all ones picks yes, all zeros picks no.  The
// masks come from SSE2 comparisons (cmpgt, cmpge and cmplt are false for
// NaN, cmpngt is true) or from a gradient's segment.
inline __m128d pick(__m128d mask, __m128d yes, __m128d no) noexcept {
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}
inline __m128d mask_of(const uint64_t& bits) noexcept {
    return _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&bits)));
}

// A colour as x, y in one register and z in the low lane of another.
struct Colour {
    __m128d xy, z;
};
inline Colour load(const tx_vector& c) noexcept { return Colour{_mm_loadu_pd(&c.x), _mm_load_sd(&c.z)}; }
inline Colour pick(__m128d mask, const Colour& yes, const Colour& no) noexcept {
    const __m128d both = _mm_unpacklo_pd(mask, mask);
    return Colour{pick(both, yes.xy, no.xy), pick(mask, yes.z, no.z)};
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

inline void PreparedGradient::sample_inline(double pos, tx_vector* out) const noexcept {
    // These depend on the gradient only, never on the position.
    const std::size_t n = positions_.size();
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
    // are replaced by the end colours below.  Two knots (the common case)
    // have one blend and need no search.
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

    // Every value below lives in the low lane of an SSE2 register (x and y of
    // a colour in both lanes), so nothing moves between registers and memory
    // on the way.
    const __m128d p = _mm_set_sd(pos);
    const __m128d zero = _mm_setzero_pd();

    // Local parameter, kept inside [0, 1]: maxsd(f, 0) is f > 0 ? f : 0 (0
    // for NaN, +0 for -0), minsd(1, f) is 1 < f ? 1 : f.  With exact
    // reciprocals every span is finite, so for a.pos <= pos < b.pos f cannot
    // pass 1 (rounding is monotonic), and a pos outside gets an end colour
    // below whatever f is; only infinite knot positions need the upper bound.
    const __m128d from = _mm_sub_sd(p, _mm_load_sd(&s.pos));
    __m128d f;
    if (exact_reciprocals_)
        f = _mm_max_sd(_mm_mul_sd(from, _mm_load_sd(&s.reciprocal)), zero);
    else
        f = _mm_min_sd(_mm_set_sd(1.0), _mm_max_sd(_mm_div_sd(from, _mm_load_sd(&s.span)), zero));

    // Bias: (f / bias) * 0.5 below it, 0.5 + ((f - bias) / (1 - bias)) * 0.5
    // above, written so that bias 0.5 gives back f bit for bit (0.5 * f would
    // round away the last bit of a subnormal f).  A gradient whose biases
    // are all 0.5 skips the division.
    if (!half_bias_) {
        const __m128d bias = _mm_load_sd(&s.bias);
        const __m128d below = _mm_cmplt_sd(f, bias);
        const __m128d q = _mm_div_sd(pick(below, f, _mm_sub_sd(f, bias)), pick(below, bias, _mm_load_sd(&s.rest)));
        const __m128d half = _mm_mul_sd(q, _mm_set_sd(0.5));
        f = pick(below, half, _mm_add_sd(_mm_set_sd(0.5), half));
    }

    // Weight: 0 (step), f (linear) or 3f^2 - 2f^3 as f*f*(3 - 2f) (smooth).
    const __m128d f2 = _mm_mul_sd(f, f);
    const __m128d k = _mm_sub_sd(_mm_set_sd(3.0), _mm_mul_sd(_mm_set_sd(2.0), f));
    const __m128d smooth = _mm_mul_sd(f2, k);
    const __m128d w = _mm_or_pd(_mm_and_pd(mask_of(s.linear_mask), f), _mm_and_pd(mask_of(s.smooth_mask), smooth));

    // a + (b - a) * w, one component at a time.
    const __m128d ww = _mm_unpacklo_pd(w, w);
    const Colour blended{_mm_add_pd(_mm_loadu_pd(&s.col.x), _mm_mul_pd(_mm_loadu_pd(&s.diff.x), ww)),
                         _mm_add_sd(_mm_load_sd(&s.col.z), _mm_mul_sd(_mm_load_sd(&s.diff.z), w))};

    // At or below the first knot, and for NaN, the first knot's colour; else
    // at or above the last knot the last one's (so the first wins where both
    // share a position).  The end colour is chosen off the blend's path, so
    // the blend waits for one select only.
    const __m128d inside = _mm_cmpgt_sd(p, _mm_load_sd(&at[0]));
    const __m128d outside = _mm_or_pd(_mm_cmpngt_sd(p, _mm_load_sd(&at[0])), _mm_cmpge_sd(p, _mm_load_sd(&at[n - 1])));
    const Colour end = pick(inside, load(knots_[n - 1].col), load(knots_[0].col));
    const Colour c = pick(outside, end, blended);
    _mm_storeu_pd(&out->x, c.xy);
    _mm_store_sd(&out->z, c.z);
}

void PreparedGradient::sample(double pos, tx_vector* out) const noexcept { sample_inline(pos, out); }

// Everything but a plain sample, out of line: a traced call (the record is
// built here), a null out or gradient, a gradient that is not prepared.  The
// entry then tail-calls it and saves no registers on the way to the sampler.
[[gnu::noinline, gnu::cold]] static void calc_pixel_rarely(Context& c, const tx_gradient* g, double pos,
                                                            tx_vector* out)
{
    if (c.tracing.load(std::memory_order_relaxed))
        c.record(TraceCall{"Gradient::CalcGradientPixel", g, {pos}, {}, {}});
    if (!out)
        return;
    if (!g || !g->prepared) {
        *out = tx_vector{0.0, 0.0, 0.0};  // an unprepared gradient samples black
        return;
    }
    g->prepared->sample(pos, out);
}

void gradient_calc_pixel(tx_host_context* ctx, const tx_gradient* g, double pos, tx_vector* out)
{
    Context& c = *reinterpret_cast<Context*>(ctx);
    if (c.tracing.load(std::memory_order_relaxed) || !out || !g || !g->prepared)
        return calc_pixel_rarely(c, g, pos, out);
    g->prepared->sample_inline(pos, out);
}

}  // namespace shost
