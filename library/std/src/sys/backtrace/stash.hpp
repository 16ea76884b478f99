// Private to the library. The append-only store of one mapping: inflated sections and the extra
// files (supplementary, package, split-debug) that its debug information borrows from.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>

#include <std/src/sys/backtrace/mmap.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

// Stash: what it hands out stays where it is until the stash is destroyed; nothing is removed
// earlier.
class Stash {
public:
    Stash() = default;
    Stash(const Stash&) = delete;
    Stash& operator=(const Stash&) = delete;

    // allocate(): a new zero-filled buffer of `size` bytes for the caller to fill; nothing when
    // the allocator refuses (a size read from a file must not end the process).
    core::option::Option<core::slice::SliceMut<u8>> allocate(usize size);
    // cache_mmap(): keeps `map` alive with the stash and returns its bytes.
    dwarf::Bytes cache_mmap(Mmap&& map);

private:
    alloc::vec::Vec<alloc::boxed::BoxSlice<u8>> buffers_;
    alloc::vec::Vec<Mmap> mmaps_;
};

}  // namespace lumo::std::sys::backtrace
