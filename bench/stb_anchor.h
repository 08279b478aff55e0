// stb_perlin's 3D noise and turbulence, the outside anchor the host's noise
// is measured against.  Only the benchmarks link it: it is in no build that
// ships and not in the host library.
#pragma once

namespace txbench {

// stb_perlin_noise3(x, y, z, 0, 0, 0): one octave, wrapping every 256.
float stb_noise3(float x, float y, float z);

// stb_perlin_turbulence_noise3 with lacunarity 2 and gain 0.5: the sum of
// |noise| over `octaves` octaves, each at twice the frequency and half the
// weight of the one before.
float stb_turbulence3(float x, float y, float z, int octaves);

}  // namespace txbench
