// UDP: UdpSocket, a datagram socket bound to a local address, optionally connected to a
// default peer.
//
//   auto sock = LUMO_TRY(lumo::std::net::UdpSocket::bind("127.0.0.1", 0));
//   LUMO_TRY(sock.send_to(bytes, peer));
//   auto [n, from] = LUMO_TRY(sock.recv_from(buf));
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/time/duration.hpp>
#include <lumo/std/net/addr.hpp>
#include <lumo/std/os/fd/owned.hpp>
#include <lumo/std/sys/net/socket.hpp>

namespace lumo::inline LUMO_ABI::std::net {

using core::time::Duration;
using sys::net::connection::socket::unix::Socket;

// RecvFrom: a datagram's byte count and its sender.
struct RecvFrom {
    usize n;
    SocketAddr addr;
};

class LUMO_OWNER UdpSocket {
public:
    explicit UdpSocket(Socket s) : inner_(static_cast<Socket&&>(s)) {}
    static UdpSocket from_raw_fd(os::fd::RawFd fd, const core::panic::Location& loc = core::panic::Location::caller()) {
        return UdpSocket(Socket::from_raw_fd(fd, loc));
    }

    // bind(): bind_addr() to each address of to_socket_addrs(args...) in turn.
    template <class... A>
        requires ToSocketAddrs<A...>
    static core::io::Result<UdpSocket> bind(const A&... args) {
        return each_addr([](const SocketAddr& a) { return bind_addr(a); }, args...);
    }
    // bind_addr(): a datagram socket and `bind` (no SO_REUSEADDR).
    LUMO_API static core::io::Result<UdpSocket> bind_addr(const SocketAddr& addr);

    // connect(): connect_addr() to each address in turn.
    template <class... A>
        requires ToSocketAddrs<A...>
    core::io::Result<void> connect(const A&... args) const {
        return each_addr([this](const SocketAddr& a) { return connect_addr(a); }, args...);
    }
    // connect_addr(): `connect`, repeated while interrupted: the default peer of send() and
    // the only sender recv() accepts.
    LUMO_API core::io::Result<void> connect_addr(const SocketAddr& addr) const;

    // recv_from(), peek_from(): `recvfrom` (with MSG_PEEK for peek_from) with 128 bytes of
    // address: the count and the sender. A datagram longer than buf is cut.
    LUMO_API core::io::Result<RecvFrom> recv_from(core::slice::SliceMut<u8> buf) const;
    LUMO_API core::io::Result<RecvFrom> peek_from(core::slice::SliceMut<u8> buf) const;
    // send_to(): send_to_addr() to the first address of to_socket_addrs(args...) ("could not
    // resolve to any addresses" when there is none).
    template <class... A>
        requires ToSocketAddrs<A...>
    core::io::Result<usize> send_to(core::slice::Slice<u8> buf, const A&... args) const {
        auto addrs = to_socket_addrs(args...);
        if (addrs.is_err()) return core::result::Err(static_cast<decltype(addrs)&&>(addrs).error_unchecked());
        if (addrs.value_unchecked().len() == 0) return core::result::Err(core::io::Error(detail::NO_ADDRESSES));
        return send_to_addr(buf, addrs.value_unchecked().data()[0]);
    }
    // send_to_addr(): `sendto` with MSG_NOSIGNAL.
    LUMO_API core::io::Result<usize> send_to_addr(core::slice::Slice<u8> buf, const SocketAddr& addr) const;
    // send(), recv(), peek(): to and from the connected peer: `send` with MSG_NOSIGNAL,
    // `recv` with flags 0 or MSG_PEEK.
    core::io::Result<usize> send(core::slice::Slice<u8> buf) const { return inner_.write(buf); }
    core::io::Result<usize> recv(core::slice::SliceMut<u8> buf) const { return inner_.read(buf); }
    core::io::Result<usize> peek(core::slice::SliceMut<u8> buf) const { return inner_.peek(buf); }

    core::io::Result<SocketAddr> peer_addr() const { return inner_.peer_addr(); }
    core::io::Result<SocketAddr> local_addr() const { return inner_.socket_addr(); }
    LUMO_API core::io::Result<UdpSocket> try_clone() const;

    core::io::Result<void> set_read_timeout(core::option::Option<Duration> d) const {
        return inner_.set_timeout(d, sys::net::connection::socket::Timeout::Read);
    }
    core::io::Result<void> set_write_timeout(core::option::Option<Duration> d) const {
        return inner_.set_timeout(d, sys::net::connection::socket::Timeout::Write);
    }
    core::io::Result<core::option::Option<Duration>> read_timeout() const {
        return inner_.timeout(sys::net::connection::socket::Timeout::Read);
    }
    core::io::Result<core::option::Option<Duration>> write_timeout() const {
        return inner_.timeout(sys::net::connection::socket::Timeout::Write);
    }

    // SO_BROADCAST, IP_MULTICAST_LOOP, IPV6_MULTICAST_LOOP.
    LUMO_API core::io::Result<void> set_broadcast(bool on) const;
    LUMO_API core::io::Result<bool> broadcast() const;
    LUMO_API core::io::Result<void> set_multicast_loop_v4(bool on) const;
    LUMO_API core::io::Result<bool> multicast_loop_v4() const;
    LUMO_API core::io::Result<void> set_multicast_loop_v6(bool on) const;
    LUMO_API core::io::Result<bool> multicast_loop_v6() const;
    // IP_MULTICAST_TTL: above 255 is an InvalidInput error without a system call.
    LUMO_API core::io::Result<void> set_multicast_ttl_v4(u32 ttl) const;
    LUMO_API core::io::Result<u32> multicast_ttl_v4() const;
    // Group membership: ip_mreq (group, interface address) and ipv6_mreq (group, interface
    // index).
    LUMO_API core::io::Result<void> join_multicast_v4(const Ipv4Addr& group, const Ipv4Addr& interface) const;
    LUMO_API core::io::Result<void> leave_multicast_v4(const Ipv4Addr& group, const Ipv4Addr& interface) const;
    LUMO_API core::io::Result<void> join_multicast_v6(const Ipv6Addr& group, u32 interface) const;
    LUMO_API core::io::Result<void> leave_multicast_v6(const Ipv6Addr& group, u32 interface) const;
    core::io::Result<void> set_ttl(u32 ttl) const { return inner_.set_ttl(ttl); }
    core::io::Result<u32> ttl() const { return inner_.ttl(); }
    core::io::Result<core::option::Option<core::io::Error>> take_error() const { return inner_.take_error(); }
    core::io::Result<void> set_nonblocking(bool on) const { return inner_.set_nonblocking(on); }

    const Socket& as_inner() const LUMO_LIFETIMEBOUND { return inner_; }
    os::fd::BorrowedFd as_fd() const LUMO_LIFETIMEBOUND { return inner_.as_fd(); }
    os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
    os::fd::RawFd into_raw_fd() && { return static_cast<Socket&&>(inner_).into_raw_fd(); }

private:
    Socket inner_;
};

}  // namespace lumo::std::net

namespace lumo::inline LUMO_ABI::core::fmt {
// UdpSocket { addr: 127.0.0.1:4000, fd: 3 }
template <>
struct Debug<::lumo::std::net::UdpSocket> {
    LUMO_API static Result fmt(const ::lumo::std::net::UdpSocket& s, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
