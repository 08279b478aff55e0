// noise.h - the stand-in host's fractal noise (tx_host_table.turbulence).
//
// Four-dimensional gradient noise: x, y, z of the point plus scene time as
// the fourth coordinate, so the pattern drifts as time runs.  Every value is
// computed with + - * /, floor, comparisons and integer tables only, so the
// same input gives the same bits on every IEEE-754 double build (64-bit and
// 32-bit SSE2 Linux, Windows).  Pure functions: no allocation, no mutable
// state, callable from any number of threads at once.
#ifndef TINTAXIS_HOST_NOISE_H
#define TINTAXIS_HOST_NOISE_H

#include "plugin_abi.h"

namespace shost {

// Highest octave count turbulence() uses; larger counts are clamped to it.
constexpr double k_max_octaves = 16.0;

// One octave of signed gradient noise at (x, y, z, w), roughly in [-1, 1]
// (not clamped).  It is 0 at every integer lattice point and repeats every
// 256 units along each axis.  A coordinate of magnitude 2^61 or more (where
// every double is a multiple of 256) behaves like 0.  Any NaN or infinite
// coordinate gives 0.
double gradient_noise4(double x, double y, double z, double w) noexcept;

// Fractal sum of gradient_noise4 at (p, t), always in [0, 1].
//
// Octave k (k = 0, 1, ...) samples gradient_noise4 at (p*2^k, t*2^k) with
// weight 2^-k.  octaves is clamped to [0, k_max_octaves] (NaN counts as 0);
// its whole part n sums octaves 0..n-1 at full weight, its fraction f adds
// octave n at f times its weight.  The sum is divided by the total weight
// used.  absolute == false maps the signed result with 0.5 + 0.5*x;
// absolute == true sums the magnitude of each octave instead.  Either result
// is clamped to [0, 1].
//
// No octaves (octaves <= 0 or NaN), or a NaN/infinite coordinate or time,
// give 0.5 (signed) or 0 (absolute).
double turbulence(const tx_vector& p, double t, double octaves, bool absolute) noexcept;

}  // namespace shost

#endif
