// Unix domain datagram sockets: bound to a path or an abstract name, or unbound; optionally
// connected to a default peer. Datagrams keep their boundaries; descriptors and credentials
// can travel with them.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/time/duration.hpp>
#include <lumo/std/os/unix/net/addr.hpp>
#include <lumo/std/os/unix/net/ancillary.hpp>
#include <lumo/std/os/unix/net/stream.hpp>
#include <lumo/std/path/path.hpp>
#include <lumo/std/sys/net/socket.hpp>

namespace lumo::inline LUMO_ABI::std::os::unix::net {

// UnixRecvFrom: a datagram's count and its sender.
struct UnixRecvFrom {
    usize n;
    SocketAddr addr;
};
// RecvWithAncillary: a count and whether the datagram was cut (MSG_TRUNC); with the sender
// for the _from form.
struct RecvWithAncillary {
    usize n;
    bool truncated;
};
struct RecvWithAncillaryFrom {
    usize n;
    bool truncated;
    SocketAddr addr;
};

struct UnixDatagramPair;

class LUMO_OWNER UnixDatagram {
public:
    explicit UnixDatagram(Socket s) : inner_(static_cast<Socket&&>(s)) {}
    static UnixDatagram from_raw_fd(os::fd::RawFd fd, const core::panic::Location& loc = core::panic::Location::caller()) {
        return UnixDatagram(Socket::from_raw_fd(fd, loc));
    }

    // bind(): bind_addr() of the path. bind_addr(): a datagram socket and `bind`; a failure
    // closes it. unbound(): only the socket. pair(): `socketpair`.
    static core::io::Result<UnixDatagram> bind(path::Path p) {
        SocketAddr a = LUMO_TRY(SocketAddr::from_pathname(p));
        return bind_addr(a);
    }
    LUMO_API static core::io::Result<UnixDatagram> bind_addr(const SocketAddr& addr);
    LUMO_API static core::io::Result<UnixDatagram> unbound();
    LUMO_API static core::io::Result<UnixDatagramPair> pair();

    // connect(): connect_addr() of the path. connect_addr(): one `connect`.
    core::io::Result<void> connect(path::Path p) const {
        SocketAddr a = LUMO_TRY(SocketAddr::from_pathname(p));
        return connect_addr(a);
    }
    LUMO_API core::io::Result<void> connect_addr(const SocketAddr& addr) const;

    // send_to(): send_to_addr() to the path. send_to_addr(): `sendto` with MSG_NOSIGNAL.
    core::io::Result<usize> send_to(core::slice::Slice<u8> buf, path::Path p) const {
        SocketAddr a = LUMO_TRY(SocketAddr::from_pathname(p));
        return send_to_addr(buf, a);
    }
    LUMO_API core::io::Result<usize> send_to_addr(core::slice::Slice<u8> buf, const SocketAddr& addr) const;
    // send(): `write` to the connected peer; recv(), peek(): `recv` with flags 0 / MSG_PEEK.
    core::io::Result<usize> send(core::slice::Slice<u8> buf) const { return inner_.as_inner().write(buf); }
    core::io::Result<usize> recv(core::slice::SliceMut<u8> buf) const { return inner_.read(buf); }
    core::io::Result<usize> peek(core::slice::SliceMut<u8> buf) const { return inner_.peek(buf); }
    // recv_from(), peek_from(): `recvfrom` with 110 bytes of address; an address that does not
    // convert is the error, though the datagram was taken.
    LUMO_API core::io::Result<UnixRecvFrom> recv_from(core::slice::SliceMut<u8> buf) const;
    LUMO_API core::io::Result<UnixRecvFrom> peek_from(core::slice::SliceMut<u8> buf) const;

    core::io::Result<SocketAddr> local_addr() const { return local_addr_of(inner_); }
    core::io::Result<SocketAddr> peer_addr() const { return peer_addr_of(inner_); }
    LUMO_API core::io::Result<UnixDatagram> try_clone() const;

    core::io::Result<void> set_read_timeout(core::option::Option<Duration> d) const { return inner_.set_timeout(d, Timeout::Read); }
    core::io::Result<void> set_write_timeout(core::option::Option<Duration> d) const { return inner_.set_timeout(d, Timeout::Write); }
    core::io::Result<core::option::Option<Duration>> read_timeout() const { return inner_.timeout(Timeout::Read); }
    core::io::Result<core::option::Option<Duration>> write_timeout() const { return inner_.timeout(Timeout::Write); }
    core::io::Result<void> set_nonblocking(bool on) const { return inner_.set_nonblocking(on); }
    core::io::Result<core::option::Option<core::io::Error>> take_error() const { return inner_.take_error(); }
    core::io::Result<void> shutdown(::lumo::std::net::Shutdown how) const { return inner_.shutdown(how); }
    core::io::Result<void> set_mark(u32 mark) const { return inner_.set_mark(mark); }
    core::io::Result<void> set_passcred(bool on) const { return inner_.set_passcred(on); }
    core::io::Result<bool> passcred() const { return inner_.passcred(); }

    // Sending with ancillary data, to the connected peer or to an address (whose conversion
    // errors come before anything is sent).
    core::io::Result<usize> send_vectored_with_ancillary(core::slice::Slice<core::io::IoSlice> bufs,
                                                         SocketAncillary& anc) const {
        return ancillary::send_vectored_with_ancillary_to(inner_, bufs, anc, nullptr);
    }
    core::io::Result<usize> send_vectored_with_ancillary_to(core::slice::Slice<core::io::IoSlice> bufs,
                                                            SocketAncillary& anc, path::Path p) const {
        addr::SockaddrUnLen dest = LUMO_TRY(addr::sockaddr_un(p.as_bytes()));
        return ancillary::send_vectored_with_ancillary_to(inner_, bufs, anc, &dest);
    }
    // Receiving with ancillary data: the count and MSG_TRUNC (and the sender, whose
    // conversion error is returned).
    LUMO_API core::io::Result<RecvWithAncillary> recv_vectored_with_ancillary(core::slice::Slice<core::io::IoSliceMut> bufs,
                                                                              SocketAncillary& anc) const;
    LUMO_API core::io::Result<RecvWithAncillaryFrom> recv_vectored_with_ancillary_from(
        core::slice::Slice<core::io::IoSliceMut> bufs, SocketAncillary& anc) const;

    const Socket& as_inner() const LUMO_LIFETIMEBOUND { return inner_; }
    os::fd::BorrowedFd as_fd() const LUMO_LIFETIMEBOUND { return inner_.as_fd(); }
    os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
    os::fd::RawFd into_raw_fd() && { return static_cast<Socket&&>(inner_).into_raw_fd(); }

private:
    Socket inner_;
};

struct UnixDatagramPair {
    UnixDatagram first;
    UnixDatagram second;
};

}  // namespace lumo::std::os::unix::net

namespace lumo::inline LUMO_ABI::core::fmt {
// UnixDatagram { fd: 3, local: ..., peer: ... }: an address that cannot be read is left out.
template <>
struct Debug<::lumo::std::os::unix::net::UnixDatagram> {
    LUMO_API static Result fmt(const ::lumo::std::os::unix::net::UnixDatagram& s, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
