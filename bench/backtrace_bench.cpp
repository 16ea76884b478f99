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

// Recurses to `depth` frames below the benchmark loop and runs `f` there. Kept out of line and
// out of tail position so that each level is a real frame.
template <class F>
[[gnu::noinline]] size_t at_depth(int depth, F& f) {
    if (depth <= 1) return f();
    size_t r = at_depth(depth - 1, f);
    benchmark::DoNotOptimize(r);
    return r + 1;
}

void BM_Backtrace_Capture50_Lumo(benchmark::State& state) {
    auto capture = [] {
        lumo::std::backtrace::Backtrace b = lumo::std::backtrace::Backtrace::force_capture();
        benchmark::DoNotOptimize(&b);
        return static_cast<size_t>(b.status());
    };
    for (auto _ : state) benchmark::DoNotOptimize(at_depth(DEPTH, capture));
}
BENCHMARK(BM_Backtrace_Capture50_Lumo);

#if LUMO_HAVE_BOOST_STACKTRACE
void BM_Backtrace_Capture50_Boost(benchmark::State& state) {
    auto capture = [] {
        boost::stacktrace::stacktrace st;
        benchmark::DoNotOptimize(&st);
        return st.size();
    };
    for (auto _ : state) benchmark::DoNotOptimize(at_depth(DEPTH, capture));
}
BENCHMARK(BM_Backtrace_Capture50_Boost);
#endif

}  // namespace

BENCHMARK_MAIN();
