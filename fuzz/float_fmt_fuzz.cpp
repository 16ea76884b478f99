// Float formatting on arbitrary bit patterns: the shortest forms ({}, {:?}, {:e}) read back to
// the same bits through from_str and strtod, and the exact forms ({:.N}, {:.Ne}) equal glibc's
// snprintf, which prints the exact value rounded half to even. Binary32 and binary16 patterns
// from the same bytes read back likewise.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/num/float.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace core = lumo::core;
namespace num = lumo::core::num;

namespace {

// write_str always returns Ok, so an error that reaches a caller comes from the formatting code
// and not from the sink.
class StringSink final : public core::fmt::Write {
public:
    std::string text;
    core::fmt::Result write_str(lumo::Str s) override {
        text.append(s.data(), s.len());
        return core::result::Ok();
    }
};

template <core::fmt::FixedString F, class T>
std::string render(const T& v) {
    StringSink s;
    if (core::fmt::write<F>(s, v).is_err()) std::abort();
    return s.text;
}

[[noreturn]] void fail(const char* what, const std::string& text, uint64_t bits) {
    std::fprintf(stderr, "float_fmt_fuzz: %s: \"%s\" (bits 0x%016llx)\n", what, text.c_str(), static_cast<unsigned long long>(bits));
    std::abort();
}

// Each form must survive on its own. bits_for_report only feeds the failure message; for the
// narrower types it is their own pattern widened to 64 bits.
template <class T>
void round_trip(T v, uint64_t bits_for_report) {
    for (const std::string& text : {render<"{}">(v), render<"{:?}">(v), render<"{:e}">(v), render<"{:E}">(v)}) {
        auto r = num::from_str<T>(lumo::Str(text.data(), text.size()));
        if (!r.is_ok()) fail("output does not parse", text, bits_for_report);
        T back = r.value_unchecked();
        bool same;
        // Any NaN will do for a NaN. Other values compare by bits, because == would let -0.0 read
        // back as 0.0.
        if constexpr (std::is_same_v<T, lumo::f16>) same = v.is_nan() ? back.is_nan() : back.to_bits() == v.to_bits();
        else same = std::isnan(v) ? std::isnan(back) : std::memcmp(&back, &v, sizeof(T)) == 0;
        if (!same) fail("output does not read back", text, bits_for_report);
        if constexpr (!std::is_same_v<T, lumo::f16>) {
            // A float goes through strtof, since strtod and a cast would round twice and could
            // land on a neighbouring value.
            T c = sizeof(T) == 8 ? static_cast<T>(std::strtod(text.c_str(), nullptr)) : static_cast<T>(std::strtof(text.c_str(), nullptr));
            if (!std::isnan(v) && std::memcmp(&c, &v, sizeof(T)) != 0) fail("strtod reads the output differently", text, bits_for_report);
        }
    }
}

std::string c_exact(double v, int prec, bool exp_form) {
    // The longest text is 1411 characters: sign, 309 integer digits, point and the 1100 decimals
    // the entry point allows at most. Keep this in step with that limit, or snprintf cuts the
    // text.
    char buf[2400];
    std::snprintf(buf, sizeof buf, exp_form ? "%.*e" : "%.*f", prec, v);
    std::string s(buf);
    if (exp_form) {
        // C writes an exponent sign and at least two digits; going through an int drops the plus
        // and the padding, so 1.5e+05 becomes 1.5e5 and 1.5e-07 becomes 1.5e-7.
        size_t e = s.find('e');
        int x = std::atoi(s.c_str() + e + 1);
        s = s.substr(0, e + 1) + (x < 0 ? "-" : "") + std::to_string(x < 0 ? -x : x);
    }
    return s;
}

void exact(double v, int prec, uint64_t bits_for_report) {
    if (!std::isfinite(v)) return;
    core::fmt::FormattingOptions o;
    o.precision(core::option::Option<lumo::u16>(static_cast<lumo::u16>(prec)));
    StringSink a, b;
    core::fmt::Formatter fa(a, o), fb(b, o);
    if (core::fmt::Display<double>::fmt(v, fa).is_err() || core::fmt::LowerExp<double>::fmt(v, fb).is_err()) std::abort();
    if (a.text != c_exact(v, prec, false)) fail("{:.N} differs from %.*f", a.text, bits_for_report);
    if (b.text != c_exact(v, prec, true)) fail("{:.Ne} differs from %.*e", b.text, bits_for_report);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    uint64_t bits;
    std::memcpy(&bits, data, 8);
    double d;
    std::memcpy(&d, &bits, 8);
    round_trip(d, bits);
    float f;
    uint32_t fb = static_cast<uint32_t>(bits);
    std::memcpy(&f, &fb, 4);
    round_trip(f, fb);
    round_trip(lumo::f16::from_bits(static_cast<lumo::u16>(bits >> 48)), bits >> 48);
    // Two spare bytes give 0 to 1100 decimals, past the 1074 that the smallest subnormal double
    // needs in full. Bytes 0x50 0x04 make 1104, hence 3 decimals.
    int prec = size > 9 ? (data[8] | (data[9] << 8)) % 1101 : (size > 8 ? data[8] % 40 : 17);
    exact(d, prec, bits);
    // Widening a float to double is exact, so the double formatter can be tested on it unchanged.
    exact(static_cast<double>(f), prec % 120, fb);
    return 0;
}
