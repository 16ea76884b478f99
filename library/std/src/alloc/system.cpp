// The move-by-copy reallocation of the system allocator.
#include <lumo/std/alloc/alloc.hpp>

#include <string.h>

namespace lumo::inline LUMO_ABI::std::sys::alloc {

// Gets the new block before giving up the old, so failure returns null with `ptr` still valid;
// shrinking 100 bytes to 40 copies only 40.
u8* realloc_fallback(u8* ptr, usize align, usize old_size, usize new_size) noexcept {
    u8* fresh = __lumoc::__rdl_alloc(new_size, align);
    if (fresh == nullptr) return nullptr;
    memcpy(fresh, ptr, old_size < new_size ? old_size : new_size);
    __lumoc::__rdl_dealloc(ptr, old_size, align);
    return fresh;
}

}  // namespace lumo::std::sys::alloc
