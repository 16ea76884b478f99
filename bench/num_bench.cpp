// Integer formatting: this library's Display and LowerHex through a Formatter over a buffer
// sink (what every "{}" placeholder costs), its format_into() without a formatter, next to
// std::to_chars and {fmt}'s format_to into a buffer. Each iteration formats 1024 values whose
// magnitudes are spread over every digit count.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/num/int.hpp>

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <random>
#include <vector>

#if defined(LUMO_HAVE_FMT) && LUMO_HAVE_FMT
#include <fmt/format.h>
#define LUMO_BENCH_WITH_FMT 1
#endif

namespace core = lumo::core;
using lumo::i64;
using lumo::u128;
using lumo::u32;
using lumo::u64;

namespace {

constexpr size_t N = 1024;

template <class T>
const std::vector<T>& values() {
    static const std::vector<T> v = [] {
        std::mt19937_64 rng(42);
        std::vector<T> out(N);
        for (auto& x : out) {
            u128 raw = (static_cast<u128>(rng()) << 64) | rng();
            unsigned bits = sizeof(T) * 8;
            raw >>= (128 - bits) + rng() % bits;  // a random bit length
            T value = static_cast<T>(raw);
            if constexpr (static_cast<T>(-1) < 0) {
                if (rng() & 1) value = static_cast<T>(u64{0} - static_cast<u64>(value));
            }
            x = value;
        }
        return out;
    }();
    return v;
}

// A sink over a fixed buffer, rewound before every value.
class BufferSink final : public core::fmt::Write {
public:
    char buf[256];
    size_t len = 0;
    core::fmt::Result write_str(lumo::Str s) override {
        std::memcpy(buf + len, s.data(), s.len());
        len += s.len();
        return core::result::Ok();
    }
};

template <class T, class Cap>
void lumo_capability(benchmark::State& state) {
    const auto& vs = values<T>();
    BufferSink sink;
    for (auto _ : state) {
        for (T v : vs) {
            sink.len = 0;
            core::fmt::Formatter f(sink);
            benchmark::DoNotOptimize(Cap::fmt(v, f));
            benchmark::DoNotOptimize(sink.buf[0]);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * N));
}

// A buffer-level writer: `Buffer` is the writer's buffer type, `write` the call under test.
template <class T, class Buffer, class Write>
void lumo_into(benchmark::State& state, Write write) {
    const auto& vs = values<T>();
    Buffer buf;
    for (auto _ : state) {
        for (T v : vs) {
            lumo::Str s = write(v, buf);
            benchmark::DoNotOptimize(s);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * N));
}

template <class T>
void lumo_format_into(benchmark::State& state) {
    lumo_into<T, core::num::NumBuffer<T>>(state, [](T v, core::num::NumBuffer<T>& b) { return core::num::format_into(v, b); });
}

template <class T>
void lumo_hex_into(benchmark::State& state) {
    lumo_into<T, core::num::RadixBuffer<T>>(state,
                                            [](T v, core::num::RadixBuffer<T>& b) { return core::num::format_hex_into(v, b); });
}


template <class T, int Base>
void to_chars(benchmark::State& state) {
    const auto& vs = values<T>();
    char buf[160];
    for (auto _ : state) {
        for (T v : vs) {
            auto r = std::to_chars(buf, buf + sizeof buf, v, Base);
            benchmark::DoNotOptimize(r.ptr);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * N));
}

// 128-bit values for std::to_chars: split into 10^19 blocks, the way a C++ programmer would
// without 128-bit support in <charconv>.
void to_chars_u128(benchmark::State& state) {
    const auto& vs = values<u128>();
    char buf[64];
    constexpr u64 E19 = 10000000000000000000ull;
    for (auto _ : state) {
        for (u128 v : vs) {
            char* p = buf;
            if (v >= E19) {
                u128 hi = v / E19;
                u64 lo = static_cast<u64>(v % E19);
                if (hi >= E19) {
                    p = std::to_chars(p, buf + sizeof buf, static_cast<u64>(hi / E19)).ptr;
                    u64 mid = static_cast<u64>(hi % E19);
                    char t[20];
                    auto e = std::to_chars(t, t + 20, mid).ptr;
                    std::memset(p, '0', 19 - static_cast<size_t>(e - t));
                    std::memcpy(p + 19 - (e - t), t, static_cast<size_t>(e - t));
                    p += 19;
                } else {
                    p = std::to_chars(p, buf + sizeof buf, static_cast<u64>(hi)).ptr;
                }
                char t[20];
                auto e = std::to_chars(t, t + 20, lo).ptr;
                std::memset(p, '0', 19 - static_cast<size_t>(e - t));
                std::memcpy(p + 19 - (e - t), t, static_cast<size_t>(e - t));
                p += 19;
            } else {
                p = std::to_chars(p, buf + sizeof buf, static_cast<u64>(v)).ptr;
            }
            benchmark::DoNotOptimize(p);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * N));
}

#ifdef LUMO_BENCH_WITH_FMT
template <class T, bool Hex>
void fmt_format_to(benchmark::State& state) {
    const auto& vs = values<T>();
    char buf[160];
    for (auto _ : state) {
        for (T v : vs) {
            char* e = Hex ? fmt::format_to(buf, "{:x}", v) : fmt::format_to(buf, "{}", v);
            benchmark::DoNotOptimize(e);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * N));
}
#endif

void BM_Num_DisplayU32_Lumo(benchmark::State& s) { lumo_capability<u32, core::fmt::Display<u32>>(s); }
void BM_Num_DisplayU32_ToChars(benchmark::State& s) { to_chars<u32, 10>(s); }
void BM_Num_DisplayU64_Lumo(benchmark::State& s) { lumo_capability<u64, core::fmt::Display<u64>>(s); }
void BM_Num_DisplayU64_ToChars(benchmark::State& s) { to_chars<u64, 10>(s); }
void BM_Num_DisplayI64_Lumo(benchmark::State& s) { lumo_capability<i64, core::fmt::Display<i64>>(s); }
void BM_Num_DisplayI64_ToChars(benchmark::State& s) { to_chars<i64, 10>(s); }
void BM_Num_DisplayU128_Lumo(benchmark::State& s) { lumo_capability<u128, core::fmt::Display<u128>>(s); }
void BM_Num_DisplayU128_ToChars(benchmark::State& s) { to_chars_u128(s); }
void BM_Num_LowerHexU64_Lumo(benchmark::State& s) { lumo_capability<u64, core::fmt::LowerHex<u64>>(s); }
void BM_Num_LowerHexU64_ToChars(benchmark::State& s) { to_chars<u64, 16>(s); }
void BM_Num_LowerHexU32_Lumo(benchmark::State& s) { lumo_capability<u32, core::fmt::LowerHex<u32>>(s); }
void BM_Num_LowerHexU32_ToChars(benchmark::State& s) { to_chars<u32, 16>(s); }
void BM_Num_FormatIntoU32_Lumo(benchmark::State& s) { lumo_format_into<u32>(s); }
void BM_Num_FormatIntoU64_Lumo(benchmark::State& s) { lumo_format_into<u64>(s); }
void BM_Num_FormatIntoI64_Lumo(benchmark::State& s) { lumo_format_into<i64>(s); }
void BM_Num_FormatIntoU128_Lumo(benchmark::State& s) { lumo_format_into<u128>(s); }
void BM_Num_HexIntoU32_Lumo(benchmark::State& s) { lumo_hex_into<u32>(s); }
void BM_Num_HexIntoU64_Lumo(benchmark::State& s) { lumo_hex_into<u64>(s); }

BENCHMARK(BM_Num_DisplayU32_Lumo);
BENCHMARK(BM_Num_FormatIntoU32_Lumo);
BENCHMARK(BM_Num_DisplayU32_ToChars);
BENCHMARK(BM_Num_DisplayU64_Lumo);
BENCHMARK(BM_Num_FormatIntoU64_Lumo);
BENCHMARK(BM_Num_DisplayU64_ToChars);
BENCHMARK(BM_Num_DisplayI64_Lumo);
BENCHMARK(BM_Num_FormatIntoI64_Lumo);
BENCHMARK(BM_Num_DisplayI64_ToChars);
BENCHMARK(BM_Num_DisplayU128_Lumo);
BENCHMARK(BM_Num_FormatIntoU128_Lumo);
BENCHMARK(BM_Num_DisplayU128_ToChars);
BENCHMARK(BM_Num_LowerHexU32_Lumo);
BENCHMARK(BM_Num_HexIntoU32_Lumo);
BENCHMARK(BM_Num_LowerHexU32_ToChars);
BENCHMARK(BM_Num_LowerHexU64_Lumo);
BENCHMARK(BM_Num_HexIntoU64_Lumo);
BENCHMARK(BM_Num_LowerHexU64_ToChars);

#ifdef LUMO_BENCH_WITH_FMT
void BM_Num_DisplayU32_Fmt(benchmark::State& s) { fmt_format_to<u32, false>(s); }
void BM_Num_DisplayU64_Fmt(benchmark::State& s) { fmt_format_to<u64, false>(s); }
void BM_Num_DisplayI64_Fmt(benchmark::State& s) { fmt_format_to<i64, false>(s); }
void BM_Num_DisplayU128_Fmt(benchmark::State& s) { fmt_format_to<u128, false>(s); }
void BM_Num_LowerHexU32_Fmt(benchmark::State& s) { fmt_format_to<u32, true>(s); }
void BM_Num_LowerHexU64_Fmt(benchmark::State& s) { fmt_format_to<u64, true>(s); }
BENCHMARK(BM_Num_DisplayU32_Fmt);
BENCHMARK(BM_Num_DisplayU64_Fmt);
BENCHMARK(BM_Num_DisplayI64_Fmt);
BENCHMARK(BM_Num_DisplayU128_Fmt);
BENCHMARK(BM_Num_LowerHexU32_Fmt);
BENCHMARK(BM_Num_LowerHexU64_Fmt);
#endif

}  // namespace

BENCHMARK_MAIN();
