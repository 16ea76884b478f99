/*
 * Turns the text of a process memory map into entries of address range, file offset and pathname.
 * parse_maps() cuts the text at newlines and hands each line to MapsEntry::parse(), which splits
 * it at spaces and reads the numbers with parse_hex(). A malformed line yields the one INVALID
 * message, and a single such line makes parse_maps() return nothing instead of a partial list.
 */
#include <lumo/std/sys/backtrace/maps.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

namespace {

constexpr Str INVALID = "invalid map entry";

// A hexadecimal machine word: at most one leading '+', then one digit or more, no overflow.
core::option::Option<u64> parse_hex(const u8* p, usize n, u64 max) {
    usize i = 0;
    if (i < n && p[i] == '+') ++i;
    if (i == n) return core::option::None;
    u64 v = 0;
    for (; i < n; ++i) {
        u8 c = p[i];
        u64 d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return core::option::None;
        // Tests v * 16 + d against max without forming a product that could wrap. With max 0xff, v
        // = 0xf and d = 0xf give (255 - 15) / 16 = 15, so ff is accepted and a third digit is
        // refused.
        if (v > (max - d) / 16) return core::option::None;
        v = v * 16 + d;
    }
    return v;
}

// White space as the pathname's leading trim sees it: not the vertical tab.
bool is_ascii_whitespace(u8 c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

core::result::Result<MapsEntry, Str> MapsEntry::parse(Str line) {
    const u8* p = line.as_bytes().data();
    const usize n = line.len();
    usize i = 0;
    while (i < n && p[i] == ' ') ++i;
    if (i == n) return core::result::Err(INVALID);

    // range, permissions, offset, device, inode
    usize from[5], to[5];
    for (int k = 0; k < 5; ++k) {
        from[k] = i;
        while (i < n && p[i] != ' ') ++i;
        to[k] = i;
        if (k == 4) break;
        // Fields 0 to 3 need a space and then more text.
        if (i == n) return core::result::Err(INVALID);
        ++i;
        while (i < n && p[i] == ' ') ++i;
        if (i == n) return core::result::Err(INVALID);
    }
    // Steps over the one space that ended the inode; a line that stops at the inode leaves rest ==
    // n and an empty pathname.
    usize rest = i < n ? i + 1 : n;
    while (rest < n && is_ascii_whitespace(p[rest])) ++rest;

    const u8* range = p + from[0];
    const usize range_len = to[0] - from[0];
    usize dash = 0;
    while (dash < range_len && range[dash] != '-') ++dash;
    if (dash == range_len) return core::result::Err(INVALID);
    auto start = parse_hex(range, dash, static_cast<u64>(static_cast<usize>(-1)));
    auto limit = parse_hex(range + dash + 1, range_len - dash - 1, static_cast<u64>(static_cast<usize>(-1)));
    // The offset may use all 64 bits, while the addresses are capped at usize so that the casts
    // below cannot truncate.
    auto offset = parse_hex(p + from[2], to[2] - from[2], ~u64{0});
    if (start.is_none() || limit.is_none() || offset.is_none()) return core::result::Err(INVALID);

    MapsEntry e;
    e.start = static_cast<usize>(*start);
    e.limit = static_cast<usize>(*limit);
    e.offset = *offset;
    e.pathname = Str::from_utf8_unchecked(core::slice::Slice<u8>(p + rest, n - rest));
    return core::result::Ok(e);
}

core::option::Option<::lumo::alloc::vec::Vec<MapsEntry>> parse_maps(Str text) {
    ::lumo::alloc::vec::Vec<MapsEntry> entries;
    const u8* p = text.as_bytes().data();
    const usize n = text.len();
    usize begin = 0;
    for (usize i = 0; i < n; ++i) {
        if (p[i] != '\n') continue;
        // Cutting at an ASCII byte never splits a multi-byte UTF-8 character, so each piece of
        // valid text is still valid.
        auto e = MapsEntry::parse(Str::from_utf8_unchecked(core::slice::Slice<u8>(p + begin, i - begin)));
        if (e.is_err()) return core::option::None;
        entries.push(e.value_unchecked());
        begin = i + 1;
    }
    return core::option::Some(static_cast<::lumo::alloc::vec::Vec<MapsEntry>&&>(entries));
}

}  // namespace lumo::std::sys::backtrace
