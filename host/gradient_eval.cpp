// gradient_eval.cpp - colour-gradient evaluation for the stand-in host.
#include "gradient_eval.h"

#include <algorithm>

namespace shost {
namespace {

double clamp_bias(double bias) noexcept {
    if (!(bias == bias)) return 0.5;  // NaN
    if (bias < 0.01) return 0.01;
    if (bias > 0.99) return 0.99;
    return bias;
}

// Moves the blend's midpoint to f == bias.  Written as (f / bias) * 0.5 and
// 0.5 + ((f - bias) / (1 - bias)) * 0.5 so that bias 0.5 gives back f bit for
// bit, subnormal f included (0.5 * f would round away its last bit).
double apply_bias(double f, double bias) noexcept {
    if (f < bias) return (f / bias) * 0.5;
    const double up = (f - bias) / (1.0 - bias);
    return 0.5 + up * 0.5;
}

double weight(double f, int32_t interpolation) noexcept {
    switch (interpolation) {
    case k_interp_step:
        return 0.0;
    case k_interp_linear:
        return f;
    default: {  // smooth: 3f^2 - 2f^3 as f*f*(3 - 2f)
        const double f2 = f * f;
        const double k = 3.0 - 2.0 * f;
        return f2 * k;
    }
    }
}

tx_vector blend(const tx_vector& a, const tx_vector& b, double w) noexcept {
    return tx_vector{a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w, a.z + (b.z - a.z) * w};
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
    return g;
}

tx_vector PreparedGradient::sample(double pos) const noexcept {
    if (knots_.empty()) return tx_vector{0.0, 0.0, 0.0};
    const Prepared& first = knots_.front();
    const Prepared& last = knots_.back();
    if (!(pos > first.pos)) return first.col;  // also NaN
    if (pos >= last.pos) return last.col;

    // first.pos < pos < last.pos: b is the first knot past pos, a the one
    // before it, so a.pos <= pos < b.pos.
    const auto it = std::upper_bound(knots_.begin(), knots_.end(), pos,
                                     [](double v, const Prepared& k) { return v < k.pos; });
    const Prepared& b = *it;
    const Prepared& a = *(it - 1);
    if (b.pos == a.pos) return b.col;

    double f = (pos - a.pos) / (b.pos - a.pos);
    // Infinite knot positions can make f NaN or leave [0, 1]; keep it inside.
    if (!(f > 0.0)) f = 0.0;
    if (f > 1.0) f = 1.0;

    const double w = weight(apply_bias(f, a.bias), a.interpolation);
    return blend(a.col, b.col, w);
}

}  // namespace shost
