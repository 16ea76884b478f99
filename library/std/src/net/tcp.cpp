// TCP streams and listeners.
#include <lumo/core/fmt/builders.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/net/tcp.hpp>

#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace lumo::inline LUMO_ABI::std::net {

using core::result::Err;
using core::result::Ok;
using sys::net::connection::socket::socket_addr_from_c;
using sys::net::connection::socket::socket_addr_to_c;
using sys::net::connection::socket::SockaddrStorage;
using sys::net::connection::socket::SocketAddrCRepr;

// Opens TCP connections and listeners on top of Socket, which does the system calls. The
// connecting, binding and cloning functions share one pattern: a local Socket owns the descriptor
// while the fallible steps run, and it is moved into the stream or listener only after they
// succeed. Addresses are converted to the C form before a call and back after accept. Reads and
// writes pass straight through, and the Debug printers query the socket for what they show.
core::io::Result<TcpStream> TcpStream::connect_addr(const SocketAddr& addr) {
    Socket s = LUMO_TRY(Socket::new_for(addr, SOCK_STREAM));
    SocketAddrCRepr repr;
    u32 len = socket_addr_to_c(addr, repr);
    for (;;) {
        core::io::Result<void> r = s.connect_raw(&repr, len);
        if (r.is_ok()) break;
        core::io::Error e = static_cast<core::io::Result<void>&&>(r).error_unchecked();
        if (e.is_interrupted()) continue;
        // A connection that an interrupted call left going in the background is made.
        if (e.os_code() == core::option::Some(i32{EISCONN})) break;
        return Err(static_cast<core::io::Error&&>(e));
    }
    return Ok(TcpStream(static_cast<Socket&&>(s)));
}

core::io::Result<TcpStream> TcpStream::connect_timeout(const SocketAddr& addr, Duration timeout) {
    Socket s = LUMO_TRY(Socket::new_for(addr, SOCK_STREAM));
    // The address goes over unconverted here, unlike in connect_addr, and there is no retry loop
    // around the call: its error is returned as it is.
    LUMO_TRY(s.connect_timeout(addr, timeout));
    return Ok(TcpStream(static_cast<Socket&&>(s)));
}

core::io::Result<TcpStream> TcpStream::try_clone() const {
    // The clone gets a Socket of its own, so each stream object owns a separate descriptor.
    Socket s = LUMO_TRY(inner_.duplicate());
    return Ok(TcpStream(static_cast<Socket&&>(s)));
}

core::io::Result<usize> TcpStream::read(core::slice::SliceMut<u8> buf) { return inner_.read(buf); }
core::io::Result<usize> TcpStream::read_vectored(core::slice::Slice<core::io::IoSliceMut> bufs) {
    return inner_.read_vectored(bufs);
}
core::io::Result<void> TcpStream::read_buf(core::io::BorrowedCursor cursor) { return inner_.read_buf(cursor); }
core::io::Result<usize> TcpStream::write(core::slice::Slice<u8> buf) { return inner_.write(buf); }
core::io::Result<usize> TcpStream::write_vectored(core::slice::Slice<core::io::IoSlice> bufs) {
    return inner_.write_vectored(bufs);
}
bool TcpStream::is_write_vectored() const { return true; }
// This layer keeps no buffer of written bytes, so there is nothing to push out.
core::io::Result<void> TcpStream::flush() { return Ok(); }

core::io::Result<TcpListener> TcpListener::bind_addr(const SocketAddr& addr) {
    Socket s = LUMO_TRY(Socket::new_for(addr, SOCK_STREAM));
    // Must come before the bind, because the system looks at this option when it checks whether
    // the address is free. It lets a restarted server bind while old connections on the port are
    // still in TIME_WAIT.
    LUMO_TRY(s.setsockopt_int(SOL_SOCKET, SO_REUSEADDR, 1));
    SocketAddrCRepr repr;
    u32 len = socket_addr_to_c(addr, repr);
    LUMO_TRY(s.bind_raw(&repr, len));
    // The argument is the backlog, a hint for how many connections may wait to be accepted.
    LUMO_TRY(s.listen(128));
    return Ok(TcpListener(static_cast<Socket&&>(s)));
}

core::io::Result<TcpListener> TcpListener::try_clone() const {
    Socket s = LUMO_TRY(inner_.duplicate());
    return Ok(TcpListener(static_cast<Socket&&>(s)));
}

core::io::Result<Accepted> TcpListener::accept() const {
    SockaddrStorage storage{};
    // Goes in as the room available and comes back as the size of the peer's address, which the
    // conversion below needs.
    u32 len = sizeof storage;
    // The new socket is owned before the address is converted, so a failure closes it.
    Socket s = LUMO_TRY(inner_.accept(&storage, &len));
    SocketAddr peer = LUMO_TRY(socket_addr_from_c(&storage, len));
    return Ok(Accepted{TcpStream(static_cast<Socket&&>(s)), peer});
}

core::io::Result<void> TcpListener::set_only_v6(bool on) const { return inner_.setsockopt_int(IPPROTO_IPV6, IPV6_V6ONLY, on); }
core::io::Result<bool> TcpListener::only_v6() const {
    i32 v = LUMO_TRY(inner_.getsockopt_int(IPPROTO_IPV6, IPV6_V6ONLY));
    // The option is a C int, so any nonzero value counts as on.
    return Ok(v != 0);
}

}  // namespace lumo::std::net

namespace lumo::inline LUMO_ABI::core::fmt {

Result Debug<::lumo::std::net::TcpStream>::fmt(const ::lumo::std::net::TcpStream& s, Formatter& f) {
    DebugStruct d = f.debug_struct(Str("TcpStream"));
    auto addr = s.local_addr();
    // A failed query only drops its field, so a stream with no peer can still be printed; the
    // descriptor is shown in every case.
    if (addr.is_ok()) d.field(Str("addr"), addr.value_unchecked());
    auto peer = s.peer_addr();
    if (peer.is_ok()) d.field(Str("peer"), peer.value_unchecked());
    i32 fd = s.as_raw_fd();
    d.field(Str("fd"), fd);
    return d.finish();
}

Result Debug<::lumo::std::net::TcpListener>::fmt(const ::lumo::std::net::TcpListener& s, Formatter& f) {
    DebugStruct d = f.debug_struct(Str("TcpListener"));
    auto addr = s.local_addr();
    // As for streams, an address that can't be read is left out and doesn't fail the formatting.
    if (addr.is_ok()) d.field(Str("addr"), addr.value_unchecked());
    i32 fd = s.as_raw_fd();
    d.field(Str("fd"), fd);
    return d.finish();
}

}  // namespace lumo::core::fmt
