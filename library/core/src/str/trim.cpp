// Trimming White_Space from either end of a text.
#include <lumo/core/str/str.hpp>

#include <core/src/str/white_space.hpp>

namespace lumo::inline LUMO_ABI::core::str {

namespace {

// The first byte after the leading white space.
usize white_space_start(Str s) {
    const u8* base = s.as_ptr();
    const u8* end = base + s.len();
    const u8* p = base;
    while (p != end) {
        if (*p < 0x80) {
            // ASCII without decoding.
            if (!detail::is_white_space(*p)) break;
            ++p;
            continue;
        }
        const u8* q = p;
        if (!detail::is_white_space(static_cast<Char>(next_code_point(q, end).unwrap_unchecked()))) break;
        p = q;
    }
    return static_cast<usize>(p - base);
}

// The end of the text without its trailing white space, not going below `floor`.
usize white_space_end(Str s, usize floor) {
    const u8* base = s.as_ptr();
    const u8* start = base + floor;
    const u8* p = base + s.len();
    while (p != start) {
        if (p[-1] < 0x80) {
            if (!detail::is_white_space(p[-1])) break;
            --p;
            continue;
        }
        const u8* q = p;
        if (!detail::is_white_space(static_cast<Char>(next_code_point_reverse(start, q).unwrap_unchecked()))) break;
        p = q;
    }
    return static_cast<usize>(p - base);
}

}  // namespace

Str Str::trim() const {
    const usize a = white_space_start(*this);
    return slice_unchecked(a, white_space_end(*this, a));
}

Str Str::trim_start() const { return slice_unchecked(white_space_start(*this), len_); }

Str Str::trim_end() const { return slice_unchecked(0, white_space_end(*this, 0)); }

}  // namespace lumo::core::str
