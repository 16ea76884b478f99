// Taking bytes apart into valid text and invalid sequences, and the Debug of byte sequences.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/str/lossy.hpp>
#include <lumo/core/str/utf8.hpp>
#include <lumo/core/str/validation.hpp>

#include <core/src/str/write_escaped.hpp>

namespace lumo::inline LUMO_ABI::core::str::lossy {

option::Option<Utf8Chunk> Utf8Chunks::next() {
    const u8* p = source_.data();
    const usize n = source_.len();
    if (n == 0) return option::Option<Utf8Chunk>();
    // The valid run is what validation accepts; the invalid sequence is the one it rejects, or
    // the rest of the input when that ends inside a sequence (as if the missing bytes were 0x00,
    // which continues none).
    usize valid = n;
    usize invalid = 0;
    const result::Result<Str, Utf8Error> checked = from_utf8(source_);
    if (checked.is_err()) {
        const Utf8Error& e = checked.error_unchecked();
        valid = e.valid_up_to();
        invalid = e.error_len().is_some() ? *e.error_len() : n - valid;
    }
    source_ = slice::Slice<u8>(p + valid + invalid, n - valid - invalid);
    return Utf8Chunk(Str(reinterpret_cast<const char*>(p), valid), slice::Slice<u8>(p + valid, invalid));
}

}  // namespace lumo::core::str::lossy

namespace lumo::inline LUMO_ABI::core::fmt {

Result Debug<str::lossy::Debug>::fmt(const str::lossy::Debug& d, Formatter& f) {
    auto invalid = [](Formatter& out, slice::Slice<u8> bad) -> Result {
        for (u8 b : bad) LUMO_TRY(out.write_str(escape::EscapeBytes<4, u8>::hex_byte(b, true).as_str()));
        return result::Ok();
    };
    return str::detail::write_chunks_quoted(f, d.bytes(), str::detail::write_debug_escapes, invalid);
}

}  // namespace lumo::core::fmt
