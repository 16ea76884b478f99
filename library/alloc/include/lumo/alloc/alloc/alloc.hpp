// The heap: the compiler-facing allocation entry points, the default allocator behind them,
// allocation failure, and the C++ helpers that allocate by Layout.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/alloc/layout.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>

namespace __lumoc {
extern "C" {

// __lumo_alloc(): a block of `size` bytes aligned to `align` (a power of two); null on failure.
// Never panics. Bound to __rdl_alloc.
LUMO_API ::lumo::u8* __lumo_alloc(::lumo::usize size, ::lumo::usize align) noexcept;
// __lumo_dealloc(): releases a block from __lumo_alloc/__lumo_alloc_zeroed/__lumo_realloc with
// the layout it was allocated with.
LUMO_API void __lumo_dealloc(::lumo::u8* ptr, ::lumo::usize size, ::lumo::usize align) noexcept;
// __lumo_realloc(): the block resized to `new_size` (contents kept up to the smaller size);
// null on failure, leaving the old block valid and unchanged.
LUMO_API ::lumo::u8* __lumo_realloc(::lumo::u8* ptr, ::lumo::usize old_size, ::lumo::usize align,
                           ::lumo::usize new_size) noexcept;
// __lumo_alloc_zeroed(): as __lumo_alloc, the block filled with zero bytes.
LUMO_API ::lumo::u8* __lumo_alloc_zeroed(::lumo::usize size, ::lumo::usize align) noexcept;
// __lumo_no_alloc_shim_is_unstable_v2(): does nothing; allocating code calls it right before
// __lumo_alloc.
LUMO_API void __lumo_no_alloc_shim_is_unstable_v2() noexcept;
// __lumo_alloc_error_handler(): where allocation failure ends: std::alloc::lumo_oom, which runs
// the allocation-error hook and aborts.
LUMO_API [[noreturn]] void __lumo_alloc_error_handler(::lumo::usize size, ::lumo::usize align);

// The default allocator over libc. Alignment up to 16 and no larger than the size: malloc,
// calloc, realloc. Otherwise posix_memalign with alignment max(align, 8) (zero-filled with
// memset; reallocation moves by copy and frees the old block). Failure is null; errno is not
// examined. Deallocation is free; size and alignment are ignored.
LUMO_API ::lumo::u8* __rdl_alloc(::lumo::usize size, ::lumo::usize align) noexcept;
LUMO_API void __rdl_dealloc(::lumo::u8* ptr, ::lumo::usize size, ::lumo::usize align) noexcept;
LUMO_API ::lumo::u8* __rdl_realloc(::lumo::u8* ptr, ::lumo::usize old_size, ::lumo::usize align,
                          ::lumo::usize new_size) noexcept;
LUMO_API ::lumo::u8* __rdl_alloc_zeroed(::lumo::usize size, ::lumo::usize align) noexcept;
// __rdl_alloc_error_handler(): the allocation layer's own default handler (not the one the
// entry points use): a non-unwinding panic "memory allocation of {size} bytes failed".
LUMO_API [[noreturn]] void __rdl_alloc_error_handler(::lumo::usize size, ::lumo::usize align);

}  // extern "C"
}  // namespace __lumoc

namespace lumo::inline LUMO_ABI::alloc::alloc {

using core::alloc::Layout;

// alloc(): a block for `layout` from the global allocator; null on failure.
inline u8* alloc(Layout layout) noexcept {
    __lumoc::__lumo_no_alloc_shim_is_unstable_v2();
    return __lumoc::__lumo_alloc(layout.size(), layout.align());
}
// alloc_zeroed(): as alloc(), filled with zero bytes.
inline u8* alloc_zeroed(Layout layout) noexcept {
    __lumoc::__lumo_no_alloc_shim_is_unstable_v2();
    return __lumoc::__lumo_alloc_zeroed(layout.size(), layout.align());
}
// dealloc(): releases a block allocated with `layout`.
inline void dealloc(u8* ptr, Layout layout) noexcept { __lumoc::__lumo_dealloc(ptr, layout.size(), layout.align()); }
// realloc(): the block of `layout` resized to `new_size`, same alignment; null on failure with
// the old block untouched.
inline u8* realloc(u8* ptr, Layout layout, usize new_size) noexcept {
    return __lumoc::__lumo_realloc(ptr, layout.size(), layout.align(), new_size);
}

// handle_alloc_error(): ends the process for an allocation of `layout` that failed, through
// __lumo_alloc_error_handler (the allocation-error hook, then abort). Never returns.
[[noreturn]] LUMO_API void handle_alloc_error(Layout layout);

// handle_alloc_error::ct_error(): the form used where the process cannot be ended (evaluation
// at build time): panics with "allocation failed". (The class shares the function's name so
// that the qualified name reads as the function's own.)
struct handle_alloc_error {
    [[noreturn]] LUMO_API static void ct_error(Layout layout, const core::panic::Location& loc = core::panic::Location::caller());
};

}  // namespace lumo::alloc::alloc

