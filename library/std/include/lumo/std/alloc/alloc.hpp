// Allocation failure at the operating-system layer: the allocation-error hook, its default
// report, the handler that ends the process, and the system allocator.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/alloc/alloc.hpp>
#include <lumo/core/alloc/layout.hpp>
#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::std::alloc {

using ::lumo::core::alloc::Layout;

// AllocErrorHook: runs when an allocation the program cannot do without fails.
using AllocErrorHook = void (*)(Layout layout);

// lumo_oom(): runs the allocation-error hook (the default one while none is set) with
// `layout`, then aborts the process (SIGABRT). Never unwinds, never returns.
[[noreturn]] LUMO_API void lumo_oom(Layout layout);

// set_alloc_error_hook(): makes `hook` the allocation-error hook (null restores the default).
// No lock: the newest store wins.
LUMO_API void set_alloc_error_hook(AllocErrorHook hook);

// take_alloc_error_hook(): removes the hook and returns it (the default hook when none was
// set); later failures use the default hook.
LUMO_API AllocErrorHook take_alloc_error_hook();

// default_alloc_error_hook(): writes "memory allocation of {size} bytes failed\n" to standard
// error. On the first failure of the process it then, holding the backtrace lock, prints the
// backtrace the style asks for, or for style Off the line "note: run with `LUMO_BACKTRACE=1`
// environment variable to display a backtrace\n". A later failure instead adds "skipping
// backtrace printing to avoid potential recursion\n". Calls no code of the program's; write
// errors are ignored.
LUMO_API void default_alloc_error_hook(Layout layout);

// System: the default allocator over libc, used directly by records that must not go through a
// program-supplied allocator. The same rules as __rdl_alloc and friends; null on failure.
struct System {
    static u8* alloc(Layout layout) noexcept { return __lumoc::__rdl_alloc(layout.size(), layout.align()); }
    static u8* alloc_zeroed(Layout layout) noexcept {
        return __lumoc::__rdl_alloc_zeroed(layout.size(), layout.align());
    }
    static void dealloc(u8* ptr, Layout layout) noexcept { __lumoc::__rdl_dealloc(ptr, layout.size(), layout.align()); }
    static u8* realloc(u8* ptr, Layout layout, usize new_size) noexcept {
        return __lumoc::__rdl_realloc(ptr, layout.size(), layout.align(), new_size);
    }
};

}  // namespace lumo::std::alloc

namespace lumo::inline LUMO_ABI::std::sys::alloc {

// realloc_fallback(): reallocation by moving: a new block of `new_size` with `align` (by the
// allocate rule: malloc for small alignments), min(old_size, new_size) bytes copied, the old
// block freed. Null when the new block cannot be had; the old block is then untouched.
LUMO_API u8* realloc_fallback(u8* ptr, usize align, usize old_size, usize new_size) noexcept;

}  // namespace lumo::std::sys::alloc

