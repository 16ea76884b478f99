// Lines of /proc/self/maps, read only to name the main program when the loader gives it no name.
// Exported so that the tests and the fuzz target run the parser that symbolization runs.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/str/str_type.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

// MapsEntry: one mapping; the permission, device and inode columns must be there but are not
// kept. The pathname borrows the parsed line.
struct MapsEntry {
    usize start = 0;  // inclusive
    usize limit = 0;  // exclusive
    u64 offset = 0;
    Str pathname;  // empty for anonymous mappings

    bool contains(usize addr) const { return start <= addr && addr < limit; }

    // parse(): one line without its line feed. Fields are separated by spaces (only the space
    // character); the pathname is what follows the inode field, without leading white space.
    // Any malformed field fails with "invalid map entry".
    [[nodiscard]] LUMO_API static core::result::Result<MapsEntry, Str> parse(Str line);
};

// parse_maps(): every line of `text` that ends with a line feed (an unterminated tail is
// ignored); None when any of them fails, since a half-read map could name the wrong file.
[[nodiscard]] LUMO_API core::option::Option<::lumo::alloc::vec::Vec<MapsEntry>> parse_maps(Str text);

}  // namespace lumo::std::sys::backtrace
