// Text: UTF-8 validation and substring search, each next to the peers a C++ programmer would use.
//
//  ValidateAscii, ValidateMixed  64 KiB of ASCII text, and of text with a quarter of its
//      characters outside ASCII (2, 3 and 4 bytes): core::str::from_utf8 (_Lumo) against ICU's
//      u_strFromUTF8 in preflight form, which validates and counts UTF-16 units without writing
//      (_Icu), libunistring's u8_check (_Unistring) and a byte-at-a-time validating loop
//      (_Bytewise).
//  FindShort (needles of 2 to 16 bytes), FindLong (32 to 256 bytes)  the first position of a
//      needle that occurs once, at the end of 64 KiB of English-like words: Str::find (_Lumo)
//      against memmem (_Memmem) and std::string_view::find (_StringView).
#include <lumo/core/str/str.hpp>
#include <lumo/core/str/validation.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#if defined(LUMO_HAVE_ICU) && LUMO_HAVE_ICU
#include <unicode/ustring.h>
// Set only when LUMO_HAVE_ICU is both defined and non-zero. The same switch guards the ICU
// functions and their registrations below, so they come and go together.
#define LUMO_BENCH_WITH_ICU 1
#endif
#if defined(LUMO_HAVE_UNISTRING) && LUMO_HAVE_UNISTRING
#include <unistr.h>
#define LUMO_BENCH_WITH_UNISTRING 1
#endif

namespace {

// 65536 bytes. The ASCII text and every haystack with its needle have exactly this size, while the
// mixed text stops a few bytes short of it.
constexpr size_t TEXT_BYTES = 64 * 1024;

// Every entry is a non-empty run of lowercase ASCII letters. search_case depends on this: it takes
// a remainder by a word's length, and it builds needles that must hold letters only.
const char* const WORDS[] = {"the", "of", "and", "to", "in", "is", "was", "that", "for", "on", "with", "as",
                             "by", "text", "search", "valid", "bytes", "library", "result", "value", "string",
                             "character", "between", "number", "system", "program", "return", "which"};

// English-like words and spaces, some sentences ending with a full stop and a line feed.
std::string words(size_t bytes, unsigned seed) {
    // A fixed seed gives the same text on every run, so all sides and all runs measure the same
    // bytes.
    std::mt19937 rng(seed);
    std::string out;
    while (out.size() < bytes) {
        out += WORDS[rng() % (sizeof WORDS / sizeof WORDS[0])];
        out += rng() % 12 == 0 ? ".\n" : " ";
    }
    // The last word can overshoot by up to 10 bytes ("character" plus a full stop and line feed
    // adds 11), so the tail is cut. The text is pure ASCII, so a cut inside a word still leaves
    // valid UTF-8.
    out.resize(bytes);
    return out;
}

const std::string& ascii_text() {
    // Built on the first call and kept for the whole run, so the reference handed out stays valid.
    static const std::string s = words(TEXT_BYTES, 1);
    return s;
}

// Words with every fourth character replaced by one of 2, 3 or 4 bytes.
const std::string& mixed_text() {
    static const std::string s = [] {
        std::string base = words(TEXT_BYTES, 2), out;
        const char* wide[] = {"\xC3\xA9", "\xD0\xB6", "\xE2\x82\xAC", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
        std::mt19937 rng(3);
        // Stopping below TEXT_BYTES - 4 leaves room for the widest replacement: from 65531 bytes a
        // 4-byte character brings the text to 65535. No character is ever cut in half, which would
        // make the text invalid. Replacements lengthen the text, so the size limit normally ends
        // the loop before base runs out.
        for (size_t i = 0; i < base.size() && out.size() < TEXT_BYTES - 4; ++i) {
            if (rng() % 4 == 0) out += wide[rng() % 5];
            else out += base[i];
        }
        return out;
    }();
    return s;
}

// A validating loop one byte at a time, as a program would write it without a library.
bool bytewise_valid(const unsigned char* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        // The range allowed for the second byte. Most lead bytes accept any continuation byte, and
        // four of them narrow it below.
        unsigned lo = 0x80, hi = 0xBF;
        // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
        if (b >= 0xC2 && b <= 0xDF) len = 2;
        else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            // E0 followed by a byte below A0 would be an overlong form of a character that fits in
            // two bytes.
            if (b == 0xE0) lo = 0xA0;
            // ED followed by A0 or above would encode a surrogate, U+D800 to U+DFFF, which UTF-8
            // forbids.
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            // F0 below 90 would be overlong, and F4 above 8F would pass U+10FFFF, the last code
            // point.
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else return false;
        // Must come before the reads that follow: a text ending in E2 82 has len 3 with two bytes
        // left, and is rejected here rather than read past its end.
        if (i + len > n) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        // The second byte has already been checked against lo and hi, so only the third and fourth
        // remain, and these need just the 10xxxxxx pattern.
        for (size_t k = 2; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

template <const std::string& (*Text)()>
void validate_lumo(benchmark::State& state) {
    // Fetched before the loop so that building the text on first use is not timed.
    const std::string& t = Text();
    for (auto _ : state) {
        auto r = lumo::core::str::from_utf8(
            lumo::core::slice::Slice<lumo::u8>(reinterpret_cast<const lumo::u8*>(t.data()), t.size()));
        benchmark::DoNotOptimize(r);
        if (r.is_err()) state.SkipWithError("invalid");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

template <const std::string& (*Text)()>
void validate_bytewise(benchmark::State& state) {
    const std::string& t = Text();
    for (auto _ : state) {
        bool ok = bytewise_valid(reinterpret_cast<const unsigned char*>(t.data()), t.size());
        benchmark::DoNotOptimize(ok);
        if (!ok) state.SkipWithError("invalid");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

#ifdef LUMO_BENCH_WITH_ICU
template <const std::string& (*Text)()>
void validate_icu(benchmark::State& state) {
    const std::string& t = Text();
    for (auto _ : state) {
        // Reset in every iteration, because ICU functions return at once when handed a status that
        // already holds a failure.
        UErrorCode err = U_ZERO_ERROR;
        int32_t units = 0;
        u_strFromUTF8(nullptr, 0, &units, t.data(), static_cast<int32_t>(t.size()), &err);
        benchmark::DoNotOptimize(units);
        // With no destination buffer, a valid text reports a buffer overflow along with its
        // length, so that code counts as success here and any other failure means invalid input.
        if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) state.SkipWithError("invalid");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
#endif

#ifdef LUMO_BENCH_WITH_UNISTRING
template <const std::string& (*Text)()>
void validate_unistring(benchmark::State& state) {
    const std::string& t = Text();
    for (auto _ : state) {
        const uint8_t* bad = u8_check(reinterpret_cast<const uint8_t*>(t.data()), t.size());
        benchmark::DoNotOptimize(bad);
        // u8_check returns null for a valid text, otherwise a pointer to the first invalid
        // sequence.
        if (bad != nullptr) state.SkipWithError("invalid");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
#endif

void BM_Str_ValidateAscii_Lumo(benchmark::State& s) { validate_lumo<ascii_text>(s); }
void BM_Str_ValidateAscii_Bytewise(benchmark::State& s) { validate_bytewise<ascii_text>(s); }
void BM_Str_ValidateMixed_Lumo(benchmark::State& s) { validate_lumo<mixed_text>(s); }
void BM_Str_ValidateMixed_Bytewise(benchmark::State& s) { validate_bytewise<mixed_text>(s); }
// Rows run in registration order, so each text's peers are registered together to appear side by
// side in the output.
BENCHMARK(BM_Str_ValidateAscii_Lumo);
#ifdef LUMO_BENCH_WITH_ICU
void BM_Str_ValidateAscii_Icu(benchmark::State& s) { validate_icu<ascii_text>(s); }
void BM_Str_ValidateMixed_Icu(benchmark::State& s) { validate_icu<mixed_text>(s); }
BENCHMARK(BM_Str_ValidateAscii_Icu);
#endif
#ifdef LUMO_BENCH_WITH_UNISTRING
void BM_Str_ValidateAscii_Unistring(benchmark::State& s) { validate_unistring<ascii_text>(s); }
void BM_Str_ValidateMixed_Unistring(benchmark::State& s) { validate_unistring<mixed_text>(s); }
BENCHMARK(BM_Str_ValidateAscii_Unistring);
#endif
BENCHMARK(BM_Str_ValidateAscii_Bytewise);
BENCHMARK(BM_Str_ValidateMixed_Lumo);
#ifdef LUMO_BENCH_WITH_ICU
BENCHMARK(BM_Str_ValidateMixed_Icu);
#endif
#ifdef LUMO_BENCH_WITH_UNISTRING
BENCHMARK(BM_Str_ValidateMixed_Unistring);
#endif
BENCHMARK(BM_Str_ValidateMixed_Bytewise);

// A haystack of words and a needle of n letters that occurs in it once, at the very end.
struct Search {
    std::string hay;
    std::string needle;
};

// Builds the case for needle length n on first use and returns the stored one afterwards, so every
// side searches identical data. n indexes a table of 512, so a new needle length must stay below
// that.
const Search& search_case(size_t n) {
    static Search cases[512];
    Search& c = cases[n];
    if (c.hay.empty()) {
        std::mt19937 rng(static_cast<unsigned>(n) * 31 + 7);
        std::string hay = words(TEXT_BYTES, 5);
        // Letters of the words, in an order the text never has.
        std::string needle;
        // Joins word beginnings without spaces until the result is absent from the text. For n =
        // 2, "t" from "text" and "b" from "by" give "tb", which no word contains.
        for (;;) {
            needle.clear();
            while (needle.size() < n) {
                std::string w = WORDS[rng() % (sizeof WORDS / sizeof WORDS[0])];
                // Takes at least one letter, so the inner loop always advances.
                needle += w.substr(0, 1 + rng() % w.size());
            }
            needle.resize(n);
            if (hay.find(needle) == std::string::npos) break;
        }
        // Cut first, so the total stays at 65536 bytes for every n: with n = 16, 65520 bytes of
        // words remain and the needle starts at offset 65520.
        hay.resize(TEXT_BYTES - n);
        hay += needle;
        c.hay = hay;
        c.needle = needle;
    }
    return c;
}

void find_lumo(benchmark::State& state) {
    const Search& c = search_case(static_cast<size_t>(state.range(0)));
    lumo::Str hay(c.hay.data(), c.hay.size()), needle(c.needle.data(), c.needle.size());
    for (auto _ : state) {
        // Makes the compiler treat the haystack as used anew in each iteration, so the search
        // cannot be moved out of the loop.
        benchmark::DoNotOptimize(hay);
        auto at = hay.find(needle);
        benchmark::DoNotOptimize(at);
        // Any match before the end would shorten the scan and spoil the comparison, so the exact
        // offset is checked, not just that something was found.
        if (at.is_none() || *at != c.hay.size() - c.needle.size()) state.SkipWithError("wrong position");
    }
    // The match lies at the very end, so each search is counted as covering the whole haystack.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.hay.size()));
}

void find_memmem(benchmark::State& state) {
    const Search& c = search_case(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        const char* hay = c.hay.data();
        benchmark::DoNotOptimize(hay);
        const void* at = memmem(hay, c.hay.size(), c.needle.data(), c.needle.size());
        benchmark::DoNotOptimize(at);
        if (at != c.hay.data() + c.hay.size() - c.needle.size()) state.SkipWithError("wrong position");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.hay.size()));
}

void find_string_view(benchmark::State& state) {
    const Search& c = search_case(static_cast<size_t>(state.range(0)));
    std::string_view hay(c.hay), needle(c.needle);
    for (auto _ : state) {
        benchmark::DoNotOptimize(hay);
        size_t at = hay.find(needle);
        benchmark::DoNotOptimize(at);
        if (at != c.hay.size() - c.needle.size()) state.SkipWithError("wrong position");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.hay.size()));
}

// Short and long rows share the same function; only the needle lengths given at registration tell
// them apart.
void BM_Str_FindShort_Lumo(benchmark::State& s) { find_lumo(s); }
void BM_Str_FindShort_Memmem(benchmark::State& s) { find_memmem(s); }
void BM_Str_FindShort_StringView(benchmark::State& s) { find_string_view(s); }
void BM_Str_FindLong_Lumo(benchmark::State& s) { find_lumo(s); }
void BM_Str_FindLong_Memmem(benchmark::State& s) { find_memmem(s); }
void BM_Str_FindLong_StringView(benchmark::State& s) { find_string_view(s); }

// Each value reaches search_case through state.range(0). The lists start without an arrow because
// the registrations below supply it.
#define LUMO_SHORT_NEEDLES Arg(2)->Arg(3)->Arg(4)->Arg(8)->Arg(16)
#define LUMO_LONG_NEEDLES Arg(32)->Arg(64)->Arg(256)
BENCHMARK(BM_Str_FindShort_Lumo)->LUMO_SHORT_NEEDLES;
BENCHMARK(BM_Str_FindShort_Memmem)->LUMO_SHORT_NEEDLES;
BENCHMARK(BM_Str_FindShort_StringView)->LUMO_SHORT_NEEDLES;
BENCHMARK(BM_Str_FindLong_Lumo)->LUMO_LONG_NEEDLES;
BENCHMARK(BM_Str_FindLong_Memmem)->LUMO_LONG_NEEDLES;
BENCHMARK(BM_Str_FindLong_StringView)->LUMO_LONG_NEEDLES;

}  // namespace

BENCHMARK_MAIN();
