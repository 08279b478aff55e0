// One call of the host's four-dimensional noise beside one call of
// stb_perlin's 3D noise, on the same random points in one timed loop each.
// Random points, not a repeated point or a sweep: those would let the branch
// predictor hide data-dependent branches.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "noise.h"
#include "stb_anchor.h"

namespace txbench {
namespace {

struct Point {
    double x, y, z, w;
    float fx, fy, fz;
};

// Points spread over many lattice cells and both signs.
std::vector<Point> random_points(size_t n)
{
    std::vector<Point> out(n);
    uint64_t state = 0x6e6f697365ull;
    auto next = [&state]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) * 0x1p-53;  // [0, 1)
    };
    for (Point& p : out) {
        p.x = 40.0 * next() - 20.0;
        p.y = 40.0 * next() - 20.0;
        p.z = 40.0 * next() - 20.0;
        p.w = 8.0 * next();
        p.fx = static_cast<float>(p.x);
        p.fy = static_cast<float>(p.y);
        p.fz = static_cast<float>(p.z);
    }
    return out;
}

constexpr size_t kPoints = 4096;
constexpr size_t kBatch = 512;

void bm_noise(benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    const std::vector<Point> points = random_points(kPoints);
    double host_seconds = 0.0, stb_seconds = 0.0;
    size_t next = 0;
    uint64_t count = 0;
    for (auto _ : state) {
        const Point* batch = &points[next];
        next = (next + kBatch) % kPoints;
        const auto t0 = clock::now();
        for (size_t i = 0; i < kBatch; ++i) {
            double n = shost::gradient_noise4(batch[i].x, batch[i].y, batch[i].z, batch[i].w);
            benchmark::DoNotOptimize(n);
        }
        const auto t1 = clock::now();
        for (size_t i = 0; i < kBatch; ++i) {
            float n = stb_noise3(batch[i].fx, batch[i].fy, batch[i].fz);
            benchmark::DoNotOptimize(n);
        }
        const auto t2 = clock::now();
        const double host = std::chrono::duration<double>(t1 - t0).count();
        host_seconds += host;
        stb_seconds += std::chrono::duration<double>(t2 - t1).count();
        count += kBatch;
        state.SetIterationTime(host);
    }
    if (count == 0)
        return;
    state.SetItemsProcessed(static_cast<int64_t>(count));
    state.counters["ns_per_call"] = host_seconds * 1e9 / static_cast<double>(count);
    state.counters["stb_ns_per_call"] = stb_seconds * 1e9 / static_cast<double>(count);
    state.counters["stb_ratio"] = host_seconds / stb_seconds;
}

BENCHMARK(bm_noise)->Name("noise/gradient_noise4")->UseManualTime();

}  // namespace
}  // namespace txbench
