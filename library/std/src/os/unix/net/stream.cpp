// Unix domain stream sockets and listeners, and the address and credential reads every Unix
// socket shares.
#include <lumo/core/fmt/builders.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/os/unix/net/stream.hpp>

#include <errno.h>
#include <sys/socket.h>

#include <cstring>

namespace lumo::inline LUMO_ABI::std::os::unix::net {

using core::result::Err;
using core::result::Ok;

// Asks the kernel who is at the other end: pid, uid and gid come from SO_PEERCRED, not from data
// the peer sends.
core::io::Result<PeerCred> peer_cred_of(const Socket& s) {
    ucred c{};
    u32 len = sizeof c;
    LUMO_TRY(s.getsockopt_raw(SOL_SOCKET, SO_PEERCRED, &c, &len));
    // The kernel writes back how much it filled in. Less than a whole ucred is turned down, since
    // the rest of c would still be the zeros it began with, and a uid of 0 would read as root.
    if (len != sizeof c) return Err(io::from_errno());
    return Ok(PeerCred{c.pid, c.uid, c.gid});
}

// UnixStream and UnixListener both answer local_addr() through this. a is zeroed and len starts as
// its full size; the call then sets len to the length of the socket's name, and from_parts() reads
// a by that length.
core::io::Result<SocketAddr> local_addr_of(const Socket& s) {
    addr::SockaddrUn a;
    ::std::memset(&a, 0, sizeof a);
    u32 len = sizeof a;
    LUMO_TRY(s.sockname_raw(&a, &len));
    return SocketAddr::from_parts(a, len);
}

core::io::Result<SocketAddr> peer_addr_of(const Socket& s) {
    addr::SockaddrUn a;
    ::std::memset(&a, 0, sizeof a);
    u32 len = sizeof a;
    // Fails when the socket has no peer; the Debug output for UnixStream then drops its peer
    // field.
    LUMO_TRY(s.peername_raw(&a, &len));
    return SocketAddr::from_parts(a, len);
}

core::io::Result<UnixStream> UnixStream::connect_addr(const SocketAddr& addr) {
    Socket s = LUMO_TRY(Socket::new_(AF_UNIX, SOCK_STREAM));
    LUMO_TRY(s.connect_raw(&addr.as_raw(), addr.len()));
    return Ok(UnixStream(static_cast<Socket&&>(s)));
}

core::io::Result<UnixStreamPair> UnixStream::pair() {
    sys::net::connection::socket::unix::SocketPair p = LUMO_TRY(Socket::new_pair(AF_UNIX, SOCK_STREAM));
    return Ok(UnixStreamPair{UnixStream(static_cast<Socket&&>(p.first)), UnixStream(static_cast<Socket&&>(p.second))});
}

core::io::Result<UnixStream> UnixStream::try_clone() const {
    Socket s = LUMO_TRY(inner_.duplicate());
    return Ok(UnixStream(static_cast<Socket&&>(s)));
}

core::io::Result<SocketAddr> UnixStream::local_addr() const { return local_addr_of(inner_); }
core::io::Result<SocketAddr> UnixStream::peer_addr() const { return peer_addr_of(inner_); }
core::io::Result<PeerCred> UnixStream::peer_cred() const { return peer_cred_of(inner_); }

core::io::Result<usize> UnixStream::recv_vectored_with_ancillary(core::slice::Slice<core::io::IoSliceMut> bufs,
                                                                 SocketAncillary& anc) const {
    // The sender's address of a stream is not needed; a failure to convert it is ignored.
    ancillary::RecvAncillary r = LUMO_TRY(ancillary::recv_vectored_with_ancillary_from(inner_, bufs, anc));
    // Only the byte count goes back: unlike the datagram version, this one neither tests r.addr
    // nor hands on r.truncated.
    return Ok(r.n);
}

core::io::Result<usize> UnixStream::read(core::slice::SliceMut<u8> buf) { return inner_.read(buf); }
core::io::Result<usize> UnixStream::read_vectored(core::slice::Slice<core::io::IoSliceMut> bufs) {
    return inner_.read_vectored(bufs);
}
core::io::Result<void> UnixStream::read_buf(core::io::BorrowedCursor cursor) { return inner_.read_buf(cursor); }
core::io::Result<usize> UnixStream::write(core::slice::Slice<u8> buf) { return inner_.write(buf); }
core::io::Result<usize> UnixStream::write_vectored(core::slice::Slice<core::io::IoSlice> bufs) {
    return inner_.write_vectored(bufs);
}
// write_vectored() passes the whole buffer list to the socket, so callers can hand over several
// pieces at once instead of joining them first.
bool UnixStream::is_write_vectored() const { return true; }
// Writes go straight to inner_ and nothing is held back in this class, so there is nothing to push
// out.
core::io::Result<void> UnixStream::flush() { return Ok(); }

core::io::Result<UnixListener> UnixListener::bind_addr(const SocketAddr& addr) {
    Socket s = LUMO_TRY(Socket::new_(AF_UNIX, SOCK_STREAM));
    LUMO_TRY(s.bind_raw(&addr.as_raw(), addr.len()));
    // Must follow the bind, as clients reach the listener by its bound address. Linux reads the
    // backlog as unsigned, so -1 is the largest value and is cut down to the system's limit.
    LUMO_TRY(s.listen(-1));
    return Ok(UnixListener(static_cast<Socket&&>(s)));
}

core::io::Result<UnixAccepted> UnixListener::accept() const {
    addr::SockaddrUn a;
    ::std::memset(&a, 0, sizeof a);
    u32 len = sizeof a;
    // Owned before the address is converted, so a failure closes it.
    Socket s = LUMO_TRY(inner_.accept(&a, &len));
    // A client that never bound its socket has no name; Linux then reports len as 2, the size of
    // the family field alone.
    SocketAddr peer = LUMO_TRY(SocketAddr::from_parts(a, len));
    return Ok(UnixAccepted{UnixStream(static_cast<Socket&&>(s)), peer});
}

core::io::Result<UnixListener> UnixListener::try_clone() const {
    Socket s = LUMO_TRY(inner_.duplicate());
    return Ok(UnixListener(static_cast<Socket&&>(s)));
}

core::io::Result<SocketAddr> UnixListener::local_addr() const { return local_addr_of(inner_); }

}  // namespace lumo::std::os::unix::net

namespace lumo::inline LUMO_ABI::core::fmt {

Result Debug<::lumo::std::os::unix::net::UnixStream>::fmt(const ::lumo::std::os::unix::net::UnixStream& s, Formatter& f) {
    DebugStruct d = f.debug_struct(Str("UnixStream"));
    i32 fd = s.as_raw_fd();
    d.field(Str("fd"), fd);
    auto local = s.local_addr();
    if (local.is_ok()) d.field(Str("local"), local.value_unchecked());
    auto peer = s.peer_addr();
    if (peer.is_ok()) d.field(Str("peer"), peer.value_unchecked());
    return d.finish();
}

// Prints no peer: a listening socket is not connected to anyone, and the peers belong to the
// streams accept() returns.
Result Debug<::lumo::std::os::unix::net::UnixListener>::fmt(const ::lumo::std::os::unix::net::UnixListener& s,
                                                            Formatter& f) {
    DebugStruct d = f.debug_struct(Str("UnixListener"));
    i32 fd = s.as_raw_fd();
    d.field(Str("fd"), fd);
    auto local = s.local_addr();
    if (local.is_ok()) d.field(Str("local"), local.value_unchecked());
    return d.finish();
}

}  // namespace lumo::core::fmt
