// OS-string bytes: where they may be split, their ASCII case, and turning them into text.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/std/sys/os_str/bytes.hpp>

#include <cstring>

namespace lumo::inline LUMO_ABI::std::sys::os_str::bytes {

void detail::not_a_boundary(usize index, const core::panic::Location& loc) {
    core::panicking::panic_fmt(core::fmt::format_args<"byte index {} is not an OsStr boundary">(index), loc);
}

namespace {

bool is_utf8(const u8* p, usize n) { return core::str::from_utf8(core::slice::Slice<u8>(p, n)).is_ok(); }

constexpr u64 ONES = 0x0101010101010101ull;
constexpr u64 HIGH = 0x8080808080808080ull;

// flip_range(): w with 0x20 flipped in every byte from lo to hi (ASCII letters of one case). A
// byte's low seven bits plus (0x80 - lo) reaches the top bit exactly when they are >= lo, and
// plus (0x7F - hi) when they are > hi; neither sum carries into the next byte.
inline u64 flip_range(u64 w, u8 lo, u8 hi) {
    const u64 ascii = ~w & HIGH;
    const u64 low7 = w & ~HIGH;
    const u64 at_least_lo = (low7 + ONES * static_cast<u64>(0x80 - lo)) & HIGH;
    const u64 above_hi = (low7 + ONES * static_cast<u64>(0x7F - hi)) & HIGH;
    return w ^ ((ascii & at_least_lo & ~above_hi) >> 2);
}

void map_case(u8* p, usize n, u8 lo, u8 hi) {
    usize i = 0;
    for (; i + 16 <= n; i += 16) {
        u64 a, b;
        ::std::memcpy(&a, p + i, 8);
        ::std::memcpy(&b, p + i + 8, 8);
        a = flip_range(a, lo, hi);
        b = flip_range(b, lo, hi);
        ::std::memcpy(p + i, &a, 8);
        ::std::memcpy(p + i + 8, &b, 8);
    }
    for (; i < n; ++i)
        if (p[i] >= lo && p[i] <= hi) p[i] ^= 0x20;
}

u8 ascii_lower(u8 b) { return b >= 'A' && b <= 'Z' ? static_cast<u8>(b | 0x20) : b; }

}  // namespace

void detail::make_ascii_lowercase(u8* p, usize n) { map_case(p, n, 'A', 'Z'); }
void detail::make_ascii_uppercase(u8* p, usize n) { map_case(p, n, 'a', 'z'); }

bool Slice::is_public_boundary(usize index) const {
    const u8* b = inner_.data();
    const usize n = inner_.len();
    if (index == 0 || index == n) return true;
    if (index > n) return false;
    if (b[index - 1] < 0x80 || b[index] < 0x80) return true;
    // A character starts here: the (up to) four bytes from index validate, at least partly.
    const usize ahead = n - index < 4 ? n - index : 4;
    auto r = core::str::from_utf8(core::slice::Slice<u8>(b + index, ahead));
    if (r.is_ok() || r.error_unchecked().valid_up_to() != 0) return true;
    // Or a character of 2 to 4 bytes ends here.
    const usize back = index < 4 ? index : 4;
    for (usize k = 2; k <= back; ++k)
        if (is_utf8(b + index - k, k)) return true;
    return false;
}

bool Slice::eq_ignore_ascii_case(Slice other) const {
    if (len() != other.len()) return false;
    for (usize i = 0; i < len(); ++i)
        if (ascii_lower(data()[i]) != ascii_lower(other.data()[i])) return false;
    return true;
}

core::result::Result<::lumo::alloc::string::String, Buf> Buf::into_string() && {
    auto r = ::lumo::alloc::string::String::from_utf8(static_cast<::lumo::alloc::vec::Vec<u8>&&>(inner_));
    if (r.is_ok()) return core::result::Ok(static_cast<::lumo::alloc::string::String&&>(r.value_unchecked()));
    return core::result::Err(Buf(static_cast<::lumo::alloc::string::FromUtf8Error&&>(r.error_unchecked()).into_bytes()));
}

}  // namespace lumo::std::sys::os_str::bytes
