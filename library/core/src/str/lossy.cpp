// Taking bytes apart into valid text and invalid sequences, and the Debug of byte sequences.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/str/lossy.hpp>
#include <lumo/core/str/utf8.hpp>

#include <core/src/str/escape_debug.hpp>

#include <cstring>

namespace lumo::inline LUMO_ABI::core::str::lossy {

option::Option<Utf8Chunk> Utf8Chunks::next() {
    const u8* p = source_.data();
    const usize n = source_.len();
    if (n == 0) return option::Option<Utf8Chunk>();
    // A byte past the end reads as 0, which is no continuation byte: a sequence cut off by the
    // end is invalid as far as it goes.
    auto at = [&](usize k) -> u8 { return k < n ? p[k] : 0; };
    usize i = 0;
    usize valid_up_to = 0;
    while (i < n) {
        const u8 first = p[i];
        if (first < 0x80) {
            ++i;
            // Whole words of ASCII.
            while (i + 8 <= n) {
                u64 w;
                ::std::memcpy(&w, p + i, 8);
                if (w & 0x8080808080808080ull) break;
                i += 8;
            }
            valid_up_to = i;
            continue;
        }
        ++i;
        bool ok = true;
        switch (utf8_char_width(first)) {
            case 2:
                if (utf8_is_cont_byte(at(i))) ++i;
                else ok = false;
                break;
            case 3: {
                const u8 b = at(i);
                const bool second = first == 0xE0 ? (b >= 0xA0 && b <= 0xBF)
                                    : first == 0xED ? (b >= 0x80 && b <= 0x9F)
                                                    : utf8_is_cont_byte(b);
                if (!second) {
                    ok = false;
                    break;
                }
                ++i;
                if (utf8_is_cont_byte(at(i))) ++i;
                else ok = false;
                break;
            }
            case 4: {
                const u8 b = at(i);
                const bool second = first == 0xF0 ? (b >= 0x90 && b <= 0xBF)
                                    : first == 0xF4 ? (b >= 0x80 && b <= 0x8F)
                                                    : utf8_is_cont_byte(b);
                if (!second) {
                    ok = false;
                    break;
                }
                ++i;
                if (!utf8_is_cont_byte(at(i))) {
                    ok = false;
                    break;
                }
                ++i;
                if (utf8_is_cont_byte(at(i))) ++i;
                else ok = false;
                break;
            }
            default: ok = false;
        }
        if (!ok) break;
        valid_up_to = i;
    }
    Utf8Chunk chunk(Str(reinterpret_cast<const char*>(p), valid_up_to), slice::Slice<u8>(p + valid_up_to, i - valid_up_to));
    source_ = slice::Slice<u8>(p + i, n - i);
    return chunk;
}

}  // namespace lumo::core::str::lossy

namespace lumo::inline LUMO_ABI::core::fmt {

Result Debug<str::lossy::Debug>::fmt(const str::lossy::Debug& d, Formatter& f) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    LUMO_TRY(f.write_char(U'"'));
    str::lossy::Utf8Chunks chunks(d.bytes());
    for (str::lossy::Utf8Chunk chunk : chunks) {
        Str valid = chunk.valid();
        const u8* base = valid.as_ptr();
        const u8* end = base + valid.len();
        const u8* p = base;
        const u8* run = base;
        while (p != end) {
            const u8* at = p;
            const Char c = static_cast<Char>(str::next_code_point(p, end).unwrap_unchecked());
            str::detail::CharEscape e = str::detail::escape_debug_ext(c, false, true);
            if (e.len == 0) continue;
            if (at != run) LUMO_TRY(f.write_str(valid.slice_unchecked(static_cast<usize>(run - base), static_cast<usize>(at - base))));
            LUMO_TRY(f.write_str(Str(e.buf, e.len)));
            run = p;
        }
        if (run != end) LUMO_TRY(f.write_str(valid.slice_unchecked(static_cast<usize>(run - base), valid.len())));
        for (u8 b : chunk.invalid()) {
            const char esc[4] = {'\\', 'x', HEX[b >> 4], HEX[b & 15]};
            LUMO_TRY(f.write_str(Str(esc, 4)));
        }
    }
    return f.write_char(U'"');
}

}  // namespace lumo::core::fmt
