// Formatting a three-argument message into a new string: alloc::fmt::format against {fmt}'s
// fmt::format and snprintf into a buffer then std::string.
#include <lumo/alloc/fmt/format.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#if LUMO_HAVE_FMT
#include <fmt/format.h>
#endif

namespace {

// Varying arguments so that nothing folds to a constant.
struct Args {
    int count;
    const char* item;
    std::uint64_t id;
};
Args args_for(std::uint64_t i) {
    static const char* const items[] = {"apples", "pears", "plums", "figs"};
    return Args{static_cast<int>(i % 1000), items[i % 4], 1234567890123ull + i * 7919};
}

void BM_Format_ThreeArgs_Lumo(benchmark::State& state) {
    std::uint64_t i = 0;
    for (auto _ : state) {
        Args a = args_for(i++);
        lumo::alloc::string::String s =
            lumo::alloc::fmt::format<"{} items cost {} at {}">(a.count, lumo::Str(a.item), a.id);
        benchmark::DoNotOptimize(s.as_ptr());
    }
}
BENCHMARK(BM_Format_ThreeArgs_Lumo);

#if LUMO_HAVE_FMT
void BM_Format_ThreeArgs_Fmt(benchmark::State& state) {
    std::uint64_t i = 0;
    for (auto _ : state) {
        Args a = args_for(i++);
        std::string s = fmt::format("{} items cost {} at {}", a.count, a.item, a.id);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_Format_ThreeArgs_Fmt);
#endif

void BM_Format_ThreeArgs_Snprintf(benchmark::State& state) {
    std::uint64_t i = 0;
    for (auto _ : state) {
        Args a = args_for(i++);
        char buf[128];
        int n = std::snprintf(buf, sizeof buf, "%d items cost %s at %llu", a.count, a.item,
                              static_cast<unsigned long long>(a.id));
        std::string s(buf, static_cast<std::size_t>(n));
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_Format_ThreeArgs_Snprintf);

// A message whose output outgrows the estimate (twice the literal text), so the String grows.
void BM_Format_LongArgs_Lumo(benchmark::State& state) {
    std::uint64_t i = 0;
    for (auto _ : state) {
        Args a = args_for(i++);
        lumo::alloc::string::String s = lumo::alloc::fmt::format<"{}/{}/{}/{}/{}">(a.id, a.id + 1, a.id + 2, lumo::Str(a.item), a.count);
        benchmark::DoNotOptimize(s.as_ptr());
    }
}
BENCHMARK(BM_Format_LongArgs_Lumo);

#if LUMO_HAVE_FMT
void BM_Format_LongArgs_Fmt(benchmark::State& state) {
    std::uint64_t i = 0;
    for (auto _ : state) {
        Args a = args_for(i++);
        std::string s = fmt::format("{}/{}/{}/{}/{}", a.id, a.id + 1, a.id + 2, a.item, a.count);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_Format_LongArgs_Fmt);
#endif

}  // namespace

BENCHMARK_MAIN();
