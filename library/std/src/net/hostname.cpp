// The host name: gethostname() into a buffer that grows until the name fits.
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/net/hostname.hpp>

#include <errno.h>
#include <unistd.h>

#include <cstring>

namespace lumo::inline LUMO_ABI::std::net::hostname {

using core::result::Err;
using core::result::Ok;
using ::lumo::alloc::vec::Vec;

// Asks the system for the host name and returns it as an owned string without its terminator. The
// first buffer size comes from sysconf, or is 256 bytes when no limit is reported. The buffer
// doubles until the name and its terminator fit, or an error ends the loop.
core::io::Result<ffi::os_str::OsString> hostname() {
    long max = ::sysconf(_SC_HOST_NAME_MAX);
    usize cap = 256;
    if (max != -1) {
        // One more than the limit, for the terminator: a limit of 64 gives 65 bytes.
        if (max < 0 || __builtin_add_overflow(static_cast<usize>(max), usize{1}, &cap))
            return Err(core::io::Error(core::io::ErrorKind::OutOfMemory));
    }
    for (;;) {
        auto buf = Vec<u8>::try_with_capacity(cap);
        if (buf.is_err()) return Err(core::io::Error(core::io::ErrorKind::OutOfMemory));
        Vec<u8> v = static_cast<decltype(buf)&&>(buf).value_unchecked();
        u8* p = v.as_mut_ptr();
        if (::gethostname(reinterpret_cast<char*>(p), cap) == 0) {
            const void* nul = ::std::memchr(p, 0, cap);
            if (nul != nullptr) {
                usize len = static_cast<usize>(static_cast<const u8*>(nul) - p);
                auto parts = static_cast<Vec<u8>&&>(v).into_raw_parts();
                // The same allocation is rewrapped with the name's length, so nothing is copied
                // and the terminator stays outside the string.
                return Ok(ffi::os_str::OsString::from_vec(Vec<u8>::from_raw_parts(parts.ptr, len, parts.capacity)));
            }
            // No terminator: the name may have been cut; try a larger buffer.
        } else {
            int e = errno;
            // These two codes can mean that the buffer is too small, so they lead to another try.
            if (e != ENAMETOOLONG && e != EINVAL) return Err(io::from_os_code(e));
        }
        usize grown = cap < 4 ? 8 : cap * 2;  // doubling, at least 8 bytes
        // Stops before a capacity could pass PTRDIFF_MAX; a wrapped grown is never used.
        if (cap > static_cast<usize>(PTRDIFF_MAX) / 2) return Err(core::io::Error(core::io::ErrorKind::OutOfMemory));
        cap = grown;
    }
}

}  // namespace lumo::std::net::hostname
