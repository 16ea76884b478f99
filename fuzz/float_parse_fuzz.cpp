// Float parsing on arbitrary bytes: a text that the grammar written here accepts must parse,
// to exactly what strtod / strtof give (the same bits, a NaN for a NaN); any other text must be
// refused with the right error kind. Bytes are also read as mostly digits, points, exponent
// letters and signs, so that long and tricky numbers come up often.
#include <lumo/core/num/float.hpp>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace num = lumo::core::num;
using Kind = num::float_parse::FloatErrorKind;

namespace {

// The accepted syntax: [+-] (digits [. digits?] | . digits) ([eE] [+-] digits)?, or [+-] and
// inf / infinity / nan in any case.
bool grammar_ok(const std::string& s) {
    size_t i = 0, n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    std::string rest = s.substr(i);
    std::string low;
    for (char c : rest) low += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (low == "inf" || low == "infinity" || low == "nan") return true;
    size_t digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        size_t ed = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++ed;
        if (ed == 0) return false;
    }
    return i == n;
}

[[noreturn]] void mismatch(const std::string& s, const char* what) {
    std::fprintf(stderr, "float_parse_fuzz: %s on input \"", what);
    for (unsigned char c : s) std::fprintf(stderr, (c >= 0x20 && c < 0x7F) ? "%c" : "\\x%02x", c);
    std::fprintf(stderr, "\"\n");
    std::abort();
}

template <class T>
void check_one(const std::string& s, bool valid) {
    auto r = num::from_str<T>(lumo::Str(s.data(), s.size()));
    if (!valid) {
        if (r.is_ok()) mismatch(s, "accepted a text outside the grammar");
        Kind want = s.empty() ? Kind::Empty : Kind::Invalid;
        if (r.error_unchecked().kind() != want) mismatch(s, "wrong error kind");
        return;
    }
    if (!r.is_ok()) mismatch(s, "refused a text of the grammar");
    T got = r.value_unchecked();
    char* end = nullptr;
    T want;
    if constexpr (sizeof(T) == 8) want = std::strtod(s.c_str(), &end);
    else want = std::strtof(s.c_str(), &end);
    if (end != s.c_str() + s.size()) mismatch(s, "strtod stopped early on a text of the grammar");
    if (std::isnan(want)) {
        if (!std::isnan(got) || std::signbit(got) != (s[0] == '-')) mismatch(s, "NaN differs");
        return;
    }
    if (std::memcmp(&got, &want, sizeof(T)) != 0) mismatch(s, sizeof(T) == 8 ? "f64 differs from strtod" : "f32 differs from strtof");
}

void check(const std::string& s) {
    // strtod reads up to a NUL; a text with one inside is outside the grammar anyway.
    bool valid = s.find('\0') == std::string::npos && grammar_ok(s);
    check_one<double>(s, valid);
    check_one<float>(s, valid);
    auto h = num::from_str<lumo::f16>(lumo::Str(s.data(), s.size()));
    if (h.is_ok() != valid) mismatch(s, "f16 accepts differently");
    if (valid && !h.value_unchecked().is_nan()) {
        // Never further from the exact value than the binary32 result's nearest binary16 value
        // by more than one step (double rounding aside, they agree).
        auto f = num::from_str<float>(lumo::Str(s.data(), s.size())).value_unchecked();
        int diff = static_cast<int>(lumo::f16(f).to_bits()) - static_cast<int>(h.value_unchecked().to_bits());
        if (diff < -1 || diff > 1) mismatch(s, "f16 far from the binary32 result");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::string raw(reinterpret_cast<const char*>(data), size);
    check(raw);
    // The same bytes as a number-like text: most become digits, some the other symbols.
    static const char SYMBOLS[] = "0123456789012345678901234567890123456789.eE+-";
    std::string shaped = raw;
    for (size_t i = 0; i < size; ++i) {
        unsigned char b = data[i];
        if (b < 0xF8) shaped[i] = SYMBOLS[b % (sizeof SYMBOLS - 1)];
    }
    check(shaped);
    // And as a well-formed number built from the bytes: mantissa digits, exponent from two bytes.
    if (size >= 3) {
        std::string num_text;
        if (data[0] & 1) num_text += '-';
        for (size_t i = 3; i < size; ++i) num_text += static_cast<char>('0' + data[i] % 10);
        if (num_text.empty() || num_text == "-") num_text += '0';
        size_t point = data[1] % (num_text.size() + 1);
        if (point > (num_text[0] == '-' ? 1u : 0u)) num_text.insert(point, ".");
        num_text += 'e' + std::to_string(static_cast<int>(static_cast<int8_t>(data[2])) * 3);
        check(num_text);
    }
    return 0;
}
