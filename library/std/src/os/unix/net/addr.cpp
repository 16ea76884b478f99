// Unix domain socket addresses.
#include <lumo/core/bstr/bstr.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/os/unix/net/addr.hpp>

#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

namespace lumo::inline LUMO_ABI::std::os::unix::net::addr {

using core::result::Err;
using core::result::Ok;

// Builds and checks Unix domain socket addresses, each a structure plus the length that says how
// much of it counts. That length and the first path byte tell three kinds apart: unnamed, pathname
// and abstract. Pathnames go through sockaddr_un, abstract names are laid out separately, and
// from_parts accepts what the system filled in. The checks here pin the local structure to the
// system's layout.
static_assert(sizeof(SockaddrUn) == sizeof(struct ::sockaddr_un) && offsetof(struct ::sockaddr_un, sun_path) == SUN_PATH_OFFSET);
static_assert(AF_UNIX_ == AF_UNIX);

namespace {
const core::io::SimpleMessage ABSTRACT_NAME_TOO_LONG{Str("abstract socket name must be shorter than SUN_LEN"),
                                                     core::io::ErrorKind::InvalidInput};
}  // namespace

core::io::Result<SockaddrUnLen> sockaddr_un(core::slice::Slice<u8> path) {
    // A zero byte would end the path early for the system. The length test keeps memchr from being
    // called on an empty slice's pointer.
    if (path.len() != 0 && ::std::memchr(path.data(), 0, path.len()) != nullptr)
        return Err(core::io::Error(core::io::const_error::SUN_PATH_NUL));
    // Equality is refused too, which leaves room for the terminator: a 108-byte sun_path takes at
    // most 107 bytes.
    if (path.len() >= sizeof(SockaddrUn::sun_path)) return Err(core::io::Error(core::io::const_error::SUN_PATH_TOO_LONG));
    SockaddrUnLen r;
    ::std::memset(&r.addr, 0, sizeof r.addr);
    r.addr.sun_family = AF_UNIX_;
    if (path.len() != 0) ::std::memcpy(r.addr.sun_path, path.data(), path.len());
    // Counts the terminator, except for an empty path, which yields an unnamed address. With an
    // offset of 2, "/tmp/s" gives 2 + 6 + 1 = 9.
    r.len = SUN_PATH_OFFSET + static_cast<u32>(path.len()) + (path.len() == 0 ? 0 : 1);
    return Ok(r);
}

core::io::Result<SocketAddr> SocketAddr::from_parts(const SockaddrUn& addr, u32 len) {
    // A zero length means that no address was written, so the family isn't examined and the result
    // is unnamed.
    if (len == 0) {
        len = SUN_PATH_OFFSET;
    } else if (addr.sun_family != AF_UNIX_) {
        return Err(core::io::Error(core::io::const_error::NOT_A_UNIX_SOCKET));
    }
    // The system can report a length larger than the structure it was given; the cap keeps the
    // length within addr.
    return Ok(SocketAddr(addr, len > sizeof(SockaddrUn) ? static_cast<u32>(sizeof(SockaddrUn)) : len));
}

core::io::Result<SocketAddr> SocketAddr::from_pathname(path::Path p) {
    SockaddrUnLen a = LUMO_TRY(sockaddr_un(p.as_bytes()));
    return Ok(SocketAddr(a.addr, a.len));
}

core::io::Result<SocketAddr> SocketAddr::from_abstract_name(core::slice::Slice<u8> name) {
    if (name.len() + 1 > sizeof(SockaddrUn::sun_path)) return Err(core::io::Error(ABSTRACT_NAME_TOO_LONG));
    SockaddrUn a;
    ::std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX_;
    // Byte 0 stays zero, which marks the name as abstract. The length alone ends such a name, so
    // it may contain zeros and has no terminator: "ab" gives 2 + 1 + 2 = 5.
    if (name.len() != 0) ::std::memcpy(a.sun_path + 1, name.data(), name.len());
    return Ok(SocketAddr(a, SUN_PATH_OFFSET + 1 + static_cast<u32>(name.len())));
}

}  // namespace lumo::std::os::unix::net::addr

namespace lumo::inline LUMO_ABI::core::fmt {

Result Debug<::lumo::std::os::unix::net::addr::SocketAddr>::fmt(const ::lumo::std::os::unix::net::addr::SocketAddr& a,
                                                               Formatter& f) {
    if (a.is_unnamed()) return f.write_str(Str("(unnamed)"));
    auto abs = a.as_abstract_name();
    if (abs.is_some()) return write<"{:?} (abstract)">(f.sink(), bstr::ByteStr(abs.unwrap_unchecked()));
    // The two tests above have ruled out the other kinds, so the pathname is taken unchecked; keep
    // this order.
    return write<"{:?} (pathname)">(f.sink(), a.as_pathname().unwrap_unchecked());
}

}  // namespace lumo::core::fmt
