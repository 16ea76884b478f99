// UTF-8 validation, one sequence at a time, and the error's messages.
#include <lumo/core/fmt/debug.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/str/validation.hpp>

namespace lumo::inline LUMO_ABI::core::str {

namespace {

// The length of the sequence a first byte starts: 1 to 4, or 0 for a byte that starts none
// (a continuation byte, 0xC0 and 0xC1, which could only start overlong forms, and 0xF5..0xFF,
// which could only start values above U+10FFFF).
constexpr usize sequence_len(u8 b) {
    if (b < 0x80) return 1;
    if (b < 0xC2) return 0;
    if (b < 0xE0) return 2;
    if (b < 0xF0) return 3;
    if (b < 0xF5) return 4;
    return 0;
}

constexpr bool is_continuation(u8 b) { return (b & 0xC0) == 0x80; }

// The second byte is narrower after four first bytes: E0 (no overlong 3-byte forms), ED (no
// surrogates), F0 (no overlong 4-byte forms) and F4 (nothing above U+10FFFF).
constexpr bool second_byte_fits(u8 first, u8 second) {
    switch (first) {
        case 0xE0: return second >= 0xA0 && second <= 0xBF;
        case 0xED: return second >= 0x80 && second <= 0x9F;
        case 0xF0: return second >= 0x90 && second <= 0xBF;
        case 0xF4: return second >= 0x80 && second <= 0x8F;
        default: return is_continuation(second);
    }
}

}  // namespace

result::Result<Str, Utf8Error> from_utf8(slice::Slice<u8> bytes) {
    const u8* p = bytes.data();
    const usize n = bytes.len();
    usize i = 0;
    while (i < n) {
        const u8 first = p[i];
        if (first < 0x80) {
            ++i;
            continue;
        }
        const usize len = sequence_len(first);
        if (len == 0) return result::Err(Utf8Error(i, u8{1}));
        // Each byte is checked before the end of input is considered, so a wrong byte is an
        // invalid sequence even when the input ends right after it.
        for (usize k = 1; k < len; ++k) {
            if (i + k >= n) return result::Err(Utf8Error(i, option::Option<u8>()));
            const u8 b = p[i + k];
            if (k == 1 ? !second_byte_fits(first, b) : !is_continuation(b))
                return result::Err(Utf8Error(i, static_cast<u8>(k)));
        }
        i += len;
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
