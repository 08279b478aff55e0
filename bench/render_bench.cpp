// Parallel render: samples per second with 1, 2 and every core, and the
// speed-up over one thread as a fraction of linear (1.0 = linear).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "bench_session.h"
#include "render.h"

namespace txbench {
namespace {

// Image side per configuration: large enough that the serial part of a
// pass (InitRender, the image's allocation, starting the threads) stays
// small beside the sampling.
int side_of(const Config& config) { return config.name == "defaults" ? 1024 : 256; }

// Samples per second of the one-thread run of each build and configuration,
// as measured earlier in this process.
std::map<std::string, double>& single_thread_rates()
{
    static std::map<std::string, double> rates;
    return rates;
}

void bm_render(benchmark::State& state, std::string build, Config config)
{
    const unsigned threads = static_cast<unsigned>(state.range(0));
    Session s;
    std::string error;
    if (!open_session(build, config.settings, s, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    shost::RenderSettings settings;
    const int side = side_of(config);
    settings.width = side;
    settings.height = side;
    settings.samples = 1;
    settings.threads = threads;
    shost::Image image;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!shost::render(*s.shader, settings, image, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(image.rgb.data());
    }
    if (state.iterations() == 0 || seconds <= 0.0)
        return;
    const double samples = static_cast<double>(side) * side * static_cast<double>(state.iterations());
    const double rate = samples / seconds;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["samples_per_second"] = rate;
    const std::string key = build + "/" + config.name;
    if (threads == 1) {
        single_thread_rates()[key] = rate;
    } else if (auto it = single_thread_rates().find(key); it != single_thread_rates().end()) {
        state.counters["speedup"] = rate / it->second;
        state.counters["of_linear"] = rate / (it->second * threads);
    }
}

const bool registered = [] {
    const unsigned all = std::max(1u, std::thread::hardware_concurrency());
    for (const std::string& build : builds())
        for (const Config& config : sample_configs()) {
            if (config.name != "defaults" && config.name != "turbulence_displace")
                continue;
            auto* b = benchmark::RegisterBenchmark(("render/" + label(build) + "/" + config.name).c_str(),
                                                   bm_render, build, config);
            b->ArgName("threads")->Arg(1);
            if (all >= 2)
                b->Arg(2);
            if (all > 2)
                b->Arg(static_cast<int64_t>(all));
            b->UseRealTime()->Unit(benchmark::kMillisecond);
        }
    return true;
}();

}  // namespace
}  // namespace txbench
