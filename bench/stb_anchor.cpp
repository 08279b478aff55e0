// The one unit that compiles stb_perlin (Debian's libstb-dev, header only).
#include "stb_anchor.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_PERLIN_IMPLEMENTATION
#include <stb/stb_perlin.h>
#pragma GCC diagnostic pop

namespace txbench {

float stb_noise3(float x, float y, float z) { return stb_perlin_noise3(x, y, z, 0, 0, 0); }

float stb_turbulence3(float x, float y, float z, int octaves)
{
    return stb_perlin_turbulence_noise3(x, y, z, 2.0f, 0.5f, octaves);
}

}  // namespace txbench
