// Reading the clocks: Instant::now and SystemTime::now against a bare clock_gettime of the same
// clock (one call each; the library's side adds the call into the shared object and the check
// of the nanosecond field). Elapsed time since a reading against clock_gettime plus the
// subtraction by hand. The Debug form of a duration has no peer.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/time/duration.hpp>
#include <lumo/std/time/instant.hpp>
#include <lumo/std/time/system_time.hpp>

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <random>
#include <vector>

#include "buffer_sink.hpp"

namespace {

using lumo::core::time::Duration;
using lumo::std::time::Instant;
using lumo::std::time::SystemTime;

void BM_Time_InstantNow_Lumo(benchmark::State& state) {
    for (auto _ : state) {
        Instant t = Instant::now();
        benchmark::DoNotOptimize(t);
    }
}

void BM_Time_InstantNow_ClockGettime(benchmark::State& state) {
    for (auto _ : state) {
        struct timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        benchmark::DoNotOptimize(t);
    }
}

void BM_Time_SystemTimeNow_Lumo(benchmark::State& state) {
    for (auto _ : state) {
        SystemTime t = SystemTime::now();
        benchmark::DoNotOptimize(t);
    }
}

void BM_Time_SystemTimeNow_ClockGettime(benchmark::State& state) {
    for (auto _ : state) {
        struct timespec t;
        clock_gettime(CLOCK_REALTIME, &t);
        benchmark::DoNotOptimize(t);
    }
}

// The time since a reading, in nanoseconds.
void BM_Time_ElapsedNanos_Lumo(benchmark::State& state) {
    const Instant start = Instant::now();
    for (auto _ : state) {
        std::uint64_t ns = static_cast<std::uint64_t>(start.elapsed().as_nanos());
        benchmark::DoNotOptimize(ns);
    }
}

void BM_Time_ElapsedNanos_ClockGettime(benchmark::State& state) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (auto _ : state) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::int64_t ns = (now.tv_sec - start.tv_sec) * 1'000'000'000 + (now.tv_nsec - start.tv_nsec);
        benchmark::DoNotOptimize(ns);
    }
}

// {:?} of durations spread over the four units, with and without a precision.
void BM_Time_DurationDebug_Lumo(benchmark::State& state) {
    std::mt19937_64 rng(1);
    std::vector<Duration> values;
    for (int i = 0; i < 1024; ++i) {
        std::uint64_t nanos = rng() >> (rng() % 40 + 10);
        values.push_back(Duration::from_nanos(nanos));
    }
    lumo_bench::BufferSink sink;
    std::size_t i = 0;
    for (auto _ : state) {
        sink.clear();
        const Duration& d = values[i++ & 1023];
        auto r = lumo::core::fmt::write(sink, lumo::core::fmt::format_args<"{:?} {:.2?}">(d, d));
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(sink.data());
    }
}

}  // namespace

BENCHMARK(BM_Time_InstantNow_Lumo);
BENCHMARK(BM_Time_InstantNow_ClockGettime);
BENCHMARK(BM_Time_SystemTimeNow_Lumo);
BENCHMARK(BM_Time_SystemTimeNow_ClockGettime);
BENCHMARK(BM_Time_ElapsedNanos_Lumo);
BENCHMARK(BM_Time_ElapsedNanos_ClockGettime);
BENCHMARK(BM_Time_DurationDebug_Lumo);

BENCHMARK_MAIN();
