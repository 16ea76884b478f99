// Writing escaped bytes.
#include <lumo/core/ascii/escape.hpp>
#include <lumo/core/fmt/fmt.hpp>

namespace lumo::inline LUMO_ABI::core::fmt {

Result Display<ascii::EscapeDefault>::fmt(const ascii::EscapeDefault& e, Formatter& f) { return f.write_str(e.as_str()); }

Result Debug<ascii::EscapeDefault>::fmt(const ascii::EscapeDefault&, Formatter& f) {
    return f.write_str(Str("EscapeDefault { .. }"));
}

Result Display<slice::ascii::EscapeAscii>::fmt(const slice::ascii::EscapeAscii& e, Formatter& f) {
    LUMO_TRY(f.write_str(e.front().as_str()));
    slice::Slice<u8> bytes = e.bytes();
    const u8* p = bytes.data();
    const usize n = bytes.len();
    usize run = 0;
    for (usize i = 0; i < n; ++i) {
        if (!(ascii::detail::ESCAPE_TABLE.entry[p[i]] & 0x80)) continue;
        if (i > run) LUMO_TRY(f.write_str(Str(reinterpret_cast<const char*>(p + run), i - run)));
        LUMO_TRY(f.write_str(ascii::escape_default(p[i]).as_str()));
        run = i + 1;
    }
    if (n > run) LUMO_TRY(f.write_str(Str(reinterpret_cast<const char*>(p + run), n - run)));
    return f.write_str(e.back().as_str());
}

Result Debug<slice::ascii::EscapeAscii>::fmt(const slice::ascii::EscapeAscii&, Formatter& f) {
    return f.write_str(Str("EscapeAscii { .. }"));
}

}  // namespace lumo::core::fmt
