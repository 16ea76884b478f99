// UTF-8 validation: sequence by sequence, 16 bytes per step over aligned ASCII; the error's
// messages.
#include <lumo/core/fmt/debug.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/str/utf8.hpp>
#include <lumo/core/str/validation.hpp>

#include <cstring>

namespace lumo::inline LUMO_ABI::core::str {

namespace {

// The length of the sequence each first byte starts: 1 to 4, or 0 for a byte that starts none.
constexpr auto make_width_table() {
    struct Table {
        u8 width[256];
    } t{};
    for (usize b = 0; b < 256; ++b) t.width[b] = static_cast<u8>(utf8_char_width(static_cast<u8>(b)));
    return t;
}
constexpr auto UTF8_CHAR_WIDTH = make_width_table();

constexpr u64 NONASCII_MASK = 0x8080808080808080ull;

u64 load_word(const u8* p) {
    u64 w;
    ::std::memcpy(&w, p, 8);
    return w;
}

// The second byte is narrower after four first bytes: E0 (no overlong 3-byte forms), ED (no
// surrogates), F0 (no overlong 4-byte forms) and F4 (nothing above U+10FFFF).
constexpr bool second_byte_fits(u8 first, u8 second) {
    switch (first) {
        case 0xE0: return second >= 0xA0 && second <= 0xBF;
        case 0xED: return second >= 0x80 && second <= 0x9F;
        case 0xF0: return second >= 0x90 && second <= 0xBF;
        case 0xF4: return second >= 0x80 && second <= 0x8F;
        default: return utf8_is_cont_byte(second);
    }
}

}  // namespace

result::Result<Str, Utf8Error> from_utf8(slice::Slice<u8> bytes) {
    const u8* p = bytes.data();
    const usize n = bytes.len();
    // The last index from which two words still fit.
    const usize blocks_end = n >= 16 ? n - 16 + 1 : 0;
    usize i = 0;
    while (i < n) {
        const u8 first = p[i];
        if (first >= 0x80) {
            const usize start = i;
            // Each byte is checked before the end of input is considered, so a wrong byte is an
            // invalid sequence even when the input ends right after it.
            switch (UTF8_CHAR_WIDTH.width[first]) {
                case 2:
                    if (++i >= n) return result::Err(Utf8Error(start, option::Option<u8>()));
                    if (!utf8_is_cont_byte(p[i])) return result::Err(Utf8Error(start, u8{1}));
                    break;
                case 3:
                    if (++i >= n) return result::Err(Utf8Error(start, option::Option<u8>()));
                    if (!second_byte_fits(first, p[i])) return result::Err(Utf8Error(start, u8{1}));
                    if (++i >= n) return result::Err(Utf8Error(start, option::Option<u8>()));
                    if (!utf8_is_cont_byte(p[i])) return result::Err(Utf8Error(start, u8{2}));
                    break;
                case 4:
                    if (++i >= n) return result::Err(Utf8Error(start, option::Option<u8>()));
                    if (!second_byte_fits(first, p[i])) return result::Err(Utf8Error(start, u8{1}));
                    if (++i >= n) return result::Err(Utf8Error(start, option::Option<u8>()));
                    if (!utf8_is_cont_byte(p[i])) return result::Err(Utf8Error(start, u8{2}));
                    if (++i >= n) return result::Err(Utf8Error(start, option::Option<u8>()));
                    if (!utf8_is_cont_byte(p[i])) return result::Err(Utf8Error(start, u8{3}));
                    break;
                default: return result::Err(Utf8Error(start, u8{1}));
            }
            ++i;
        } else if ((reinterpret_cast<usize>(p + i) & 7) == 0) {
            // Aligned ASCII: 16 bytes per step while both words have no byte with the top bit
            // set, then byte by byte while the bytes stay ASCII.
            while (i < blocks_end) {
                if (((load_word(p + i) | load_word(p + i + 8)) & NONASCII_MASK) != 0) break;
                i += 16;
            }
            while (i < n && p[i] < 0x80) ++i;
        } else {
            ++i;
        }
    }
    return result::Ok(Str(reinterpret_cast<const char*>(p), n));
}

}  // namespace lumo::core::str

namespace lumo::inline LUMO_ABI::core::fmt {

Result Display<str::Utf8Error>::fmt(const str::Utf8Error& e, Formatter& f) {
    option::Option<u8> len = e.error_len();
    if (len.is_some())
        return fmt::write<"invalid utf-8 sequence of {} bytes from index {}">(f.sink(), *len, e.valid_up_to());
    return fmt::write<"incomplete utf-8 byte sequence from index {}">(f.sink(), e.valid_up_to());
}

Result Debug<str::Utf8Error>::fmt(const str::Utf8Error& e, Formatter& f) {
    usize valid_up_to = e.valid_up_to();
    option::Option<u8> error_len = e.error_len();
    return f.debug_struct_field2_finish("Utf8Error", "valid_up_to", DebugRef(valid_up_to), "error_len",
                                        DebugRef(error_len));
}

}  // namespace lumo::core::fmt
