// Integer parsing on arbitrary bytes: every radix from 2 to 36 and every width must agree with
// a plain reference parser written here (digit by digit on the magnitude, checking the limit
// before each step); a successful parse must also format back to the canonical digits.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/num/int.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace num = lumo::core::num;
using K = num::IntErrorKind;

namespace {

template <class T>
struct Outcome {
    bool ok;
    T value;
    K kind;
};

template <class T>
Outcome<T> reference(const uint8_t* p, size_t n, unsigned radix) {
    using U = typename num::IntTraits<T>::Unsigned;
    if (n == 0) return {false, 0, K::Empty};
    if (n == 1 && (p[0] == '+' || p[0] == '-')) return {false, 0, K::InvalidDigit};
    size_t i = 0;
    bool negative = false;
    if (p[0] == '+') {
        i = 1;
    } else if (num::IntTraits<T>::IS_SIGNED && p[0] == '-') {
        negative = true;
        i = 1;
    }
    U limit = static_cast<U>(num::IntTraits<T>::MAX_VALUE);
    if (negative) limit = static_cast<U>(limit + 1);
    U mag = 0;
    for (; i < n; ++i) {
        unsigned c = p[i], d = 99;
        if (c >= '0' && c <= '9') d = c - '0';
        if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
        if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
        if (d >= radix) return {false, 0, K::InvalidDigit};
        if (mag > static_cast<U>((limit - d) / radix)) return {false, 0, negative ? K::NegOverflow : K::PosOverflow};
        mag = static_cast<U>(mag * radix + d);
    }
    return {true, static_cast<T>(negative ? static_cast<U>(U{0} - mag) : mag), K::Empty};
}

class StringSink final : public lumo::core::fmt::Write {
public:
    std::string text;
    lumo::core::fmt::Result write_str(lumo::Str s) override {
        text.append(s.data(), s.len());
        return lumo::core::result::Ok();
    }
};

[[noreturn]] void mismatch(const char* type, unsigned radix, const uint8_t* p, size_t n, const char* what) {
    std::fprintf(stderr, "int_parse_fuzz: %s radix %u: %s on input \"", type, radix, what);
    for (size_t i = 0; i < n; ++i) std::fprintf(stderr, (p[i] >= 0x20 && p[i] < 0x7F) ? "%c" : "\\x%02x", p[i]);
    std::fprintf(stderr, "\"\n");
    std::abort();
}

template <class T>
void check(const char* type, const uint8_t* p, size_t n, unsigned radix) {
    auto got = num::from_ascii_bytes_radix<T>(lumo::core::slice::Slice<lumo::u8>(p, n), radix);
    Outcome<T> want = reference<T>(p, n, radix);
    if (got.is_ok() != want.ok) mismatch(type, radix, p, n, "success differs");
    if (!want.ok) {
        if (got.error_unchecked().kind() != want.kind) mismatch(type, radix, p, n, "error kind differs");
        return;
    }
    if (got.value_unchecked() != want.value) mismatch(type, radix, p, n, "value differs");
    if (radix == 10) {
        // The decimal text of the value is the input without its "+" and leading zeros.
        StringSink s;
        if (lumo::core::fmt::write<"{}">(s, got.value_unchecked()).is_err()) mismatch(type, radix, p, n, "formatting failed");
        size_t i = 0;
        std::string canon;
        if (p[0] == '-' || p[0] == '+') {
            if (p[0] == '-') canon = "-";
            i = 1;
        }
        while (i + 1 < n && p[i] == '0') ++i;
        canon.append(reinterpret_cast<const char*>(p + i), n - i);
        if (canon == "-0") canon = "0";
        if (s.text != canon) mismatch(type, radix, p, n, "decimal round trip differs");
    }
}

void check_all(const uint8_t* p, size_t n, unsigned radix) {
    check<lumo::u8>("u8", p, n, radix);
    check<lumo::i8>("i8", p, n, radix);
    check<lumo::u16>("u16", p, n, radix);
    check<lumo::i16>("i16", p, n, radix);
    check<lumo::u32>("u32", p, n, radix);
    check<lumo::i32>("i32", p, n, radix);
    check<lumo::u64>("u64", p, n, radix);
    check<lumo::i64>("i64", p, n, radix);
    check<lumo::u128>("u128", p, n, radix);
    check<lumo::i128>("i128", p, n, radix);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the radix that gets the whole input; the rest is the text. Every
    // other radix sees it too, so a single input covers all of them.
    unsigned first = 2 + data[0] % 35;
    const uint8_t* p = data + 1;
    size_t n = size - 1;
    check_all(p, n, first);
    if (n <= 200) {
        for (unsigned radix = 2; radix <= 36; ++radix)
            if (radix != first) check_all(p, n, radix);
    }
    // Random bytes are rarely numbers, so also read the input as mostly digits of the radix:
    // bytes below 0xF0 become digits (either case), the rest stay as they are, and a leading
    // 0xFx byte may become a sign. This reaches the overflow paths of every width.
    std::string digits(reinterpret_cast<const char*>(p), n);
    static const char ALPHABET[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = p[i];
        if (b < 0xF0) {
            unsigned d = b % first;
            digits[i] = (d >= 10 && (b & 0x80)) ? ALPHABET[d + 26] : ALPHABET[d];
        } else if (i == 0) {
            digits[i] = (b & 1) ? '-' : '+';
        }
    }
    check_all(reinterpret_cast<const uint8_t*>(digits.data()), n, first);
    return 0;
}
