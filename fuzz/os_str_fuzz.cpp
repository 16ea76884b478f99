// OS strings and C strings on arbitrary bytes. The split boundary must follow the rule as
// written here with an independent UTF-8 check (and, on valid UTF-8, be exactly the character
// boundaries); splitting at a boundary must give the bytes back. ASCII case mapping must match a
// byte-by-byte mapping. Display must be the lossy text (valid UTF-8); Debug must be valid
// UTF-8 in quotes. Every C-string constructor must accept exactly the inputs the zero bytes
// allow, report the first zero byte, give the bytes back, and the stack conversion must agree
// with CString::new_ on both sides of its 384-byte limit.
#include <lumo/alloc/ffi/c_str.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/core/ffi/c_str.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/str/validation.hpp>
#include <lumo/std/ffi/os_str.hpp>
#include <lumo/std/sys/helpers/small_c_string.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using lumo::u8;
using lumo::usize;
using lumo::alloc::ffi::CString;
using lumo::alloc::vec::Vec;
using lumo::core::ffi::CStr;
using lumo::core::slice::Slice;
using lumo::std::ffi::OsStr;

[[noreturn]] void fail(const std::string& input, const char* what) {
    std::fprintf(stderr, "os_str_fuzz: %s on %zu bytes:", what, input.size());
    for (unsigned char c : input) std::fprintf(stderr, " %02X", c);
    std::fprintf(stderr, "\n");
    std::abort();
}

Slice<u8> bytes(const std::string& s) { return Slice<u8>(reinterpret_cast<const u8*>(s.data()), s.size()); }
std::string text(Slice<u8> b) { return std::string(reinterpret_cast<const char*>(b.data()), b.len()); }

// The length of the valid UTF-8 character at p (at most n bytes), or 0: decoded from the bit
// layout, without overlong forms, surrogates or values past U+10FFFF.
size_t char_len(const unsigned char* p, size_t n) {
    if (n == 0) return 0;
    if (p[0] < 0x80) return 1;
    size_t len = (p[0] & 0xE0) == 0xC0 ? 2 : (p[0] & 0xF0) == 0xE0 ? 3 : (p[0] & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || len > n) return 0;
    uint32_t v = p[0] & (0x7F >> len);
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (p[i] & 0x3F);
    }
    static const uint32_t MIN[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < MIN[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    return len;
}
bool all_valid(const unsigned char* p, size_t n) {
    while (n > 0) {
        size_t k = char_len(p, n);
        if (k == 0) return false;
        p += k;
        n -= k;
    }
    return true;
}

bool reference_boundary(const std::string& s, size_t i) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    if (i == 0 || i == n) return true;
    if (i > n) return false;
    if (b[i - 1] < 0x80 || b[i] < 0x80) return true;
    if (char_len(b + i, n - i < 4 ? n - i : 4) != 0) return true;
    for (size_t k = 2; k <= 4 && k <= i; ++k)
        if (all_valid(b + i - k, k)) return true;
    return false;
}

class Sink final : public lumo::core::fmt::Write {
public:
    std::string out;
    lumo::core::fmt::Result write_str(lumo::Str s) override {
        out.append(s.data(), s.len());
        return lumo::core::result::Ok();
    }
};

bool utf8(const std::string& s) { return lumo::core::str::from_utf8(bytes(s)).is_ok(); }

void check_os_str(const std::string& s) {
    const OsStr os = OsStr::from_bytes(bytes(s));
    const bool valid = all_valid(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    const lumo::Str as_text(s.data(), s.size());
    for (size_t i = 0; i <= s.size() + 1; ++i) {
        auto split = os.split_at_checked(i);
        if (split.is_some() != reference_boundary(s, i)) fail(s, "split boundary differs from the rule");
        if (valid && i <= s.size() && split.is_some() != as_text.is_char_boundary(i))
            fail(s, "on UTF-8 the boundaries are not the character boundaries");
        if (split.is_some() && text(split->first.as_bytes()) + text(split->second.as_bytes()) != s)
            fail(s, "a split does not give the bytes back");
    }
    std::string lower = s, upper = s;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (text(os.to_ascii_lowercase().as_bytes()) != lower) fail(s, "to_ascii_lowercase differs");
    if (text(os.to_ascii_uppercase().as_bytes()) != upper) fail(s, "to_ascii_uppercase differs");
    if (!os.eq_ignore_ascii_case(OsStr::from_bytes(bytes(upper)))) fail(s, "eq_ignore_ascii_case fails its own mapping");

    Sink shown, debug;
    if (lumo::core::fmt::write<"{}">(shown, os).is_err()) fail(s, "Display failed");
    auto lossy = lumo::alloc::string::String::from_utf8_lossy(bytes(s));
    if (shown.out != std::string(lossy.as_ref().data(), lossy.as_ref().len())) fail(s, "Display is not the lossy text");
    if (!utf8(shown.out)) fail(s, "Display wrote invalid UTF-8");
    if (lumo::core::fmt::write<"{:?}">(debug, os).is_err()) fail(s, "Debug failed");
    if (!utf8(debug.out) || debug.out.size() < 2 || debug.out.front() != '"' || debug.out.back() != '"')
        fail(s, "Debug is not quoted UTF-8");
    if (os.to_str().is_some() != valid) fail(s, "to_str() disagrees with UTF-8 validity");
}

void check_c_strings(const std::string& s) {
    const size_t first_nul = s.find('\0');
    const bool has_nul = first_nul != std::string::npos;

    auto made = CString::new_(bytes(s));
    if (made.is_ok() == has_nul) fail(s, "CString::new_ accepted a zero byte or refused none");
    if (made.is_ok()) {
        if (text(made.value_unchecked().as_bytes()) != s) fail(s, "CString::new_ changed the bytes");
        if (made.value_unchecked().as_bytes_with_nul().len() != s.size() + 1) fail(s, "not one terminator");
        auto str = CString::new_(bytes(s)).unwrap().into_string();
        if (str.is_ok() != utf8(s)) fail(s, "into_string() disagrees with UTF-8 validity");
        if (str.is_err() && text(static_cast<lumo::alloc::ffi::IntoStringError&&>(str.error_unchecked()).into_cstring().as_bytes_with_nul()) !=
                                s + std::string("\0", 1))
            fail(s, "into_string() did not give the C string back");
    } else {
        if (made.error_unchecked().nul_position() != first_nul) fail(s, "NulError at the wrong position");
        if (text(made.error_unchecked().as_bytes()) != s) fail(s, "NulError lost bytes");
    }

    auto with_nul = CStr::from_bytes_with_nul(bytes(s));
    const bool terminated = has_nul && first_nul + 1 == s.size();
    if (with_nul.is_ok() != terminated) fail(s, "from_bytes_with_nul accepted wrongly");
    if (!terminated) {
        auto pos = with_nul.error_unchecked().nul_position();
        if (pos.is_some() != has_nul || (has_nul && *pos != first_nul)) fail(s, "from_bytes_with_nul error differs");
    }
    auto until = CStr::from_bytes_until_nul(bytes(s));
    if (until.is_ok() != has_nul) fail(s, "from_bytes_until_nul accepted wrongly");
    if (until.is_ok() && until.value_unchecked().count_bytes() != first_nul) fail(s, "from_bytes_until_nul length differs");

    auto from_vec = CString::from_vec_with_nul(Vec<u8>::from(bytes(s)));
    if (from_vec.is_ok() != terminated) fail(s, "from_vec_with_nul accepted wrongly");
    if (from_vec.is_err()) {
        if (text(from_vec.error_unchecked().as_bytes()) != s) fail(s, "FromVecWithNulError lost bytes");
        auto pos = from_vec.error_unchecked().nul_position();
        if (pos.is_some() != has_nul || (has_nul && *pos != first_nul)) fail(s, "from_vec_with_nul error differs");
    }

    // The stack conversion sees exactly the bytes, on either side of its limit.
    size_t seen = 0;
    bool same = false;
    auto r = lumo::std::sys::helpers::small_c_string::run_with_cstr(bytes(s), [&](CStr c) {
        seen = c.count_bytes();
        same = std::memcmp(c.as_ptr(), s.data(), s.size()) == 0 && c.as_ptr()[s.size()] == '\0';
        return 1;
    });
    if (r.is_ok() == has_nul) fail(s, "run_with_cstr accepted a zero byte or refused none");
    if (r.is_ok() && (seen != s.size() || !same)) fail(s, "run_with_cstr changed the bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string s(reinterpret_cast<const char*>(data), size);
    check_os_str(s);
    check_c_strings(s);
    // Zero bytes are rare in random input; the same bytes with them removed, and repeated past
    // the stack conversion's limit (with the first byte's low bit choosing whether a zero goes in).
    std::string clean;
    for (char c : s)
        if (c != '\0') clean += c;
    check_c_strings(clean);
    if (!clean.empty()) {
        std::string longer;
        while (longer.size() < 383u + (data[0] & 3u)) longer += clean;
        longer.resize(383u + (data[0] & 3u));
        if (data[0] & 4) longer[longer.size() - 1 - (data[0] >> 5)] = '\0';
        check_c_strings(longer);
    }
    return 0;
}
