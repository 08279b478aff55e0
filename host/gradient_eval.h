// gradient_eval.h - the stand-in host's colour-gradient evaluation
// (tx_gradient_library.init_render / calc_pixel).
//
// prepare() sorts and pre-multiplies the knots once and keeps, for each
// blend between two neighbours, the differences sample() needs; sample()
// then maps a position to a colour with + - * /, comparisons and bit-mask
// selects only, so results are bit-identical on every IEEE-754 double build.
// No branch in sample() depends on the position.
#ifndef TINTAXIS_HOST_GRADIENT_EVAL_H
#define TINTAXIS_HOST_GRADIENT_EVAL_H

#include <cstdint>
#include <vector>

#include "plugin_abi.h"

namespace shost {

// Blend from a knot to the next one, chosen by the left knot.
constexpr int32_t k_interp_step = 0;
constexpr int32_t k_interp_linear = 1;
constexpr int32_t k_interp_smooth = 2;  // default; any other value acts like it

struct Knot {
    tx_vector col;
    double brightness;
    double pos;
    double bias;
    int32_t index;
    int32_t interpolation;
};

// A gradient ready for sampling.  Immutable after prepare(): sample() is
// const, takes no lock and allocates nothing, so any number of threads may
// call it at once.  A default-constructed gradient has no knots (black).
// The gradient library's calc_pixel entry (tx_gradient_library): records
// the call when the context is tracing, then writes the colour of g's
// prepared form at pos to *out, black when g is null or not prepared.  The
// sampler is inlined into it, so that a sample costs the build one call.
void gradient_calc_pixel(tx_host_context* ctx, const tx_gradient* g, double pos, tx_vector* out);

class PreparedGradient {
public:
    // Knots are ordered by position; equal positions keep their input order.
    // A NaN knot position counts as 0.
    static PreparedGradient prepare(const std::vector<Knot>& knots);

    // Colour at pos.  At or below the first knot (and for NaN): the first
    // knot's colour; at or above the last: the last knot's.  Where several
    // knots share an inner position, the last of them in order starts the
    // next blend, so that position shows its colour.
    tx_vector sample(double pos) const noexcept {
        tx_vector c;
        sample(pos, &c);
        return c;
    }
    // The same colour written to *out, so that a caller handing on its own
    // out pointer needs no copy.
    void sample(double pos, tx_vector* out) const noexcept;

    // Number of knots kept.
    std::size_t size() const noexcept { return knots_.size(); }

private:
    friend void gradient_calc_pixel(tx_host_context*, const tx_gradient*, double, tx_vector*);
    // sample()'s body, inlined into the gradient library's entry as well.
    [[gnu::always_inline]] inline void sample_inline(double pos, tx_vector* out) const noexcept;

    struct Prepared {
        double pos;
        tx_vector col;   // col * brightness
        double bias;     // clamped to [0.01, 0.99], NaN -> 0.5
        int32_t interpolation;
    };
    // The blend from knot i to knot i + 1.  The differences are those
    // sample() would compute, so keeping them changes no bit.
    struct Segment {
        double pos;             // the left knot's
        double span;            // right pos - left pos
        double reciprocal;      // 1 / span when that is exact, else 0
        tx_vector col;          // the left knot's colour
        tx_vector diff;         // right colour - left colour
        double bias;            // the left knot's
        double rest;            // 1 - bias
        uint64_t linear_mask;   // all ones when the weight is f (linear)
        uint64_t smooth_mask;   // all ones when the weight is 3f^2 - 2f^3; both 0: step
    };
    std::vector<Prepared> knots_;
    std::vector<double> positions_;   // knots_[i].pos, packed for the search
    std::vector<Segment> segments_;   // knots_.size() - 1 of them
    bool half_bias_ = true;           // every segment's bias is 0.5
    bool exact_reciprocals_ = true;   // every segment's span has an exact reciprocal
};

}  // namespace shost

#endif
