// The conversion through which paths, names and values reach the C library: the bytes copied
// into a C string, on the stack when they are short (no allocation), on the heap otherwise.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/ffi/c_str.hpp>
#include <lumo/core/ffi/c_str.hpp>
#include <lumo/core/io/error.hpp>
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

namespace detail {
// IoResultOf<R>: an operation's io::Result<T> passes through as it is; any other result R is
// carried as io::Result<R>.
template <class R>
struct IoResultOf {
    using type = core::io::Result<R>;
};
template <class T>
struct IoResultOf<core::io::Result<T>> {
    using type = core::io::Result<T>;
};
}  // namespace detail

// CStrResult<F>: what the conversions return for an operation F on a CStr: the operation's own
// result (flattened when it is already an io::Result), or the I/O error of a zero byte.
template <class F>
using CStrResult = typename detail::IoResultOf<::std::invoke_result_t<F&, CStr>>::type;

namespace detail {
template <class F>
CStrResult<F> run(F& f, CStr s) {
    using R = ::std::invoke_result_t<F&, CStr>;
    if constexpr (::std::is_void_v<R>) {
        f(s);
        return core::result::Ok();
    } else if constexpr (::std::is_same_v<CStrResult<F>, R>) {
        return f(s);
    } else {
        return core::result::Ok(f(s));
    }
}
// nul_error(): "file name contained an unexpected NUL byte" (InvalidInput), for names and
// values alike.
template <class F>
CStrResult<F> nul_error() {
    return core::result::Err(core::io::Error(core::io::const_error::FILE_NAME_NUL));
}
}  // namespace detail

// run_with_cstr_allocating(): the heap half: CString::new_() of the bytes (one allocation),
// the operation on it, the C string released afterwards. A zero byte releases the NulError and
// its bytes and gives the zero-byte error. Kept out of line, so the stack path stays small.
template <class F>
[[gnu::noinline]] CStrResult<F> run_with_cstr_allocating(core::slice::Slice<u8> bytes, F& f) {
    auto c = ::lumo::alloc::ffi::CString::new_(bytes, LUMO_HERE);
    if (c.is_err()) return detail::nul_error<F>();
    return detail::run(f, c.value_unchecked().as_c_str());
}

// run_with_cstr(): runs `f` on the C-string form of `bytes`. Fewer than MAX_STACK_ALLOCATION
// bytes are copied into a buffer on this stack with a zero byte after them (no allocation);
// longer input goes through run_with_cstr_allocating(). A zero byte among the bytes gives the
// I/O error FILE_NAME_NUL before `f` runs.
template <class F>
CStrResult<F> run_with_cstr(core::slice::Slice<u8> bytes, F&& f) {
    const usize n = bytes.len();
    if (n >= MAX_STACK_ALLOCATION) return run_with_cstr_allocating(bytes, f);
    u8 buf[MAX_STACK_ALLOCATION];
    if (n != 0) ::std::memcpy(buf, bytes.data(), n);
    buf[n] = 0;
    auto c = CStr::from_bytes_with_nul(core::slice::Slice<u8>(buf, n + 1));
    if (c.is_err()) return detail::nul_error<F>();
    return detail::run(f, c.value_unchecked());
}

}  // namespace lumo::std::sys::helpers::small_c_string
