// A three-argument message ("{} items cost {} at {}": i32, text, u64), as whole calls next to
// the peers that do the same work:
//
//  ThreeArgs       into a new string: alloc::fmt::format against fmt::format (_Fmt), its
//                  compiled form fmt::format(FMT_COMPILE(...)) (_FmtCompile), and snprintf into
//                  a buffer, then std::string (_Snprintf).
//  ThreeArgsWrite  into a fixed buffer: core::fmt::write into a buffer sink against
//                  fmt::format_to into a char buffer (_Fmt) and its compiled form (_FmtCompile).
//  LongArgs        five arguments whose output outgrows the estimate, into a new string.
//
// Each iteration takes the next of 1024 argument sets: integers of random bit length and sign,
// texts of several lengths, so that nothing folds and the lengths vary.
#include "buffer_sink.hpp"

#include <lumo/alloc/fmt/format.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#if LUMO_HAVE_FMT
#include <fmt/compile.h>
#include <fmt/format.h>
#endif

namespace {

constexpr std::size_t N = 1024;

struct Args {
    std::int32_t count;
    std::string_view item;  // a static text; both sides get its length, neither measures it
    std::uint64_t id;
};

const std::vector<Args>& arg_sets() {
    static const std::vector<Args> v = [] {
        static constexpr std::string_view items[] = {"figs", "apples", "plums", "blood oranges", "kiwi",
                                                     "sweet chestnuts", "pears", "dates"};
        std::mt19937_64 rng(7);
        std::vector<Args> out(N);
        for (auto& a : out) {
            // One draw per statement, so the sets do not depend on evaluation order.
            std::uint32_t c = static_cast<std::uint32_t>(rng());
            c >>= rng() % 32;
            a.count = static_cast<std::int32_t>((rng() & 1) ? 0u - c : c);
            a.item = items[rng() % std::size(items)];
            a.id = rng();
            a.id >>= rng() % 64;
        }
        return out;
    }();
    return v;
}

lumo::Str str(std::string_view s) { return lumo::Str(s.data(), s.size()); }

// Runs `body(args)` once per iteration over the argument sets in turn.
template <class Body>
void each_args(benchmark::State& state, Body body) {
    const auto& sets = arg_sets();
    std::size_t i = 0;
    for (auto _ : state) {
        body(sets[i]);
        i = (i + 1) % N;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_Format_ThreeArgs_Lumo(benchmark::State& state) {
    each_args(state, [](const Args& a) {
        lumo::alloc::string::String s = lumo::alloc::fmt::format<"{} items cost {} at {}">(a.count, str(a.item), a.id);
        benchmark::DoNotOptimize(s.as_ptr());
    });
}
BENCHMARK(BM_Format_ThreeArgs_Lumo);

#if LUMO_HAVE_FMT
void BM_Format_ThreeArgs_Fmt(benchmark::State& state) {
    each_args(state, [](const Args& a) {
        std::string s = fmt::format("{} items cost {} at {}", a.count, a.item, a.id);
        benchmark::DoNotOptimize(s.data());
    });
}
BENCHMARK(BM_Format_ThreeArgs_Fmt);

void BM_Format_ThreeArgs_FmtCompile(benchmark::State& state) {
    each_args(state, [](const Args& a) {
        std::string s = fmt::format(FMT_COMPILE("{} items cost {} at {}"), a.count, a.item, a.id);
        benchmark::DoNotOptimize(s.data());
    });
}
BENCHMARK(BM_Format_ThreeArgs_FmtCompile);
#endif

void BM_Format_ThreeArgs_Snprintf(benchmark::State& state) {
    each_args(state, [](const Args& a) {
        char buf[128];
        int n = std::snprintf(buf, sizeof buf, "%d items cost %.*s at %llu", a.count, static_cast<int>(a.item.size()),
                              a.item.data(), static_cast<unsigned long long>(a.id));
        std::string s(buf, static_cast<std::size_t>(n));
        benchmark::DoNotOptimize(s.data());
    });
}
BENCHMARK(BM_Format_ThreeArgs_Snprintf);

void BM_Format_ThreeArgsWrite_Lumo(benchmark::State& state) {
    lumo_bench::BufferSink sink;
    each_args(state, [&](const Args& a) {
        sink.clear();
        lumo::core::fmt::Result r = lumo::core::fmt::write<"{} items cost {} at {}">(sink, a.count, str(a.item), a.id);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(sink.data());
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_Format_ThreeArgsWrite_Lumo);

#if LUMO_HAVE_FMT
void BM_Format_ThreeArgsWrite_Fmt(benchmark::State& state) {
    char buf[256];
    each_args(state, [&](const Args& a) {
        char* e = fmt::format_to(buf, "{} items cost {} at {}", a.count, a.item, a.id);
        benchmark::DoNotOptimize(e);
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_Format_ThreeArgsWrite_Fmt);

void BM_Format_ThreeArgsWrite_FmtCompile(benchmark::State& state) {
    char buf[256];
    each_args(state, [&](const Args& a) {
        char* e = fmt::format_to(buf, FMT_COMPILE("{} items cost {} at {}"), a.count, a.item, a.id);
        benchmark::DoNotOptimize(e);
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_Format_ThreeArgsWrite_FmtCompile);
#endif

// A message whose output outgrows the estimate (twice the literal text), so the String grows.
void BM_Format_LongArgs_Lumo(benchmark::State& state) {
    each_args(state, [](const Args& a) {
        lumo::alloc::string::String s =
            lumo::alloc::fmt::format<"{}/{}/{}/{}/{}">(a.id, a.id + 1, a.id + 2, str(a.item), a.count);
        benchmark::DoNotOptimize(s.as_ptr());
    });
}
BENCHMARK(BM_Format_LongArgs_Lumo);

#if LUMO_HAVE_FMT
void BM_Format_LongArgs_Fmt(benchmark::State& state) {
    each_args(state, [](const Args& a) {
        std::string s = fmt::format("{}/{}/{}/{}/{}", a.id, a.id + 1, a.id + 2, a.item, a.count);
        benchmark::DoNotOptimize(s.data());
    });
}
BENCHMARK(BM_Format_LongArgs_Fmt);
#endif

}  // namespace

BENCHMARK_MAIN();
