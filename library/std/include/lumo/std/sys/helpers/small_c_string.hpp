// The conversion through which paths, names and values reach the C library: the bytes copied
// into a C string, on the stack when they are short (no allocation), on the heap otherwise.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/ffi/c_str.hpp>
#include <lumo/core/ffi/c_str.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>

#include <cstring>
#include <type_traits>

namespace lumo::inline LUMO_ABI::std::sys::helpers::small_c_string {

using ::lumo::core::ffi::CStr;

// MAX_STACK_ALLOCATION: inputs shorter than this many bytes are converted in a stack buffer of
// this size (the input and its terminator).
inline constexpr usize MAX_STACK_ALLOCATION = 384;

// InteriorNul: the bytes held a zero byte, so they have no C-string form and the operation did
// not run. (The I/O layer reports it as "file name contained an unexpected NUL byte", kind
// InvalidInput, for every kind of name.)
struct InteriorNul {
    friend constexpr bool operator==(InteriorNul, InteriorNul) = default;
};

// CStrResult<F>: what the conversions return for an operation F on a CStr: the operation's own
// result, unchanged, or InteriorNul.
template <class F>
using CStrResult = core::result::Result<::std::invoke_result_t<F&, CStr>, InteriorNul>;

namespace detail {
template <class F>
CStrResult<F> run(F& f, CStr s) {
    if constexpr (::std::is_void_v<::std::invoke_result_t<F&, CStr>>) {
        f(s);
        return core::result::Ok();
    } else {
        return core::result::Ok(f(s));
    }
}
}  // namespace detail

// run_with_cstr_allocating(): the heap half: CString::new_() of the bytes (one allocation),
// the operation on it, the C string released afterwards. A zero byte releases the NulError and
// its bytes and gives InteriorNul. Kept out of line, so the stack path stays small.
template <class F>
[[gnu::noinline]] CStrResult<F> run_with_cstr_allocating(core::slice::Slice<u8> bytes, F& f) {
    auto c = ::lumo::alloc::ffi::CString::new_(bytes, LUMO_HERE);
    if (c.is_err()) return core::result::Err(InteriorNul{});
    return detail::run(f, c.value_unchecked().as_c_str());
}

// run_with_cstr(): runs `f` on the C-string form of `bytes`. Fewer than MAX_STACK_ALLOCATION
// bytes are copied into a buffer on this stack with a zero byte after them (no allocation);
// longer input goes through run_with_cstr_allocating(). A zero byte among the bytes gives
// InteriorNul before `f` runs.
template <class F>
CStrResult<F> run_with_cstr(core::slice::Slice<u8> bytes, F&& f) {
    const usize n = bytes.len();
    if (n >= MAX_STACK_ALLOCATION) return run_with_cstr_allocating(bytes, f);
    u8 buf[MAX_STACK_ALLOCATION];
    if (n != 0) ::std::memcpy(buf, bytes.data(), n);
    buf[n] = 0;
    auto c = CStr::from_bytes_with_nul(core::slice::Slice<u8>(buf, n + 1));
    if (c.is_err()) return core::result::Err(InteriorNul{});
    return detail::run(f, c.value_unchecked());
}

}  // namespace lumo::std::sys::helpers::small_c_string
