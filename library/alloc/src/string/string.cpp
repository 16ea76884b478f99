// The out-of-line parts of String: building from a list of texts, popping a character, the
// panics, and the String sink.
#include <lumo/alloc/string/string.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/str/utf8.hpp>

namespace lumo::inline LUMO_ABI::alloc::string {

namespace detail {
void truncate_not_on_boundary(const Location& loc) {
    core::panicking::panic("assertion failed: self.is_char_boundary(new_len)", loc);
}
}  // namespace detail

String String::concat(core::slice::Slice<Str> parts, raw_vec::CallSite loc) {
    usize total = 0;
    for (Str s : parts)
        if (__builtin_add_overflow(total, s.len(), &total)) total = static_cast<usize>(-1);
    String out;
    out.reserve(total, loc);
    for (Str s : parts) out.push_str(s, loc);
    return out;
}

core::option::Option<Char> String::pop() {
    usize len = vec_.len();
    if (len == 0) return core::option::None;
    const u8* start = vec_.data();
    const u8* p = start + len;
    const u32 c = core::str::next_code_point_reverse(start, p).unwrap_unchecked();
    vec_.set_len(static_cast<usize>(p - start));
    return static_cast<Char>(c);
}

// A sink has no caller position: its panics report these lines.
core::fmt::Result StringWriter::write_str(Str s) {
    s_->push_str(s, LUMO_HERE);
    return core::result::Ok();
}

core::fmt::Result StringWriter::write_char(Char c) {
    s_->push(c, LUMO_HERE);
    return core::result::Ok();
}

}  // namespace lumo::alloc::string
