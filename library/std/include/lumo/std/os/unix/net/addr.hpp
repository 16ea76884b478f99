// Unix domain socket addresses: the kernel's sockaddr_un with the length that says how much of
// it is meaningful. An address is unnamed (nothing after the family), a file-system path, or
// (Linux) an abstract name: a path array that starts with a zero byte, the name after it.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/std/path/path.hpp>

namespace lumo::inline LUMO_ABI::std::os::unix::net::addr {

// SockaddrUn: the kernel form (110 bytes): family AF_UNIX (1) and a 108-byte path array.
struct SockaddrUn {
    u16 sun_family;
    u8 sun_path[108];
};
static_assert(sizeof(SockaddrUn) == 110);
inline constexpr u16 AF_UNIX_ = 1;
// The offset of the path array: a length of 2 holds no path.
inline constexpr u32 SUN_PATH_OFFSET = 2;

// SockaddrUnLen: a filled sockaddr_un and its length.
struct SockaddrUnLen {
    SockaddrUn addr;
    u32 len;
};

// sockaddr_un(): the kernel form of a path: the bytes at the start of the path array (the
// rest zero), the length 2 + bytes + 1 (2 for an empty path). A zero byte in the path is
// "paths must not contain interior null bytes"; 108 bytes or more "path must be shorter than
// SUN_LEN" (both InvalidInput).
LUMO_API core::io::Result<SockaddrUnLen> sockaddr_un(core::slice::Slice<u8> path);

class SocketAddr {
public:
    // from_parts(): an address the kernel filled, with the length it reported. A length of 0
    // (how the kernel reports an unnamed peer) is taken as 2; otherwise the family must be
    // AF_UNIX ("file descriptor did not correspond to a Unix socket", InvalidInput). Lengths
    // beyond 110 are cut to 110.
    LUMO_API static core::io::Result<SocketAddr> from_parts(const SockaddrUn& addr, u32 len);
    // from_pathname(): the address of a path (sockaddr_un()'s errors).
    LUMO_API static core::io::Result<SocketAddr> from_pathname(path::Path p);
    // from_abstract_name(): the abstract address of a name of at most 107 bytes (any bytes);
    // longer is "abstract socket name must be shorter than SUN_LEN" (InvalidInput).
    LUMO_API static core::io::Result<SocketAddr> from_abstract_name(core::slice::Slice<u8> name);

    bool is_unnamed() const { return path_len() == 0; }
    // as_pathname(): the path (up to the first zero byte) of a pathname address.
    core::option::Option<path::Path> as_pathname() const LUMO_LIFETIMEBOUND {
        usize n = path_len();
        if (n == 0 || addr_.sun_path[0] == 0) return core::option::None;
        usize end = 0;
        while (end < n && addr_.sun_path[end] != 0) ++end;
        return path::Path::from_bytes(core::slice::Slice<u8>(addr_.sun_path, end));
    }
    // as_abstract_name(): the name of an abstract address (path length - 1 bytes after the
    // leading zero).
    core::option::Option<core::slice::Slice<u8>> as_abstract_name() const LUMO_LIFETIMEBOUND {
        usize n = path_len();
        if (n == 0 || addr_.sun_path[0] != 0) return core::option::None;
        return core::slice::Slice<u8>(addr_.sun_path + 1, n - 1);
    }
    bool is_abstract() const { return as_abstract_name().is_some(); }

    const SockaddrUn& as_raw() const LUMO_LIFETIMEBOUND { return addr_; }
    u32 len() const { return len_; }

    friend bool operator==(const SocketAddr& a, const SocketAddr& b) {
        if (a.len_ != b.len_) return false;
        for (usize i = 0; i < a.path_len(); ++i)
            if (a.addr_.sun_path[i] != b.addr_.sun_path[i]) return false;
        return true;
    }

private:
    SocketAddr(const SockaddrUn& addr, u32 len) : addr_(addr), len_(len) {}
    usize path_len() const { return len_ > SUN_PATH_OFFSET ? len_ - SUN_PATH_OFFSET : 0; }
    SockaddrUn addr_;
    u32 len_;
};

}  // namespace lumo::std::os::unix::net::addr

namespace lumo::inline LUMO_ABI::std::os::unix::net {
using addr::SocketAddr;
}  // namespace lumo::std::os::unix::net

namespace lumo::inline LUMO_ABI::core::fmt {
// (unnamed); "/tmp/sock" (pathname), the path's Debug; "\0name"-style byte text (abstract).
template <>
struct Debug<::lumo::std::os::unix::net::addr::SocketAddr> {
    LUMO_API static Result fmt(const ::lumo::std::os::unix::net::addr::SocketAddr& a, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
