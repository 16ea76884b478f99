// Writing escaped bytes.
#include <lumo/core/ascii/escape.hpp>
#include <lumo/core/fmt/fmt.hpp>

#include <core/src/str/write_escaped.hpp>

namespace lumo::inline LUMO_ABI::core::fmt {

// Writes escaped bytes to a formatter. A single escape goes out as its finished text; a byte slice
// goes out in order as its front escape, the bytes between and its back escape, and the first
// failed write ends the output.
Result Display<ascii::EscapeDefault>::fmt(const ascii::EscapeDefault& e, Formatter& f) { return f.write_str(e.as_str()); }

Result Debug<ascii::EscapeDefault>::fmt(const ascii::EscapeDefault&, Formatter& f) {
    return f.write_str(Str("EscapeDefault { .. }"));
}

Result Display<slice::ascii::EscapeAscii>::fmt(const slice::ascii::EscapeAscii& e, Formatter& f) {
    LUMO_TRY(f.write_str(e.front().as_str()));
    slice::Slice<u8> bytes = e.bytes();
    // The top bit of a byte's table entry marks it as needing an escape.
    auto escaped = [](u8 b) { return (ascii::detail::ESCAPE_TABLE.entry[b] & 0x80) != 0; };
    // Declared outside the lambda, so the text that escape returns still has its owner when
    // write_escaped uses it.
    ascii::EscapeDefault held(0);
    auto escape = [&held](const u8*& p, const u8*) {
        held = ascii::escape_default(*p++);
        return held.as_str();
    };
    LUMO_TRY(str::detail::write_escaped(f, bytes.data(), bytes.data() + bytes.len(), escaped, escape));
    return f.write_str(e.back().as_str());
}

Result Debug<slice::ascii::EscapeAscii>::fmt(const slice::ascii::EscapeAscii&, Formatter& f) {
    return f.write_str(Str("EscapeAscii { .. }"));
}

}  // namespace lumo::core::fmt
