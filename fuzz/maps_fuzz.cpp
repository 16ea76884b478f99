// The memory-map line parser over arbitrary text: it must stay inside the text (each input sits
// in a block of exactly its size), its pathname must be a tail of the line, an entry it accepts
// must read back the same once written out again, and a whole map parses exactly when each of
// its terminated lines does.
#include <lumo/std/sys/backtrace/maps.hpp>

#include <lumo/core/str/validation.hpp>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

namespace bt = lumo::std::sys::backtrace;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "maps_fuzz: %s\n", what);
    std::abort();
}

lumo::Str as_str(const char* p, size_t n) {
    return lumo::Str::from_utf8_unchecked(lumo::core::slice::Slice<lumo::u8>(reinterpret_cast<const lumo::u8*>(p), n));
}

void check_line(const char* p, size_t n) {
    auto e = bt::MapsEntry::parse(as_str(p, n));
    if (e.is_err()) {
        lumo::Str msg = e.error_unchecked();
        if (msg.len() != 17 || std::memcmp(msg.data(), "invalid map entry", 17) != 0) fail("unexpected error text");
        return;
    }
    const bt::MapsEntry& m = e.value_unchecked();
    const char* path = m.pathname.data();
    if (m.pathname.len() != 0 && (path < p || path + m.pathname.len() != p + n)) fail("pathname is not a tail of the line");
    // Written out in the canonical form, the entry reads back the same.
    char head[128];
    std::snprintf(head, sizeof head, "%zx-%zx r-xp %" PRIx64 " 00:00 0 ", static_cast<size_t>(m.start),
                  static_cast<size_t>(m.limit), m.offset);
    std::string again = head;
    again.append(path, m.pathname.len());
    auto back = bt::MapsEntry::parse(as_str(again.data(), again.size()));
    if (back.is_err()) fail("a written-out entry does not parse");
    const bt::MapsEntry& b = back.value_unchecked();
    if (b.start != m.start || b.limit != m.limit || b.offset != m.offset || !(b.pathname == m.pathname))
        fail("a written-out entry reads back differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The parser only ever sees text (the map is checked as UTF-8 first): other input is made
    // ASCII byte by byte, so that random bytes still reach it.
    std::unique_ptr<char[]> block(new char[size == 0 ? 1 : size]);
    std::memcpy(block.get(), data, size);
    if (lumo::core::str::from_utf8(lumo::core::slice::Slice<lumo::u8>(data, size)).is_err())
        for (size_t i = 0; i < size; ++i) block[i] = static_cast<char>(data[i] & 0x7f);
    const char* p = block.get();

    bool all_ok = true;
    size_t lines = 0, begin = 0;
    for (size_t i = 0; i < size; ++i) {
        if (p[i] != '\n') continue;
        check_line(p + begin, i - begin);
        all_ok = all_ok && bt::MapsEntry::parse(as_str(p + begin, i - begin)).is_ok();
        ++lines;
        begin = i + 1;
    }
    check_line(p + begin, size - begin);  // the unterminated tail, as a line of its own

    auto map = bt::parse_maps(as_str(p, size));
    if (map.is_some() != all_ok) fail("the map and its lines disagree");
    if (map.is_some() && map->len() != lines) fail("the map has the wrong number of entries");
    return 0;
}
