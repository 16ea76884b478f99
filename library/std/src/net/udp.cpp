// UDP sockets.
#include <lumo/core/fmt/builders.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/net/udp.hpp>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace lumo::inline LUMO_ABI::std::net {

using core::result::Err;
using core::result::Ok;
using sys::net::connection::socket::socket_addr_from_c;
using sys::net::connection::socket::socket_addr_to_c;
using sys::net::connection::socket::SockaddrStorage;
using sys::net::connection::socket::SocketAddrCRepr;

namespace {

// Wraps datagram sockets: binding, setting a peer, sending and receiving with addresses, and
// multicast options. Methods turn Rust-like arguments into the C structures and option integers
// that Socket's raw calls take, and turn the results back. Receiving and peeking share
// recv_from_impl, boolean options are read through this helper, and joining and leaving a group
// build their request with the same mreq function. Apart from connect_addr, which repeats
// interrupted calls, errors go to the caller at once.
core::io::Result<bool> get_bool(const Socket& s, int level, int name) {
    i32 v = LUMO_TRY(s.getsockopt_int(level, name));
    return Ok(v != 0);
}

// With peek set, the datagram stays queued and the next receive sees it again; otherwise it is
// taken off the queue. The result pairs the byte count with the sender's address.
core::io::Result<RecvFrom> recv_from_impl(const Socket& s, core::slice::SliceMut<u8> buf, bool peek) {
    SockaddrStorage storage{};
    // An in-out value: the size of storage on the way in, the length of the sender's address on
    // the way out.
    u32 len = sizeof storage;
    usize n = LUMO_TRY(s.recv_from_raw(buf, peek, &storage, &len));
    SocketAddr from = LUMO_TRY(socket_addr_from_c(&storage, len));
    return Ok(RecvFrom{n, from});
}

ip_mreq mreq_v4(const Ipv4Addr& group, const Ipv4Addr& interface) {
    ip_mreq m;
    ::std::memcpy(&m.imr_multiaddr, group.octets(), 4);
    ::std::memcpy(&m.imr_interface, interface.octets(), 4);
    return m;
}

ipv6_mreq mreq_v6(const Ipv6Addr& group, u32 interface) {
    ipv6_mreq m;
    ::std::memcpy(&m.ipv6mr_multiaddr, group.octets(), 16);
    // IPv6 names the interface by its index, in host byte order, where the IPv4 request uses an
    // address. Index 0 leaves the choice to the system.
    m.ipv6mr_interface = interface;
    return m;
}

}  // namespace

core::io::Result<UdpSocket> UdpSocket::bind_addr(const SocketAddr& addr) {
    Socket s = LUMO_TRY(Socket::new_for(addr, SOCK_DGRAM));
    SocketAddrCRepr repr;
    u32 len = socket_addr_to_c(addr, repr);
    // A datagram socket can receive once it is bound, so no listen step follows as it does for
    // TCP.
    LUMO_TRY(s.bind_raw(&repr, len));
    return Ok(UdpSocket(static_cast<Socket&&>(s)));
}

// For a datagram socket this sends nothing: it fixes the default destination and limits what is
// received to that peer. Calling it again replaces the peer.
core::io::Result<void> UdpSocket::connect_addr(const SocketAddr& addr) const {
    SocketAddrCRepr repr;
    u32 len = socket_addr_to_c(addr, repr);
    for (;;) {
        core::io::Result<void> r = inner_.connect_raw(&repr, len);
        // The error is looked at only after is_ok has returned false, as error_unchecked needs.
        // Success and every error but an interruption leave the loop.
        if (r.is_ok() || !r.error_unchecked().is_interrupted()) return r;
    }
}

core::io::Result<RecvFrom> UdpSocket::recv_from(core::slice::SliceMut<u8> buf) const {
    return recv_from_impl(inner_, buf, false);
}
core::io::Result<RecvFrom> UdpSocket::peek_from(core::slice::SliceMut<u8> buf) const {
    return recv_from_impl(inner_, buf, true);
}

core::io::Result<usize> UdpSocket::send_to_addr(core::slice::Slice<u8> buf, const SocketAddr& addr) const {
    SocketAddrCRepr repr;
    u32 len = socket_addr_to_c(addr, repr);
    // The destination applies to this datagram alone. An interrupted send is reported and not
    // repeated, unlike in connect_addr.
    return inner_.send_to_raw(buf, &repr, len);
}

core::io::Result<UdpSocket> UdpSocket::try_clone() const {
    Socket s = LUMO_TRY(inner_.duplicate());
    return Ok(UdpSocket(static_cast<Socket&&>(s)));
}

// The bool converts to the int 0 or 1 that the option expects.
core::io::Result<void> UdpSocket::set_broadcast(bool on) const { return inner_.setsockopt_int(SOL_SOCKET, SO_BROADCAST, on); }
core::io::Result<bool> UdpSocket::broadcast() const { return get_bool(inner_, SOL_SOCKET, SO_BROADCAST); }
core::io::Result<void> UdpSocket::set_multicast_loop_v4(bool on) const {
    return inner_.setsockopt_int(IPPROTO_IP, IP_MULTICAST_LOOP, on);
}
core::io::Result<bool> UdpSocket::multicast_loop_v4() const { return get_bool(inner_, IPPROTO_IP, IP_MULTICAST_LOOP); }
core::io::Result<void> UdpSocket::set_multicast_loop_v6(bool on) const {
    return inner_.setsockopt_int(IPPROTO_IPV6, IPV6_MULTICAST_LOOP, on);
}
core::io::Result<bool> UdpSocket::multicast_loop_v6() const { return get_bool(inner_, IPPROTO_IPV6, IPV6_MULTICAST_LOOP); }

core::io::Result<void> UdpSocket::set_multicast_ttl_v4(u32 ttl) const {
    // The hop limit is a single byte in the IP header. Testing before the cast also keeps a value
    // such as 4294967295 from reaching the system as -1.
    if (ttl > 255) return Err(core::io::Error(core::io::ErrorKind::InvalidInput));
    return inner_.setsockopt_int(IPPROTO_IP, IP_MULTICAST_TTL, static_cast<i32>(ttl));
}
core::io::Result<u32> UdpSocket::multicast_ttl_v4() const {
    i32 v = LUMO_TRY(inner_.getsockopt_int(IPPROTO_IP, IP_MULTICAST_TTL));
    return Ok(static_cast<u32>(v));
}

core::io::Result<void> UdpSocket::join_multicast_v4(const Ipv4Addr& group, const Ipv4Addr& interface) const {
    ip_mreq m = mreq_v4(group, interface);
    return inner_.setsockopt_raw(IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
}
core::io::Result<void> UdpSocket::leave_multicast_v4(const Ipv4Addr& group, const Ipv4Addr& interface) const {
    // Membership is matched by the contents of the request, so leaving takes the same group and
    // interface as joining did.
    ip_mreq m = mreq_v4(group, interface);
    return inner_.setsockopt_raw(IPPROTO_IP, IP_DROP_MEMBERSHIP, &m, sizeof m);
}
core::io::Result<void> UdpSocket::join_multicast_v6(const Ipv6Addr& group, u32 interface) const {
    ipv6_mreq m = mreq_v6(group, interface);
    return inner_.setsockopt_raw(IPPROTO_IPV6, IPV6_JOIN_GROUP, &m, sizeof m);
}
core::io::Result<void> UdpSocket::leave_multicast_v6(const Ipv6Addr& group, u32 interface) const {
    // Uses the same builder as the join, so equal arguments give an equal request.
    ipv6_mreq m = mreq_v6(group, interface);
    return inner_.setsockopt_raw(IPPROTO_IPV6, IPV6_LEAVE_GROUP, &m, sizeof m);
}

}  // namespace lumo::std::net

namespace lumo::inline LUMO_ABI::core::fmt {

Result Debug<::lumo::std::net::UdpSocket>::fmt(const ::lumo::std::net::UdpSocket& s, Formatter& f) {
    DebugStruct d = f.debug_struct(Str("UdpSocket"));
    auto addr = s.local_addr();
    // Only the local address is queried; a peer set by connect_addr isn't shown.
    if (addr.is_ok()) d.field(Str("addr"), addr.value_unchecked());
    i32 fd = s.as_raw_fd();
    d.field(Str("fd"), fd);
    return d.finish();
}

}  // namespace lumo::core::fmt
