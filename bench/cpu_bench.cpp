// The program-facing feature query against GCC's and clang's __builtin_cpu_supports: both read
// a process-wide word filled once and test a bit. The answer goes through DoNotOptimize, so the
// load is made on every iteration.
#include <lumo/std_detect/detect/arch/x86.hpp>

#include <benchmark/benchmark.h>

namespace {

using lumo::std_detect::Feature;

void BM_Cpu_QueryAvx2_Lumo(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(lumo::std_detect::is_x86_feature_detected(Feature::avx2));
}
void BM_Cpu_QueryAvx2_Builtin(benchmark::State& state) {
    __builtin_cpu_init();
    for (auto _ : state) benchmark::DoNotOptimize(__builtin_cpu_supports("avx2"));
}

// Four features in turn, through the same switch on both sides (__builtin_cpu_supports takes
// only literals); Lumo's fourth is xsaveopt, feature 63, in the second word of the cache.
void BM_Cpu_QueryFour_Lumo(benchmark::State& state) {
    unsigned i = 0;
    for (auto _ : state) {
        bool r;
        switch (i & 3) {
            case 0: r = lumo::std_detect::is_x86_feature_detected(Feature::sse4_2); break;
            case 1: r = lumo::std_detect::is_x86_feature_detected(Feature::avx2); break;
            case 2: r = lumo::std_detect::is_x86_feature_detected(Feature::bmi2); break;
            default: r = lumo::std_detect::is_x86_feature_detected(Feature::xsaveopt); break;
        }
        benchmark::DoNotOptimize(r);
        ++i;
        benchmark::DoNotOptimize(i);
    }
}
void BM_Cpu_QueryFour_Builtin(benchmark::State& state) {
    __builtin_cpu_init();
    unsigned i = 0;
    for (auto _ : state) {
        bool r;
        switch (i & 3) {
            case 0: r = __builtin_cpu_supports("sse4.2"); break;
            case 1: r = __builtin_cpu_supports("avx2"); break;
            case 2: r = __builtin_cpu_supports("bmi2"); break;
            default: r = __builtin_cpu_supports("avx512f"); break;
        }
        benchmark::DoNotOptimize(r);
        ++i;
        benchmark::DoNotOptimize(i);
    }
}

}  // namespace

BENCHMARK(BM_Cpu_QueryAvx2_Lumo);
BENCHMARK(BM_Cpu_QueryAvx2_Builtin);
BENCHMARK(BM_Cpu_QueryFour_Lumo);
BENCHMARK(BM_Cpu_QueryFour_Builtin);

BENCHMARK_MAIN();
