// The allocation entry points and the default allocator over libc. The entry points forward to
// the default routines in this same unit, so the common case compiles to one tail call into
// malloc, calloc or realloc.
#include <lumo/alloc/alloc/alloc.hpp>

#include <stdlib.h>
#include <string.h>

using lumo::u8;
using lumo::usize;

namespace {

// malloc, calloc and realloc return blocks aligned to at least this on x86-64 Linux.
constexpr usize MIN_ALIGN = 16;

inline bool libc_aligns(usize size, usize align) { return align <= MIN_ALIGN && align <= size; }

// The slow paths stay out of line so that the common case keeps no frame: a bare tail call.

// posix_memalign needs a multiple of the pointer size; any non-zero result is a failure.
[[gnu::noinline]] u8* aligned_malloc(usize size, usize align) {
    void* out = nullptr;
    if (posix_memalign(&out, align > sizeof(void*) ? align : sizeof(void*), size) != 0) return nullptr;
    return static_cast<u8*>(out);
}

[[gnu::noinline]] u8* aligned_zeroed(usize size, usize align) {
    u8* p = aligned_malloc(size, align);
    if (p != nullptr) memset(p, 0, size);
    return p;
}

// realloc keeps only malloc's alignment: move by copy, the old block untouched on failure.
[[gnu::noinline]] u8* realloc_by_copy(u8* ptr, usize old_size, usize align, usize new_size) {
    u8* fresh = aligned_malloc(new_size, align);
    if (fresh == nullptr) return nullptr;
    memcpy(fresh, ptr, old_size < new_size ? old_size : new_size);
    free(ptr);
    return fresh;
}

}  // namespace

u8* __lumoc::__rdl_alloc(usize size, usize align) noexcept {
    if (libc_aligns(size, align)) return static_cast<u8*>(malloc(size));
    return aligned_malloc(size, align);
}

u8* __lumoc::__rdl_alloc_zeroed(usize size, usize align) noexcept {
    if (libc_aligns(size, align)) return static_cast<u8*>(calloc(size, 1));
    return aligned_zeroed(size, align);
}

void __lumoc::__rdl_dealloc(u8* ptr, usize, usize) noexcept { free(ptr); }

u8* __lumoc::__rdl_realloc(u8* ptr, usize old_size, usize align, usize new_size) noexcept {
    if (libc_aligns(new_size, align)) return static_cast<u8*>(realloc(ptr, new_size));
    return realloc_by_copy(ptr, old_size, align, new_size);
}

u8* __lumoc::__lumo_alloc(usize size, usize align) noexcept { return __rdl_alloc(size, align); }
void __lumoc::__lumo_dealloc(u8* ptr, usize size, usize align) noexcept { __rdl_dealloc(ptr, size, align); }
u8* __lumoc::__lumo_realloc(u8* ptr, usize old_size, usize align, usize new_size) noexcept {
    return __rdl_realloc(ptr, old_size, align, new_size);
}
u8* __lumoc::__lumo_alloc_zeroed(usize size, usize align) noexcept { return __rdl_alloc_zeroed(size, align); }

void __lumoc::__lumo_no_alloc_shim_is_unstable_v2() noexcept {}
