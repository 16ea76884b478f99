// Floating-point formatting and parsing, each next to the peers a C++ programmer would use:
//
//  Shortest*  digit level: the shortest digits laid out as text in a buffer, exponent form
//             (flt2dec::to_shortest_exp_str and Formatted::write) against std::to_chars
//             (scientific), double-conversion's shortest exponential form and {fmt}'s compiled
//             "{}" (shortest, exponent form for these values); uniformly random bit patterns.
//  Digits*    the digit generation alone (grisu::format_shortest: digits and exponent, no text)
//             against std::to_chars, which also lays the text out.
//  Display*   the whole call a program makes: core::fmt::write<"{}">(sink, v) against
//             fmt::format_to(buf, "{}", v) (and FMT_COMPILE), on random bit patterns whose
//             magnitude lies in [1e-4, 1e15] so that both print fixed notation.
//  Fixed*     write<"{:.6}"> against snprintf("%.6f") and fmt::format_to(buf, "{:.6f}") on the
//             same values.
//  Parse*     from_str<f64> / <f32> against std::from_chars, absl::from_chars and strtod /
//             strtof: ParseRandom* on the shortest texts of random bit patterns (mostly 16 to 17
//             digits with an exponent), ParseShort* on short decimal texts ("3.25", "0.017").
//
// One value per iteration, taken in turn from 1024 prepared ones, so nothing folds.
#include "buffer_sink.hpp"

#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/num/float.hpp>
#include <lumo/core/num/imp/flt2dec.hpp>

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if defined(LUMO_HAVE_FMT) && LUMO_HAVE_FMT
#include <fmt/compile.h>
#include <fmt/format.h>
// Set after the fmt headers are in, so one macro switches the fmt functions and their
// registrations on and off together.
#define LUMO_BENCH_WITH_FMT 1
#endif
#if defined(LUMO_HAVE_ABSL) && LUMO_HAVE_ABSL
#include <absl/strings/charconv.h>
#define LUMO_BENCH_WITH_ABSL 1
#endif
#if defined(LUMO_HAVE_DOUBLE_CONVERSION) && LUMO_HAVE_DOUBLE_CONVERSION
#include <double-conversion/double-conversion.h>
#define LUMO_BENCH_WITH_DC 1
#endif

namespace core = lumo::core;
namespace flt2dec = lumo::core::num::imp::flt2dec;
using lumo::f32;
using lumo::f64;
using lumo::u32;
using lumo::u64;
using lumo::u8;
using lumo_bench::BufferSink;

namespace {

// This is both the length of each prepared vector and the point where each() wraps its index.
// each() indexes without a bounds check, so a vector handed to it must hold at least this many
// entries.
constexpr size_t N = 1024;

template <class T>
T from_bits(u64 b) {
    // The memcpy reinterprets the bits without breaking the aliasing rules. An f64 takes all 64
    // bits of the draw, an f32 the low 32, so one generator serves both widths.
    T v;
    if constexpr (sizeof(T) == 8) {
        std::memcpy(&v, &b, 8);
    } else {
        u32 w = static_cast<u32>(b);
        std::memcpy(&v, &w, 4);
    }
    return v;
}

// Finite values of any bit pattern.
template <class T>
const std::vector<T>& random_values() {
    // The vector is built once per T, on the first call. Callers pass it as an argument to each(),
    // so that work is done before the timing loop starts.
    static const std::vector<T> v = [] {
        // A fixed seed gives each row of the same T the same values, in the same order, so the
        // peers' times can be compared.
        std::mt19937_64 rng(42);
        std::vector<T> out;
        while (out.size() < N) {
            T x = from_bits<T>(rng());
            // Drops NaN, the infinities and both zeros (-0.0 compares equal to 0), but keeps
            // negatives and subnormals. lumo_digits depends on this: it reads the finite part of
            // the decoded value without checking what kind of value it got.
            if (std::isfinite(x) && x != 0) out.push_back(x);
        }
        return out;
    }();
    return v;
}

// Random mantissa bits with a magnitude in [1e-4, 1e15].
template <class T>
const std::vector<T>& mid_values() {
    static const std::vector<T> v = [] {
        std::mt19937_64 rng(7);
        std::vector<T> out;
        while (out.size() < N) {
            T x = from_bits<T>(rng());
            if (!std::isfinite(x)) continue;
            T a = std::fabs(x);
            // The test is on the absolute value, so both signs survive. The range spans about 63
            // powers of two: with 2048 exponent patterns in an f64, roughly one draw in 32 is
            // kept, and with 256 in an f32 about one in four. The loop therefore draws far more
            // than N numbers.
            if (a >= T(1e-4) && a <= T(1e15)) out.push_back(x);
        }
        return out;
    }();
    return v;
}

// The texts to parse, each with its length.
template <class T>
const std::vector<std::string>& random_texts() {
    static const std::vector<std::string> v = [] {
        std::vector<std::string> out;
        for (T x : random_values<T>()) {
            char buf[64];
            // With no format argument to_chars writes the shortest text that reads back as the
            // same T, in fixed or exponent notation, whichever is shorter. It adds no terminator,
            // so the string's end comes from r.ptr.
            auto r = std::to_chars(buf, buf + sizeof buf, x);
            out.emplace_back(buf, r.ptr);
        }
        return out;
    }();
    return v;
}

template <class T>
const std::vector<std::string>& short_texts() {
    // Nothing in the builder depends on T, and the seed is fixed, so the f32 and f64
    // instantiations hold separate copies of identical texts.
    static const std::vector<std::string> v = [] {
        std::mt19937_64 rng(9);
        std::vector<std::string> out;
        for (size_t i = 0; i < N; ++i) {
            // 1 to 6 significant digits, magnitudes from 1e-3 to 1e5.
            int digits = 1 + static_cast<int>(rng() % 6);
            // A power of ten from 1e-3 to 1e5 times a factor from 1 to 9.999. For example, a power
            // of 1e-1 and a factor of 3.25 give 0.325, printed as "0.325" with three digits. With
            // a power of 1e5 and one digit, %g switches notation and prints "3e+05", so a few
            // texts do carry an exponent.
            double x = std::pow(10.0, static_cast<double>(rng() % 9) - 3) * (1 + static_cast<double>(rng() % 9000) / 1000);
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.*g", digits, x);
            out.emplace_back(buf);
        }
        return out;
    }();
    return v;
}

// Shared loop of the rows: body gets one entry per iteration, and the index carries on from one
// iteration to the next, so a run longer than N passes over the entries again in the same order.
// The index step is timed too, equally for each peer.
template <class V, class Body>
void each(benchmark::State& state, const std::vector<V>& vs, Body body) {
    size_t i = 0;
    for (auto _ : state) {
        body(vs[i]);
        i = (i + 1) % N;
    }
    // One value per iteration, so the items-per-second figure reads as values per second. The
    // iteration count is read after the loop has finished.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// ---- digit level, exponent form

template <class T>
void lumo_shortest(benchmark::State& state) {
    char out[64];
    each(state, random_values<T>(), [&](T v) {
        // Working storage for the conversion, which is handed slices of both arrays. They must
        // stay in scope until fm.write has run.
        u8 digits[flt2dec::MAX_SIG_DIGITS];
        core::num::imp::fmt::Part parts[6];
        auto fm = flt2dec::to_shortest_exp_str(flt2dec::decode(v), flt2dec::Sign::Minus, false,
                                               core::slice::SliceMut<u8>(digits), core::slice::SliceMut<core::num::imp::fmt::Part>(parts));
        auto n = fm.write(core::slice::SliceMut<u8>(reinterpret_cast<u8*>(out), sizeof out));
        // Nothing reads the text in out. Keeping n alive and clobbering memory make the compiler
        // treat the written bytes as observed; without them it could drop part of the work being
        // measured.
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    });
}

template <class T>
void to_chars_shortest(benchmark::State& state) {
    char out[64];
    each(state, random_values<T>(), [&](T v) {
        // Giving a format but no precision keeps the digits shortest while forcing the exponent
        // form.
        auto r = std::to_chars(out, out + sizeof out, v, std::chars_format::scientific);
        benchmark::DoNotOptimize(r.ptr);
        benchmark::ClobberMemory();
    });
}

#ifdef LUMO_BENCH_WITH_DC
template <class T>
void dc_shortest(benchmark::State& state) {
    const auto& conv = double_conversion::DoubleToStringConverter::EcmaScriptConverter();
    char out[64];
    each(state, random_values<T>(), [&](T v) {
        // A new builder per value starts writing at the head of out again.
        double_conversion::StringBuilder sb(out, sizeof out);
        // The -1 asks for as many digits as the value needs. ToExponential takes a double, so an
        // f32 passed to it would be widened and get the digits of the double: 0.1f would yield
        // 1.0000000149011612e-1 rather than 1e-1. ToShortestSingle works at f32 precision instead.
        if constexpr (sizeof(T) == 8) conv.ToExponential(v, -1, &sb);
        else conv.ToShortestSingle(v, &sb);
        benchmark::DoNotOptimize(sb.position());
        benchmark::ClobberMemory();
    });
}
#endif

#ifdef LUMO_BENCH_WITH_FMT
template <class T>
void fmt_compile_shortest(benchmark::State& state) {
    char out[64];
    each(state, random_values<T>(), [&](T v) {
        // Writing through a bare pointer has no bounds check, so out must hold the longest text.
        // That is 24 characters for an f64: a sign, 17 digits, a point and an exponent such as
        // e-308.
        char* e = fmt::format_to(out, FMT_COMPILE("{}"), v);
        benchmark::DoNotOptimize(e);
        benchmark::ClobberMemory();
    });
}
#endif

// The digits alone (and their exponent), as Display and the exponent forms get them.
template <class T>
void lumo_digits(benchmark::State& state) {
    each(state, random_values<T>(), [&](T v) {
        u8 digits[flt2dec::MAX_SIG_DIGITS];
        flt2dec::DecodedFloat d = flt2dec::decode(v);
        // Calls the grisu strategy directly, passing the finite part of the decoded value, which
        // is valid because random_values holds no NaN, infinity or zero.
        flt2dec::Digits r = flt2dec::strategy::grisu::format_shortest(d.full.finite, core::slice::SliceMut<u8>(digits));
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    });
}

// ---- the whole call

template <class T>
void lumo_display(benchmark::State& state) {
    BufferSink sink;
    each(state, mid_values<T>(), [&](T v) {
        // Cleared for each value, so that a text does not follow the previous ones in the sink.
        sink.clear();
        core::fmt::Result r = core::fmt::write<"{}">(sink, v);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(sink.data());
        benchmark::ClobberMemory();
    });
}

template <class T>
void lumo_fixed(benchmark::State& state) {
    BufferSink sink;
    each(state, mid_values<T>(), [&](T v) {
        sink.clear();
        core::fmt::Result r = core::fmt::write<"{:.6}">(sink, v);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(sink.data());
        benchmark::ClobberMemory();
    });
}

void snprintf_fixed(benchmark::State& state) {
    char out[128];
    // mid_values keeps the text short: a sign, at most 16 integer digits, a point and six decimals
    // make 24 characters. Values from random_values could need over 300 integer digits and would
    // be cut off at 128 bytes.
    each(state, mid_values<f64>(), [&](f64 v) {
        int n = std::snprintf(out, sizeof out, "%.6f", v);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    });
}

#ifdef LUMO_BENCH_WITH_FMT
template <class T>
void fmt_display(benchmark::State& state) {
    char out[128];
    each(state, mid_values<T>(), [&](T v) {
        // The format string is interpreted at run time here; the FMT_COMPILE variant below does
        // that work during compilation.
        char* e = fmt::format_to(out, "{}", v);
        benchmark::DoNotOptimize(e);
        benchmark::ClobberMemory();
    });
}
template <class T>
void fmt_compile_display(benchmark::State& state) {
    char out[128];
    each(state, mid_values<T>(), [&](T v) {
        char* e = fmt::format_to(out, FMT_COMPILE("{}"), v);
        benchmark::DoNotOptimize(e);
        benchmark::ClobberMemory();
    });
}
void fmt_fixed(benchmark::State& state) {
    char out[128];
    each(state, mid_values<f64>(), [&](f64 v) {
        char* e = fmt::format_to(out, "{:.6f}", v);
        benchmark::DoNotOptimize(e);
        benchmark::ClobberMemory();
    });
}
#endif

// ---- parsing

template <class T, bool Short>
const std::vector<std::string>& texts() {
    // Only the chosen branch is evaluated, so a row builds just the set of texts it parses.
    return Short ? short_texts<T>() : random_texts<T>();
}

template <class T, bool Short>
void lumo_parse(benchmark::State& state) {
    each(state, texts<T, Short>(), [&](const std::string& s) {
        auto r = core::num::from_str<T>(lumo::Str(s.data(), s.size()));
        benchmark::DoNotOptimize(r);
    });
}

template <class T, bool Short>
void from_chars_parse(benchmark::State& state) {
    each(state, texts<T, Short>(), [&](const std::string& s) {
        T v;
        // v is written only when the parse succeeds. The random texts were printed from finite
        // values of the same T and the short ones lie well inside both ranges, so each text is a
        // valid, representable number.
        auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        benchmark::DoNotOptimize(r.ptr);
        benchmark::DoNotOptimize(v);
    });
}

#ifdef LUMO_BENCH_WITH_ABSL
template <class T, bool Short>
void absl_parse(benchmark::State& state) {
    each(state, texts<T, Short>(), [&](const std::string& s) {
        T v;
        auto r = absl::from_chars(s.data(), s.data() + s.size(), v);
        benchmark::DoNotOptimize(r.ptr);
        benchmark::DoNotOptimize(v);
    });
}
#endif

// strtod needs a NUL-terminated text: std::string's c_str() already is one.
template <class T, bool Short>
void strtod_parse(benchmark::State& state) {
    each(state, texts<T, Short>(), [&](const std::string& s) {
        char* end;
        T v;
        // strtof rounds the decimal text to f32 once. Parsing with strtod and narrowing afterwards
        // would round twice and do the work of the wider type.
        if constexpr (sizeof(T) == 8) v = std::strtod(s.c_str(), &end);
        else v = std::strtof(s.c_str(), &end);
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(end);
    });
}

}  // namespace

BENCHMARK(lumo_shortest<f64>)->Name("BM_Float_ShortestF64_Lumo");
BENCHMARK(lumo_digits<f64>)->Name("BM_Float_DigitsF64_Lumo");
// The same function is registered again as ShortestF64_ToChars, so that both the digit rows and
// the text rows have a peer under their own name.
BENCHMARK(to_chars_shortest<f64>)->Name("BM_Float_DigitsF64_ToChars");
BENCHMARK(lumo_digits<f32>)->Name("BM_Float_DigitsF32_Lumo");
BENCHMARK(to_chars_shortest<f32>)->Name("BM_Float_DigitsF32_ToChars");
BENCHMARK(to_chars_shortest<f64>)->Name("BM_Float_ShortestF64_ToChars");
BENCHMARK(lumo_shortest<f32>)->Name("BM_Float_ShortestF32_Lumo");
BENCHMARK(to_chars_shortest<f32>)->Name("BM_Float_ShortestF32_ToChars");
#ifdef LUMO_BENCH_WITH_DC
BENCHMARK(dc_shortest<f64>)->Name("BM_Float_ShortestF64_DoubleConversion");
BENCHMARK(dc_shortest<f32>)->Name("BM_Float_ShortestF32_DoubleConversion");
#endif
#ifdef LUMO_BENCH_WITH_FMT
BENCHMARK(fmt_compile_shortest<f64>)->Name("BM_Float_ShortestF64_FmtCompile");
BENCHMARK(fmt_compile_shortest<f32>)->Name("BM_Float_ShortestF32_FmtCompile");
#endif

BENCHMARK(lumo_display<f64>)->Name("BM_Float_DisplayF64_Lumo");
BENCHMARK(lumo_display<f32>)->Name("BM_Float_DisplayF32_Lumo");
BENCHMARK(lumo_fixed<f64>)->Name("BM_Float_FixedF64_Lumo");
// There is no f32 row because a float passed to snprintf is promoted to double, which would format
// the same type as this row.
BENCHMARK(snprintf_fixed)->Name("BM_Float_FixedF64_Snprintf");
#ifdef LUMO_BENCH_WITH_FMT
BENCHMARK(fmt_display<f64>)->Name("BM_Float_DisplayF64_Fmt");
BENCHMARK(fmt_compile_display<f64>)->Name("BM_Float_DisplayF64_FmtCompile");
BENCHMARK(fmt_display<f32>)->Name("BM_Float_DisplayF32_Fmt");
BENCHMARK(fmt_compile_display<f32>)->Name("BM_Float_DisplayF32_FmtCompile");
BENCHMARK(fmt_fixed)->Name("BM_Float_FixedF64_Fmt");
#endif

// The second template argument selects the texts: false for the random ones, true for the short
// ones. It has to agree with the Random or Short in the name, which is free text.
BENCHMARK(lumo_parse<f64, false>)->Name("BM_Float_ParseRandomF64_Lumo");
BENCHMARK(from_chars_parse<f64, false>)->Name("BM_Float_ParseRandomF64_FromChars");
BENCHMARK(strtod_parse<f64, false>)->Name("BM_Float_ParseRandomF64_Strtod");
BENCHMARK(lumo_parse<f64, true>)->Name("BM_Float_ParseShortF64_Lumo");
BENCHMARK(from_chars_parse<f64, true>)->Name("BM_Float_ParseShortF64_FromChars");
BENCHMARK(strtod_parse<f64, true>)->Name("BM_Float_ParseShortF64_Strtod");
BENCHMARK(lumo_parse<f32, false>)->Name("BM_Float_ParseRandomF32_Lumo");
BENCHMARK(from_chars_parse<f32, false>)->Name("BM_Float_ParseRandomF32_FromChars");
BENCHMARK(strtod_parse<f32, false>)->Name("BM_Float_ParseRandomF32_Strtod");
BENCHMARK(lumo_parse<f32, true>)->Name("BM_Float_ParseShortF32_Lumo");
BENCHMARK(from_chars_parse<f32, true>)->Name("BM_Float_ParseShortF32_FromChars");
BENCHMARK(strtod_parse<f32, true>)->Name("BM_Float_ParseShortF32_Strtod");
#ifdef LUMO_BENCH_WITH_ABSL
BENCHMARK(absl_parse<f64, false>)->Name("BM_Float_ParseRandomF64_Absl");
BENCHMARK(absl_parse<f64, true>)->Name("BM_Float_ParseShortF64_Absl");
BENCHMARK(absl_parse<f32, false>)->Name("BM_Float_ParseRandomF32_Absl");
BENCHMARK(absl_parse<f32, true>)->Name("BM_Float_ParseShortF32_Absl");
#endif

BENCHMARK_MAIN();
