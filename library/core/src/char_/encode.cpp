// The panics of encoding a character into a buffer.
#include <lumo/core/char_/encode.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>

namespace lumo::inline LUMO_ABI::core::char_::detail {

// Turns a failed encode into a panic at the given location. A surrogate or a code above 0x10FFFF
// is reported as an invalid character first, whatever the buffer size; otherwise a bits value of 8
// selects the UTF-8 message and another value the UTF-16 one.
void encode_fail(u32 bits, u32 code, usize need, usize len, const panic::Location& loc) {
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) fmt::detail::invalid_char(code, loc);
    if (bits == 8)
        panicking::panic_fmt(
            fmt::format_args<"encode_utf8: need {} bytes to encode U+{:04X}, but the buffer has {}">(need, code, len), loc);
    panicking::panic_fmt(
        fmt::format_args<"encode_utf16: need {} units to encode U+{:04X}, but the buffer has {}">(need, code, len), loc);
}

}  // namespace lumo::core::char_::detail
