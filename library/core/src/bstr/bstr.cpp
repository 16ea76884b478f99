// The Debug and Display of byte strings.
#include <lumo/core/ascii/escape.hpp>
#include <lumo/core/bstr/bstr.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/str/lossy.hpp>
#include <lumo/core/str/utf8.hpp>

#include <core/src/str/escape_debug.hpp>

namespace lumo::inline LUMO_ABI::core::fmt {

namespace {
constexpr Str REPLACEMENT("\xEF\xBF\xBD", 3);
}

Result Debug<bstr::ByteStr>::fmt(const bstr::ByteStr& s, Formatter& f) {
    LUMO_TRY(f.write_char(U'"'));
    for (str::lossy::Utf8Chunk chunk : str::lossy::Utf8Chunks(s.as_bytes())) {
        Str valid = chunk.valid();
        const u8* base = valid.as_ptr();
        const u8* end = base + valid.len();
        const u8* p = base;
        const u8* run = base;
        while (p != end) {
            const u8* at = p;
            const Char c = static_cast<Char>(str::next_code_point(p, end).unwrap_unchecked());
            str::detail::CharEscape e{};
            if (c == 0) {
                e = str::detail::escape_pair('0');
            } else if (c < 0x80) {
                ascii::EscapeDefault a = ascii::escape_default(static_cast<u8>(c));
                if (a.len() > 1) {
                    Str t = a.as_str();
                    for (usize k = 0; k < t.len(); ++k) e.buf[k] = t.data()[k];
                    e.len = static_cast<u8>(t.len());
                }
            } else {
                e = str::detail::escape_debug_ext(c, true, true);
            }
            if (e.len == 0) continue;
            if (at != run)
                LUMO_TRY(f.write_str(valid.slice_unchecked(static_cast<usize>(run - base), static_cast<usize>(at - base))));
            LUMO_TRY(f.write_str(Str(e.buf, e.len)));
            run = p;
        }
        if (run != end) LUMO_TRY(f.write_str(valid.slice_unchecked(static_cast<usize>(run - base), valid.len())));
        if (chunk.invalid().len() != 0) LUMO_TRY(Display<slice::ascii::EscapeAscii>::fmt(slice::ascii::escape_ascii(chunk.invalid()), f));
    }
    return f.write_char(U'"');
}

Result Display<bstr::ByteStr>::fmt(const bstr::ByteStr& s, Formatter& f) {
    const option::Option<usize> width = f.width();
    const option::Option<usize> precision = f.precision();
    if (width.is_none() && precision.is_none()) {
        for (str::lossy::Utf8Chunk chunk : str::lossy::Utf8Chunks(s.as_bytes())) {
            LUMO_TRY(f.write_str(chunk.valid()));
            if (chunk.invalid().len() != 0) LUMO_TRY(f.write_str(REPLACEMENT));
        }
        return result::Ok();
    }
    // How many characters the output has, at most the precision.
    const usize limit = precision.is_some() ? *precision : static_cast<usize>(-1);
    usize count = 0;
    for (str::lossy::Utf8Chunk chunk : str::lossy::Utf8Chunks(s.as_bytes())) {
        if (count >= limit) break;
        const usize c = str::count::do_count_chars(chunk.valid());
        count += c < limit - count ? c : limit - count;
        if (chunk.invalid().len() != 0 && count < limit) ++count;
    }
    usize post = 0;
    const usize w = width.is_some() ? *width : 0;
    if (w > count) LUMO_TRY(f.padding(w - count, Alignment::Left, post));
    usize left = count;
    for (str::lossy::Utf8Chunk chunk : str::lossy::Utf8Chunks(s.as_bytes())) {
        if (left == 0) break;
        Str valid = chunk.valid();
        const usize c = str::count::do_count_chars(valid);
        if (c <= left) {
            LUMO_TRY(f.write_str(valid));
            left -= c;
        } else {
            // The first `left` characters.
            const u8* p = valid.as_ptr();
            const u8* end = p + valid.len();
            for (usize k = 0; k < left; ++k) (void)str::next_code_point(p, end);
            LUMO_TRY(f.write_str(valid.slice_unchecked(0, static_cast<usize>(p - valid.as_ptr()))));
            left = 0;
        }
        if (chunk.invalid().len() != 0 && left != 0) {
            LUMO_TRY(f.write_str(REPLACEMENT));
            --left;
        }
    }
    return f.write_fill(post);
}

}  // namespace lumo::core::fmt
