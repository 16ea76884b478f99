/*
 * Hands out zero-filled buffers and file mappings while the stash keeps their owners, so growing
 * its vectors moves only the owners and not the bytes handed out.
 */
#include <std/src/sys/backtrace/stash.hpp>

#include <lumo/alloc/alloc/alloc.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

core::option::Option<core::slice::SliceMut<u8>> Stash::allocate(usize size) {
    if (size == 0) return core::slice::SliceMut<u8>();
    // Refuses sizes above the largest signed value, which no valid layout may have.
    if (size > static_cast<usize>(~usize{0} >> 1)) return core::option::None;
    u8* p = alloc::alloc::alloc_zeroed(core::alloc::Layout::from_size_align_unchecked(size, 1));
    if (p == nullptr) return core::option::None;
    buffers_.push(alloc::boxed::BoxSlice<u8>::from_raw_parts(p, size));
    return core::slice::SliceMut<u8>(p, size);
}

dwarf::Bytes Stash::cache_mmap(Mmap&& map) {
    dwarf::Bytes b = map.bytes();
    mmaps_.push(static_cast<Mmap&&>(map));
    return b;
}

}  // namespace lumo::std::sys::backtrace
