// The Debug and Display of byte strings.
#include <lumo/core/ascii/escape.hpp>
#include <lumo/core/bstr/bstr.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/str/lossy.hpp>
#include <lumo/core/str/utf8.hpp>

#include <core/src/str/write_escaped.hpp>

namespace lumo::inline LUMO_ABI::core::fmt {

namespace {
// Prints byte strings that may hold broken UTF-8, taking them as chunks of valid text, each with
// the bad bytes after it. Debug escapes both parts, while Display puts one replacement character
// for a chunk's bad bytes. Given a width or precision, Display walks the chunks twice, first to
// count the characters it will write and then to write them between the padding.
constexpr Str REPLACEMENT("\xEF\xBF\xBD", 3);
}

// ASCII through the byte escapes (so the single quote is escaped and U+007F is \x7f), except
// U+0000, "\0"; other characters as the Debug of a character escapes them, with both quotes.
Result Debug<bstr::ByteStr>::fmt(const bstr::ByteStr& s, Formatter& f) {
    auto valid = [](Formatter& out, Str text) {
        // Both holders outlive a call of escape, whose returned text comes from one of them.
        ascii::EscapeDefault byte(0);
        char_::EscapeDebug character;
        auto escape = [&](const u8*& p, const u8* end) -> Str {
            // A byte from 0x80 up starts a longer character, so take_char moves p past all of it.
            if (*p >= 0x80) {
                character = char_::escape_debug_ext(str::detail::take_char(p, end), char_::EscapeDebugExtArgs{true, true});
                return character.escape();
            }
            const u8 b = *p++;
            if (b == 0) return Str("\\0");
            byte = ascii::escape_default(b);
            return byte.as_str();
        };
        return str::detail::write_escaped(out, text.as_ptr(), text.as_ptr() + text.len(), str::detail::quote_inspects,
                                          escape);
    };
    return str::detail::write_chunks_quoted(f, s.as_bytes(), valid, [](Formatter& out, slice::Slice<u8> bad) {
        return Display<slice::ascii::EscapeAscii>::fmt(slice::ascii::escape_ascii(bad), out);
    });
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
        // Adds no more than the room left, so count cannot pass limit or wrap: with limit 5 and
        // count 3, a chunk of 4 characters adds 2.
        count += c < limit - count ? c : limit - count;
        if (chunk.invalid().len() != 0 && count < limit) ++count;
    }
    usize post = 0;
    const usize w = width.is_some() ? *width : 0;
    // Writes the fill before the text and leaves in post the amount due after it, which write_fill
    // adds at the end.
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
            // Each step moves p past one character, so the cut falls on a character boundary: for
            // "aéb" with left 2, p moves 3 bytes.
            for (usize k = 0; k < left; ++k) (void)str::next_code_point(p, end);
            LUMO_TRY(f.write_str(valid.slice_unchecked(0, static_cast<usize>(p - valid.as_ptr()))));
            left = 0;
        }
        // Needs the same order as the count, text before replacement, or the width would be wrong.
        if (chunk.invalid().len() != 0 && left != 0) {
            LUMO_TRY(f.write_str(REPLACEMENT));
            --left;
        }
    }
    return f.write_fill(post);
}

}  // namespace lumo::core::fmt
