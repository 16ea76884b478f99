// to_lowercase of a whole text against ICU and utf8proc. Two texts of about 4 KiB: English
// prose with capitals (ASCII) and a multilingual one in sentence case with one word in
// capitals (Latin with accents, Greek, Cyrillic, Georgian, CJK, emoji; half of its characters
// ASCII).
//
// Lumo allocates the new String on every iteration, as a program calling it does. The peers
// write into a buffer made once, outside the loop: ICU's u_strToLower (the UTF-16 interface,
// the input converted once beforehand) and ucasemap_utf8ToLower (UTF-8, like Lumo), both with
// the root locale; utf8proc decodes, maps each character with utf8proc_tolower (simple
// mappings, no final sigma) and encodes.
#include <lumo/alloc/str/case.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if LUMO_HAVE_ICU
#include <unicode/ucasemap.h>
#include <unicode/ustring.h>
#endif
#if LUMO_HAVE_UTF8PROC
#include <utf8proc.h>
#endif

namespace {

constexpr std::size_t TEXT_BYTES = 4096;

std::string repeat_to(const std::string& piece) {
    std::string out;
    while (out.size() < TEXT_BYTES) out += piece;
    return out;
}

const std::string& ascii_text() {
    static const std::string t = repeat_to(
        "The Quick Brown Fox Jumps Over The Lazy Dog. HTTP/1.1 200 OK; Content-Type: Text/HTML. "
        "In 1969 NASA Landed Apollo 11 On The Moon, And Neil Armstrong Said A Few Words. ");
    return t;
}

const std::string& mixed_text() {
    static const std::string t = repeat_to(
        "Gr\u00F6\u00DFe Stra\u00DFe, \u00C9cole \u00E0 l'H\u00F4pital; \u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC "
        "\u0391\u03B8\u03AE\u03BD\u03B1 \u039F\u0394\u03A5\u03A3\u03A3\u0395\u03A5\u03A3; \u041C\u043E\u0441\u043A\u0432\u0430, "
        "\u041F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440; \u10E1\u10D0\u10E5\u10D0\u10E0\u10D7\u10D5\u10D4\u10DA\u10DD "
        "\u6771\u4EAC \u65E5\u672C\u8A9E \U0001F600 Hello World. ");
    return t;
}

void set_bytes(benchmark::State& state, std::size_t n) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void lower_lumo(benchmark::State& state, const std::string& text) {
    const lumo::Str s(text.data(), text.size());
    for (auto _ : state) {
        lumo::alloc::string::String r = lumo::alloc::str::to_lowercase(s);
        benchmark::DoNotOptimize(r.as_ptr());
        benchmark::ClobberMemory();
    }
    set_bytes(state, text.size());
}

#if LUMO_HAVE_ICU
void lower_icu(benchmark::State& state, const std::string& text) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t units = 0;
    u_strFromUTF8(nullptr, 0, &units, text.data(), static_cast<int32_t>(text.size()), &err);
    err = U_ZERO_ERROR;
    std::vector<UChar> src(static_cast<std::size_t>(units));
    u_strFromUTF8(src.data(), units, nullptr, text.data(), static_cast<int32_t>(text.size()), &err);
    std::vector<UChar> dst(src.size() * 3 + 16);
    if (U_FAILURE(err)) state.SkipWithError("u_strFromUTF8 failed");
    for (auto _ : state) {
        err = U_ZERO_ERROR;
        int32_t n = u_strToLower(dst.data(), static_cast<int32_t>(dst.size()), src.data(), units, "", &err);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    if (U_FAILURE(err)) state.SkipWithError("u_strToLower failed");
    set_bytes(state, text.size());
}

void lower_icu_utf8(benchmark::State& state, const std::string& text) {
    UErrorCode err = U_ZERO_ERROR;
    UCaseMap* map = ucasemap_open("", 0, &err);
    std::vector<char> dst(text.size() * 3 + 16);
    for (auto _ : state) {
        err = U_ZERO_ERROR;
        int32_t n = ucasemap_utf8ToLower(map, dst.data(), static_cast<int32_t>(dst.size()), text.data(),
                                         static_cast<int32_t>(text.size()), &err);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    if (U_FAILURE(err)) state.SkipWithError("ucasemap_utf8ToLower failed");
    ucasemap_close(map);
    set_bytes(state, text.size());
}
#endif

#if LUMO_HAVE_UTF8PROC
void lower_utf8proc(benchmark::State& state, const std::string& text) {
    std::vector<utf8proc_uint8_t> dst(text.size() * 3 + 16);
    const auto* src = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto len = static_cast<utf8proc_ssize_t>(text.size());
    for (auto _ : state) {
        utf8proc_ssize_t i = 0;
        utf8proc_ssize_t o = 0;
        while (i < len) {
            utf8proc_int32_t c;
            i += utf8proc_iterate(src + i, len - i, &c);
            o += utf8proc_encode_char(utf8proc_tolower(c), dst.data() + o);
        }
        benchmark::DoNotOptimize(o);
        benchmark::ClobberMemory();
    }
    set_bytes(state, text.size());
}
#endif

void BM_Case_LowerAscii_Lumo(benchmark::State& s) { lower_lumo(s, ascii_text()); }
void BM_Case_LowerMixed_Lumo(benchmark::State& s) { lower_lumo(s, mixed_text()); }
BENCHMARK(BM_Case_LowerAscii_Lumo);
#if LUMO_HAVE_ICU
void BM_Case_LowerAscii_Icu(benchmark::State& s) { lower_icu(s, ascii_text()); }
void BM_Case_LowerAscii_IcuUtf8(benchmark::State& s) { lower_icu_utf8(s, ascii_text()); }
BENCHMARK(BM_Case_LowerAscii_Icu);
BENCHMARK(BM_Case_LowerAscii_IcuUtf8);
#endif
#if LUMO_HAVE_UTF8PROC
void BM_Case_LowerAscii_Utf8proc(benchmark::State& s) { lower_utf8proc(s, ascii_text()); }
BENCHMARK(BM_Case_LowerAscii_Utf8proc);
#endif
BENCHMARK(BM_Case_LowerMixed_Lumo);
#if LUMO_HAVE_ICU
void BM_Case_LowerMixed_Icu(benchmark::State& s) { lower_icu(s, mixed_text()); }
void BM_Case_LowerMixed_IcuUtf8(benchmark::State& s) { lower_icu_utf8(s, mixed_text()); }
BENCHMARK(BM_Case_LowerMixed_Icu);
BENCHMARK(BM_Case_LowerMixed_IcuUtf8);
#endif
#if LUMO_HAVE_UTF8PROC
void BM_Case_LowerMixed_Utf8proc(benchmark::State& s) { lower_utf8proc(s, mixed_text()); }
BENCHMARK(BM_Case_LowerMixed_Utf8proc);
#endif

}  // namespace

BENCHMARK_MAIN();
