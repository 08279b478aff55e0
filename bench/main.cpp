// The benchmarks' main: Google Benchmark's, with the CPU model added to the
// context it prints.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos)
                benchmark::AddCustomContext("cpu_model", line.substr(colon + 2));
            break;
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
