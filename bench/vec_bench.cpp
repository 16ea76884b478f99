// Vec push against std::vector push_back: a fresh vector per iteration, so growth is included.
#include <lumo/alloc/vec/vec.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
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

BENCHMARK_MAIN();
