// Unix domain datagram sockets.
#include <lumo/core/fmt/builders.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/os/unix/net/datagram.hpp>

#include <sys/socket.h>

#include <cstring>

namespace lumo::inline LUMO_ABI::std::os::unix::net {

using core::result::Err;
using core::result::Ok;

namespace {

// Serves both recv_from() and peek_from(): they differ only in the peek flag, which asks for the
// datagram to stay in the queue so that the next receive sees it again.
core::io::Result<UnixRecvFrom> recv_from_impl(const Socket& s, core::slice::SliceMut<u8> buf, bool peek) {
    addr::SockaddrUn a;
    ::std::memset(&a, 0, sizeof a);
    // len goes in as the room in a and comes back as the length of the sender's address, which
    // from_parts() needs to tell how much of a was filled.
    u32 len = sizeof a;
    usize n = LUMO_TRY(s.recv_from_raw(buf, peek, &a, &len));
    // A sender address that cannot be converted fails the whole call, even though n bytes are
    // already in buf.
    SocketAddr from = LUMO_TRY(SocketAddr::from_parts(a, len));
    return Ok(UnixRecvFrom{n, from});
}

}  // namespace

core::io::Result<UnixDatagram> UnixDatagram::bind_addr(const SocketAddr& addr) {
    Socket s = LUMO_TRY(Socket::new_(AF_UNIX, SOCK_DGRAM));
    // On failure s goes out of scope here and closes the new descriptor; a UnixDatagram is made
    // only once the bind has succeeded.
    LUMO_TRY(s.bind_raw(&addr.as_raw(), addr.len()));
    return Ok(UnixDatagram(static_cast<Socket&&>(s)));
}

core::io::Result<UnixDatagram> UnixDatagram::unbound() {
    Socket s = LUMO_TRY(Socket::new_(AF_UNIX, SOCK_DGRAM));
    return Ok(UnixDatagram(static_cast<Socket&&>(s)));
}

core::io::Result<UnixDatagramPair> UnixDatagram::pair() {
    sys::net::connection::socket::unix::SocketPair p = LUMO_TRY(Socket::new_pair(AF_UNIX, SOCK_DGRAM));
    return Ok(UnixDatagramPair{UnixDatagram(static_cast<Socket&&>(p.first)), UnixDatagram(static_cast<Socket&&>(p.second))});
}

core::io::Result<void> UnixDatagram::connect_addr(const SocketAddr& addr) const {
    return inner_.connect_raw(&addr.as_raw(), addr.len());
}

core::io::Result<usize> UnixDatagram::send_to_addr(core::slice::Slice<u8> buf, const SocketAddr& addr) const {
    return inner_.send_to_raw(buf, &addr.as_raw(), addr.len());
}

core::io::Result<UnixRecvFrom> UnixDatagram::recv_from(core::slice::SliceMut<u8> buf) const {
    return recv_from_impl(inner_, buf, false);
}
core::io::Result<UnixRecvFrom> UnixDatagram::peek_from(core::slice::SliceMut<u8> buf) const {
    return recv_from_impl(inner_, buf, true);
}

core::io::Result<UnixDatagram> UnixDatagram::try_clone() const {
    Socket s = LUMO_TRY(inner_.duplicate());
    return Ok(UnixDatagram(static_cast<Socket&&>(s)));
}

core::io::Result<RecvWithAncillary> UnixDatagram::recv_vectored_with_ancillary(
    core::slice::Slice<core::io::IoSliceMut> bufs, SocketAncillary& anc) const {
    ancillary::RecvAncillary r = LUMO_TRY(ancillary::recv_vectored_with_ancillary_from(inner_, bufs, anc));
    // r.addr is a Result of its own, apart from the receive's. It is tested here and its address
    // dropped, so an unconvertible sender address fails this call too, although the caller is not
    // given the address.
    LUMO_TRY(static_cast<core::io::Result<SocketAddr>&&>(r.addr));
    return Ok(RecvWithAncillary{r.n, r.truncated});
}

core::io::Result<RecvWithAncillaryFrom> UnixDatagram::recv_vectored_with_ancillary_from(
    core::slice::Slice<core::io::IoSliceMut> bufs, SocketAncillary& anc) const {
    ancillary::RecvAncillary r = LUMO_TRY(ancillary::recv_vectored_with_ancillary_from(inner_, bufs, anc));
    SocketAddr from = LUMO_TRY(static_cast<core::io::Result<SocketAddr>&&>(r.addr));
    return Ok(RecvWithAncillaryFrom{r.n, r.truncated, from});
}

}  // namespace lumo::std::os::unix::net

namespace lumo::inline LUMO_ABI::core::fmt {

Result Debug<::lumo::std::os::unix::net::UnixDatagram>::fmt(const ::lumo::std::os::unix::net::UnixDatagram& s,
                                                            Formatter& f) {
    DebugStruct d = f.debug_struct(Str("UnixDatagram"));
    i32 fd = s.as_raw_fd();
    d.field(Str("fd"), fd);
    // The addresses are asked of the socket at the time of printing and may fail, for instance the
    // peer of a socket that was never connected. Such a field is left out and formatting goes on.
    auto local = s.local_addr();
    if (local.is_ok()) d.field(Str("local"), local.value_unchecked());
    auto peer = s.peer_addr();
    if (peer.is_ok()) d.field(Str("peer"), peer.value_unchecked());
    return d.finish();
}

}  // namespace lumo::core::fmt
