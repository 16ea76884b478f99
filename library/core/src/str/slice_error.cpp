// The panic of slicing a text out of bounds or inside a character.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::core::str {

// Turns a failed slice into a panic at `loc` that names the first cause found. The work is in
// slice_error_fail_rt, which tests bounds, then order, then character boundaries. The range must
// already be known bad, since a valid one would still reach the last panic.
void slice_error_fail(Str s, usize begin, usize end, const panic::Location& loc) {
    slice_error_fail_rt(s, begin, end, loc);
}

void slice_error_fail_ct(const panic::Location& loc) { panicking::panic("failed to slice string", loc); }

void slice_error_fail_rt(Str s, usize begin, usize end, const panic::Location& loc) {
    using fmt::format_args;
    const usize n = s.len();
    if (begin > n)
        panicking::panic_fmt(format_args<"start byte index {} is out of bounds for string of length {}">(begin, n), loc);
    if (end > n)
        panicking::panic_fmt(format_args<"end byte index {} is out of bounds for string of length {}">(end, n), loc);
    // Both indices are at most n from here on, so the boundary search below stays within the text.
    if (begin > end) panicking::panic_fmt(format_args<"byte range starts at {} but ends at {}">(begin, end), loc);

    // When both indices fall inside characters, the start is the one reported.
    const bool start_inside = !s.is_char_boundary(begin);
    const usize index = start_inside ? begin : end;
    // The character around `index`: its first byte at most three bytes back, its end the next
    // boundary.
    usize char_start = index;
    for (int k = 0; k < 3 && char_start > 0 && !s.is_char_boundary(char_start); ++k) --char_start;
    // For "a€" and index 2, char_start steps back to 1 and the search from 3 gives 4, so bytes
    // 1..4 are reported.
    const usize char_end = s.ceil_char_boundary(index + 1 <= n ? index + 1 : n);
    const u8* p = s.as_ptr() + char_start;
    const Char c = static_cast<Char>(next_code_point(p, s.as_ptr() + char_end).unwrap_or(0xFFFD));
    const ops::Range<usize> bytes{char_start, char_end};
    if (start_inside)
        panicking::panic_fmt(
            format_args<"start byte index {} is not a char boundary; it is inside {:?} (bytes {:?} of string)">(begin, c,
                                                                                                               bytes),
            loc);
    panicking::panic_fmt(
        format_args<"end byte index {} is not a char boundary; it is inside {:?} (bytes {:?} of string)">(end, c, bytes),
        loc);
}

}  // namespace lumo::core::str
