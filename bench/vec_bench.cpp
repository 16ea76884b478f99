// Vec push against std::vector push_back: a fresh vector per iteration, so growth is included.
// The C library's allocator thresholds are fixed for the whole binary (see main), so that the
// rows measure the containers and not when the allocator gives memory back to the system.
#include <lumo/alloc/vec/vec.hpp>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct Record {
    std::uint64_t a, b, c, d;
};
static_assert(sizeof(Record) == 32);

template <class T>
T make(std::size_t i) {
    if constexpr (std::is_same_v<T, Record>) return Record{i, i + 1, i + 2, i + 3};
    else return static_cast<T>(i);
}

template <class T>
void push_lumo(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        lumo::alloc::vec::Vec<T> v;
        for (std::size_t i = 0; i < n; ++i) v.push(make<T>(i));
        benchmark::DoNotOptimize(v.as_ptr());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

template <class T>
void push_std(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        std::vector<T> v;
        for (std::size_t i = 0; i < n; ++i) v.push_back(make<T>(i));
        benchmark::DoNotOptimize(v.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_Vec_PushU8_Lumo(benchmark::State& s) { push_lumo<std::uint8_t>(s); }
void BM_Vec_PushU8_Std(benchmark::State& s) { push_std<std::uint8_t>(s); }
void BM_Vec_PushU64_Lumo(benchmark::State& s) { push_lumo<std::uint64_t>(s); }
void BM_Vec_PushU64_Std(benchmark::State& s) { push_std<std::uint64_t>(s); }
void BM_Vec_PushRecord32_Lumo(benchmark::State& s) { push_lumo<Record>(s); }
void BM_Vec_PushRecord32_Std(benchmark::State& s) { push_std<Record>(s); }

}  // namespace

BENCHMARK(BM_Vec_PushU8_Lumo)->Arg(16)->Arg(4096);
BENCHMARK(BM_Vec_PushU8_Std)->Arg(16)->Arg(4096);
BENCHMARK(BM_Vec_PushU64_Lumo)->Arg(16)->Arg(4096);
BENCHMARK(BM_Vec_PushU64_Std)->Arg(16)->Arg(4096);
BENCHMARK(BM_Vec_PushRecord32_Lumo)->Arg(16)->Arg(4096);
BENCHMARK(BM_Vec_PushRecord32_Std)->Arg(16)->Arg(4096);

// With the default thresholds, a 4096 x 32-byte vector ends in a 128 KiB block: at the dynamic
// mmap threshold, and above the trim threshold, so freeing it shrinks the heap with brk (about
// two calls per iteration) and the next iteration grows it again. Fixed thresholds, set once
// before any benchmark runs, keep every block of these rows on the heap and the heap in place,
// for both sides alike.
int main(int argc, char** argv) {
    constexpr int MMAP_THRESHOLD = 16 << 20;
    constexpr int TRIM_THRESHOLD = 256 << 20;
    constexpr int TOP_PAD = 16 << 20;
    if (mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD) != 1 || mallopt(M_TRIM_THRESHOLD, TRIM_THRESHOLD) != 1 ||
        mallopt(M_TOP_PAD, TOP_PAD) != 1) {
        std::fprintf(stderr, "bench_vec: mallopt refused the allocator thresholds\n");
        return 1;
    }
    benchmark::AddCustomContext("malloc", "M_MMAP_THRESHOLD=16MiB M_TRIM_THRESHOLD=256MiB M_TOP_PAD=16MiB");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
