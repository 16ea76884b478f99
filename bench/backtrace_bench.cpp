// Capturing the stack without resolving it: Backtrace::force_capture 50 frames down against
// Boost.Stacktrace's capture (its basic backend, which records addresses only) at the same depth.
// Both walk with the platform unwinder; the frames are owned by the value and freed with it.
#include <lumo/std/backtrace.hpp>

#include <benchmark/benchmark.h>

#if LUMO_HAVE_BOOST_STACKTRACE
#include <boost/stacktrace.hpp>
#endif

namespace {

constexpr int DEPTH = 50;

// Recurses to `depth` frames below the benchmark loop and calls `capture` there. One function
// for both sides, so the 50 frames walked are the same code; each capture is a function of
// its own (inlined here, its destructors would lengthen the unwind table every frame shares).
[[gnu::noinline]] size_t at_depth(int depth, size_t (*capture)()) {
    if (depth <= 1) return capture();
    size_t r = at_depth(depth - 1, capture);
    benchmark::DoNotOptimize(r);
    return r + 1;
}

[[gnu::noinline]] size_t capture_lumo() {
    lumo::std::backtrace::Backtrace b = lumo::std::backtrace::Backtrace::force_capture();
    benchmark::DoNotOptimize(&b);
    return static_cast<size_t>(b.status());
}

void BM_Backtrace_Capture50_Lumo(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(at_depth(DEPTH, &capture_lumo));
}
BENCHMARK(BM_Backtrace_Capture50_Lumo);

#if LUMO_HAVE_BOOST_STACKTRACE
[[gnu::noinline]] size_t capture_boost() {
    boost::stacktrace::stacktrace st;
    benchmark::DoNotOptimize(&st);
    return st.size();
}

void BM_Backtrace_Capture50_Boost(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(at_depth(DEPTH, &capture_boost));
}
BENCHMARK(BM_Backtrace_Capture50_Boost);
#endif

}  // namespace

BENCHMARK_MAIN();
