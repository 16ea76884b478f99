// Integer formatting at three levels of work, each next to the peer that does the same work:
//
//  Write*       the whole call a program makes: core::fmt::write<"{}">(sink, v) into a buffer
//               sink, against {fmt}'s fmt::format_to(buf, "{}", v) into a char buffer (_Fmt)
//               and its compiled form fmt::format_to(buf, FMT_COMPILE("{}"), v) (_FmtCompile).
//  ErasedWrite* the same call on the sink held as fmt::Write& (virtual calls to the sink).
//  Capability*  capability level, this library only: Display<T>::fmt (or LowerHex) on a
//               hand-built Formatter, which skips the template walk and the slot. No peer does
//               exactly this; compare it with the Write rows to see what the call adds.
//  Digits*      buffer level: core::num::format_into / format_hex_into against std::to_chars
//               (and {fmt}'s fmt::format_int for decimal).
//
// One value per iteration, taken in turn from 1024 random values of random bit length, so the
// digit count varies and nothing folds.
#include "buffer_sink.hpp"

#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/num/int.hpp>

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <random>
#include <vector>

#if defined(LUMO_HAVE_FMT) && LUMO_HAVE_FMT
#include <fmt/compile.h>
#include <fmt/format.h>
#define LUMO_BENCH_WITH_FMT 1
#endif

namespace core = lumo::core;
using lumo::i128;
using lumo::i16;
using lumo::i32;
using lumo::i64;
using lumo::i8;
using lumo::u128;
using lumo::u16;
using lumo::u32;
using lumo::u64;
using lumo::u8;
using lumo_bench::BufferSink;

namespace {

constexpr size_t N = 1024;

template <class T>
const std::vector<T>& values() {
    static const std::vector<T> v = [] {
        std::mt19937_64 rng(42);
        std::vector<T> out(N);
        for (auto& x : out) {
            u128 raw = static_cast<u128>(rng()) << 64;
            raw |= rng();
            unsigned bits = sizeof(T) * 8;
            raw >>= (128 - bits) + rng() % bits;  // a random bit length
            T value = static_cast<T>(raw);
            if constexpr (static_cast<T>(-1) < 0) {
                // Negated in 128 bits, so that 128-bit values keep their high half.
                if (rng() & 1) value = static_cast<T>(u128{0} - static_cast<u128>(value));
            }
            x = value;
        }
        return out;
    }();
    return v;
}

// Runs `body(v)` once per iteration over the values of T in turn.
template <class T, class Body>
void each_value(benchmark::State& state, Body body) {
    const auto& vs = values<T>();
    size_t i = 0;
    for (auto _ : state) {
        body(vs[i]);
        i = (i + 1) % N;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// ---- the whole call

template <class T, bool Hex>
void lumo_write(benchmark::State& state) {
    BufferSink sink;
    each_value<T>(state, [&](T v) {
        sink.clear();
        core::fmt::Result r = Hex ? core::fmt::write<"{:x}">(sink, v) : core::fmt::write<"{}">(sink, v);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(sink.data());
        benchmark::ClobberMemory();
    });
}

// The same call on a sink the program holds only as fmt::Write: no final class in sight, so
// the sink is called through its virtual functions.
template <class T>
void lumo_write_erased(benchmark::State& state) {
    BufferSink sink;
    core::fmt::Write* out = &sink;
    benchmark::DoNotOptimize(out);
    each_value<T>(state, [&](T v) {
        sink.clear();
        core::fmt::Result r = core::fmt::write<"{}">(*out, v);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(sink.data());
        benchmark::ClobberMemory();
    });
}

#ifdef LUMO_BENCH_WITH_FMT
template <class T, bool Hex>
void fmt_format_to(benchmark::State& state) {
    char buf[160];
    each_value<T>(state, [&](T v) {
        char* e = Hex ? fmt::format_to(buf, "{:x}", v) : fmt::format_to(buf, "{}", v);
        benchmark::DoNotOptimize(e);
        benchmark::ClobberMemory();
    });
}

template <class T, bool Hex>
void fmt_format_to_compiled(benchmark::State& state) {
    char buf[160];
    each_value<T>(state, [&](T v) {
        char* e = Hex ? fmt::format_to(buf, FMT_COMPILE("{:x}"), v) : fmt::format_to(buf, FMT_COMPILE("{}"), v);
        benchmark::DoNotOptimize(e);
        benchmark::ClobberMemory();
    });
}
#endif

// ---- capability level

template <class T, class Cap>
void lumo_capability(benchmark::State& state) {
    BufferSink sink;
    each_value<T>(state, [&](T v) {
        sink.clear();
        core::fmt::Formatter f(sink);
        benchmark::DoNotOptimize(Cap::fmt(v, f));
        benchmark::DoNotOptimize(sink.data());
        benchmark::ClobberMemory();
    });
}

// ---- buffer level

template <class T>
void lumo_format_into(benchmark::State& state) {
    core::num::NumBuffer<T> buf;
    each_value<T>(state, [&](T v) {
        lumo::Str s = core::num::format_into(v, buf);
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    });
}

template <class T>
void lumo_hex_into(benchmark::State& state) {
    core::num::RadixBuffer<T> buf;
    each_value<T>(state, [&](T v) {
        lumo::Str s = core::num::format_hex_into(v, buf);
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    });
}

template <class T, int Base>
void to_chars(benchmark::State& state) {
    char buf[160];
    each_value<T>(state, [&](T v) {
        auto r = std::to_chars(buf, buf + sizeof buf, v, Base);
        benchmark::DoNotOptimize(r.ptr);
        benchmark::ClobberMemory();
    });
}

// 128-bit values for std::to_chars: split into 10^19 blocks, the way a C++ programmer would
// without 128-bit support in <charconv>.
char* to_chars_u128(char* p, char* end, u128 v) {
    constexpr u64 E19 = 10000000000000000000ull;
    auto block19 = [](char* out, u64 x) {
        char t[20];
        char* e = std::to_chars(t, t + 20, x).ptr;
        size_t n = static_cast<size_t>(e - t);
        std::memset(out, '0', 19 - n);
        std::memcpy(out + 19 - n, t, n);
        return out + 19;
    };
    if (v < E19) return std::to_chars(p, end, static_cast<u64>(v)).ptr;
    u128 hi = v / E19;
    u64 lo = static_cast<u64>(v % E19);
    if (hi >= E19) {
        p = std::to_chars(p, end, static_cast<u64>(hi / E19)).ptr;
        p = block19(p, static_cast<u64>(hi % E19));
    } else {
        p = std::to_chars(p, end, static_cast<u64>(hi)).ptr;
    }
    return block19(p, lo);
}

void to_chars_u128(benchmark::State& state) {
    char buf[64];
    each_value<u128>(state, [&](u128 v) {
        benchmark::DoNotOptimize(to_chars_u128(buf, buf + sizeof buf, v));
        benchmark::ClobberMemory();
    });
}

#ifdef LUMO_BENCH_WITH_FMT
template <class T>
void fmt_format_int(benchmark::State& state) {
    each_value<T>(state, [&](T v) {
        fmt::format_int f(v);
        benchmark::DoNotOptimize(f.data());
        benchmark::DoNotOptimize(f.size());
        benchmark::ClobberMemory();
    });
}
#endif

// Whole calls, one set of rows per integer type and for the two hexadecimal forms.
#ifdef LUMO_BENCH_WITH_FMT
#define LUMO_WRITE_PEERS(Name, T, Hex)                                                               \
    void BM_Num_##Name##_Fmt(benchmark::State& s) { fmt_format_to<T, Hex>(s); }                   \
    void BM_Num_##Name##_FmtCompile(benchmark::State& s) { fmt_format_to_compiled<T, Hex>(s); }   \
    BENCHMARK(BM_Num_##Name##_Fmt);                                                               \
    BENCHMARK(BM_Num_##Name##_FmtCompile);
#else
#define LUMO_WRITE_PEERS(Name, T, Hex)
#endif
#define LUMO_WRITE_ROWS(Name, T, Hex)                                                      \
    void BM_Num_##Name##_Lumo(benchmark::State& s) { lumo_write<T, Hex>(s); }            \
    BENCHMARK(BM_Num_##Name##_Lumo);                                                     \
    LUMO_WRITE_PEERS(Name, T, Hex)

LUMO_WRITE_ROWS(WriteU8, u8, false)
LUMO_WRITE_ROWS(WriteU16, u16, false)
LUMO_WRITE_ROWS(WriteU32, u32, false)
LUMO_WRITE_ROWS(WriteU64, u64, false)
LUMO_WRITE_ROWS(WriteU128, u128, false)
LUMO_WRITE_ROWS(WriteI8, i8, false)
LUMO_WRITE_ROWS(WriteI16, i16, false)
LUMO_WRITE_ROWS(WriteI32, i32, false)
LUMO_WRITE_ROWS(WriteI64, i64, false)
LUMO_WRITE_ROWS(WriteI128, i128, false)
LUMO_WRITE_ROWS(WriteHexU32, u32, true)
LUMO_WRITE_ROWS(WriteHexU64, u64, true)

// The whole call through fmt::Write (see lumo_write_erased), against the same {fmt} call.
#define LUMO_WRITE_ERASED_ROWS(Name, T)                                                    \
    void BM_Num_##Name##_Lumo(benchmark::State& s) { lumo_write_erased<T>(s); }          \
    BENCHMARK(BM_Num_##Name##_Lumo);                                                     \
    LUMO_WRITE_ERASED_PEER(Name, T)
#ifdef LUMO_BENCH_WITH_FMT
#define LUMO_WRITE_ERASED_PEER(Name, T)                                                    \
    void BM_Num_##Name##_Fmt(benchmark::State& s) { fmt_format_to<T, false>(s); }        \
    BENCHMARK(BM_Num_##Name##_Fmt);
#else
#define LUMO_WRITE_ERASED_PEER(Name, T)
#endif
LUMO_WRITE_ERASED_ROWS(ErasedWriteU32, u32)
LUMO_WRITE_ERASED_ROWS(ErasedWriteI32, i32)
LUMO_WRITE_ERASED_ROWS(ErasedWriteU64, u64)

// Capability level: no peer row (see the top of the file).
void BM_Num_CapabilityDisplayU32_Lumo(benchmark::State& s) { lumo_capability<u32, core::fmt::Display<u32>>(s); }
void BM_Num_CapabilityDisplayU64_Lumo(benchmark::State& s) { lumo_capability<u64, core::fmt::Display<u64>>(s); }
void BM_Num_CapabilityDisplayI64_Lumo(benchmark::State& s) { lumo_capability<i64, core::fmt::Display<i64>>(s); }
void BM_Num_CapabilityDisplayU128_Lumo(benchmark::State& s) { lumo_capability<u128, core::fmt::Display<u128>>(s); }
void BM_Num_CapabilityLowerHexU32_Lumo(benchmark::State& s) { lumo_capability<u32, core::fmt::LowerHex<u32>>(s); }
void BM_Num_CapabilityLowerHexU64_Lumo(benchmark::State& s) { lumo_capability<u64, core::fmt::LowerHex<u64>>(s); }
BENCHMARK(BM_Num_CapabilityDisplayU32_Lumo);
BENCHMARK(BM_Num_CapabilityDisplayU64_Lumo);
BENCHMARK(BM_Num_CapabilityDisplayI64_Lumo);
BENCHMARK(BM_Num_CapabilityDisplayU128_Lumo);
BENCHMARK(BM_Num_CapabilityLowerHexU32_Lumo);
BENCHMARK(BM_Num_CapabilityLowerHexU64_Lumo);

// Buffer level.
void BM_Num_DigitsU32_Lumo(benchmark::State& s) { lumo_format_into<u32>(s); }
void BM_Num_DigitsU32_ToChars(benchmark::State& s) { to_chars<u32, 10>(s); }
void BM_Num_DigitsU64_Lumo(benchmark::State& s) { lumo_format_into<u64>(s); }
void BM_Num_DigitsU64_ToChars(benchmark::State& s) { to_chars<u64, 10>(s); }
void BM_Num_DigitsI64_Lumo(benchmark::State& s) { lumo_format_into<i64>(s); }
void BM_Num_DigitsI64_ToChars(benchmark::State& s) { to_chars<i64, 10>(s); }
void BM_Num_DigitsU128_Lumo(benchmark::State& s) { lumo_format_into<u128>(s); }
void BM_Num_DigitsU128_ToChars(benchmark::State& s) { to_chars_u128(s); }
void BM_Num_HexDigitsU32_Lumo(benchmark::State& s) { lumo_hex_into<u32>(s); }
void BM_Num_HexDigitsU32_ToChars(benchmark::State& s) { to_chars<u32, 16>(s); }
void BM_Num_HexDigitsU64_Lumo(benchmark::State& s) { lumo_hex_into<u64>(s); }
void BM_Num_HexDigitsU64_ToChars(benchmark::State& s) { to_chars<u64, 16>(s); }
BENCHMARK(BM_Num_DigitsU32_Lumo);
BENCHMARK(BM_Num_DigitsU32_ToChars);
BENCHMARK(BM_Num_DigitsU64_Lumo);
BENCHMARK(BM_Num_DigitsU64_ToChars);
BENCHMARK(BM_Num_DigitsI64_Lumo);
BENCHMARK(BM_Num_DigitsI64_ToChars);
BENCHMARK(BM_Num_DigitsU128_Lumo);
BENCHMARK(BM_Num_DigitsU128_ToChars);
BENCHMARK(BM_Num_HexDigitsU32_Lumo);
BENCHMARK(BM_Num_HexDigitsU32_ToChars);
BENCHMARK(BM_Num_HexDigitsU64_Lumo);
BENCHMARK(BM_Num_HexDigitsU64_ToChars);

#ifdef LUMO_BENCH_WITH_FMT
void BM_Num_DigitsU32_Fmt(benchmark::State& s) { fmt_format_int<u32>(s); }
void BM_Num_DigitsU64_Fmt(benchmark::State& s) { fmt_format_int<u64>(s); }
void BM_Num_DigitsI64_Fmt(benchmark::State& s) { fmt_format_int<i64>(s); }
BENCHMARK(BM_Num_DigitsU32_Fmt);
BENCHMARK(BM_Num_DigitsU64_Fmt);
BENCHMARK(BM_Num_DigitsI64_Fmt);
#endif

}  // namespace

BENCHMARK_MAIN();
