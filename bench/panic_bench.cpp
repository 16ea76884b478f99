// Catching panics. A closure that does not panic, under catch_unwind against the same closure
// called directly: one that checksums 16 words, and one that makes a single short call (the
// fixed cost of the catch, no target). A panic raised at the bottom of N program frames (each with a destructor to
// run) and caught above them, against a C++ throw of an int caught by `catch (int)` over the
// same N frames.
#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/std/panic/catch_unwind.hpp>
#include <lumo/std/panic/panic_hook.hpp>
#include <lumo/std/panicking/panicking.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using lumo::alloc::boxed::BoxAny;
using lumo::std::panic::catch_unwind;

// The closure's work: a short checksum over 16 words, out of line so both sides call it.
std::uint32_t words[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
[[gnu::noinline]] std::uint32_t checksum(const std::uint32_t* w, std::uint32_t seed) {
    std::uint32_t h = seed;
    for (int i = 0; i < 16; ++i) h = (h ^ w[i]) * 0x01000193u;
    return h;
}

// Each call's result is the next one's seed, so no call can be left out or overlap the next;
// the last seed is kept in `sink`. (Not benchmark::DoNotOptimize(seed): GCC 12 drops the
// store to a variable that its "+m,r" operand names when the variable's address has escaped,
// as it has here into the closure.)
volatile std::uint32_t sink;

void BM_Panic_CatchNoPanic_Lumo(benchmark::State& state) {
    std::uint32_t seed = 1;
    for (auto _ : state) {
        auto r = catch_unwind([&] { return checksum(words, seed); });
        seed = r.value_unchecked();
    }
    sink = seed;
}

void BM_Panic_CatchNoPanic_Direct(benchmark::State& state) {
    std::uint32_t seed = 1;
    for (auto _ : state) {
        auto f = [&] { return checksum(words, seed); };
        seed = f();
    }
    sink = seed;
}

// The fixed cost: a closure whose own work is one short call.
[[gnu::noinline]] std::uint32_t next(std::uint32_t s) { return s * 3 + 1; }

void BM_Panic_CatchShort_Lumo(benchmark::State& state) {
    std::uint32_t seed = 1;
    for (auto _ : state) {
        auto r = catch_unwind([&] { return next(seed); });
        seed = r.value_unchecked();
    }
    sink = seed;
}

void BM_Panic_CatchShort_Direct(benchmark::State& state) {
    std::uint32_t seed = 1;
    for (auto _ : state) {
        auto f = [&] { return next(seed); };
        seed = f();
    }
    sink = seed;
}

// One destructor per frame, on both sides.
struct Guard {
    int* count;
    ~Guard() { ++*count; }
};

// The panic at the bottom never returns, which GCC takes for endless recursion.
#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline]] void descend_lumo(int depth, int* count) {
    Guard g{count};
    if (depth == 0) {
        // Raised as a caught payload is re-raised: counted, no hook, no report.
        lumo::std::panic::resume_unwind(BoxAny::new_<int>(depth));
    }
    descend_lumo(depth - 1, count);
    benchmark::ClobberMemory();
}

[[gnu::noinline]] void descend_cxx(int depth, int* count) {
    Guard g{count};
    if (depth == 0) throw depth;
    descend_cxx(depth - 1, count);
    benchmark::ClobberMemory();
}

void BM_Panic_Unwind_Lumo(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    int count = 0;
    for (auto _ : state) {
        auto r = catch_unwind([&] { descend_lumo(depth, &count); });
        benchmark::DoNotOptimize(r.is_err());
    }
    if (count != static_cast<int>(state.iterations()) * (depth + 1)) state.SkipWithError("destructors did not run");
}

void BM_Panic_Unwind_Cxx(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    int count = 0;
    for (auto _ : state) {
        bool caught = false;
        try {
            descend_cxx(depth, &count);
        } catch (int) {
            caught = true;
        }
        benchmark::DoNotOptimize(caught);
    }
    if (count != static_cast<int>(state.iterations()) * (depth + 1)) state.SkipWithError("destructors did not run");
}

}  // namespace

BENCHMARK(BM_Panic_CatchNoPanic_Lumo);
BENCHMARK(BM_Panic_CatchNoPanic_Direct);
BENCHMARK(BM_Panic_CatchShort_Lumo);
BENCHMARK(BM_Panic_CatchShort_Direct);
BENCHMARK(BM_Panic_Unwind_Lumo)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(BM_Panic_Unwind_Cxx)->Arg(1)->Arg(8)->Arg(32);

BENCHMARK_MAIN();
