// Writing a text (or bytes) with some of its characters (bytes) replaced by their escapes, the
// stretches between escapes written whole, one write_str each: what the Debug of texts and byte
// sequences and the Display of the escape iterators share.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/char_/escape.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/lossy.hpp>
#include <lumo/core/str/str.hpp>
#include <lumo/core/str/utf8.hpp>

namespace lumo::inline LUMO_ABI::core::str::detail {

// write_escaped(): writes the bytes [p, end) to f. A unit (a character, or a byte) whose first
// byte b has inspect(b) false stands for itself and is passed over unread; at any other,
// escape(p, end) takes the unit, moving p past it, and returns its escape, or an empty text when
// the unit stands for itself after all.
template <class Inspect, class Escape>
fmt::Result write_escaped(fmt::Formatter& f, const u8* p, const u8* end, Inspect inspect, Escape escape) {
    const u8* run = p;
    while (p != end) {
        if (!inspect(*p)) {
            ++p;
            continue;
        }
        const u8* at = p;
        const Str e = escape(p, end);
        if (e.is_empty()) continue;
        if (at != run) LUMO_TRY(f.write_str(Str(reinterpret_cast<const char*>(run), static_cast<usize>(at - run))));
        LUMO_TRY(f.write_str(e));
        run = p;
    }
    if (run != end) LUMO_TRY(f.write_str(Str(reinterpret_cast<const char*>(run), static_cast<usize>(end - run))));
    return result::Ok();
}

// The character at p, a boundary of UTF-8 text before end, and p moved past it.
inline Char take_char(const u8*& p, const u8* end) { return static_cast<Char>(next_code_point(p, end).unwrap_unchecked()); }

// The bytes that may start an escape in the Debug of a text: controls, the double quote, the
// backslash, and everything from 0x7F up. quote_inspects() adds the single quote.
constexpr bool debug_inspects(u8 b) { return b < 0x20 || b >= 0x7F || b == '"' || b == '\\'; }
constexpr bool quote_inspects(u8 b) { return debug_inspects(b) || b == '\''; }

// write_debug_escapes(): the inside of the Debug of text s, without the quotes: each character
// as char_::escape_debug_ext() writes it with the double quote escaped and the single one not.
inline fmt::Result write_debug_escapes(fmt::Formatter& f, Str s) {
    char_::EscapeDebug held;
    return write_escaped(f, s.as_ptr(), s.as_ptr() + s.len(), debug_inspects, [&held](const u8*& p, const u8* end) {
        held = char_::escape_debug_ext(take_char(p, end), char_::EscapeDebugExtArgs{false, true});
        return held.escape();
    });
}

// write_chunks_quoted(): bytes that are meant as text, in double quotes, chunk by chunk
// (lossy::Utf8Chunks): each valid part through valid(f, Str), each invalid sequence through
// invalid(f, Slice<u8>).
template <class Valid, class Invalid>
fmt::Result write_chunks_quoted(fmt::Formatter& f, slice::Slice<u8> bytes, Valid valid, Invalid invalid) {
    LUMO_TRY(f.write_str(Str("\"")));
    for (lossy::Utf8Chunk chunk : lossy::Utf8Chunks(bytes)) {
        LUMO_TRY(valid(f, chunk.valid()));
        if (chunk.invalid().len() != 0) LUMO_TRY(invalid(f, chunk.invalid()));
    }
    return f.write_str(Str("\""));
}

}  // namespace lumo::core::str::detail
