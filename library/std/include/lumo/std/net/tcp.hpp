// TCP: TcpStream (a connected stream) and TcpListener (a listening socket that accepts
// connections), each owning one close-on-exec socket.
//
//   auto listener = LUMO_TRY(lumo::std::net::TcpListener::bind("127.0.0.1", 0));
//   auto stream = LUMO_TRY(lumo::std::net::TcpStream::connect(LUMO_TRY(listener.local_addr())));
//   auto [peer, addr] = LUMO_TRY(listener.accept());
//
// Reads are `recv`, writes `send` with MSG_NOSIGNAL (a closed peer is the error EPIPE, never a
// SIGPIPE), one system call each; interruptions come back as errors. A const stream reads and
// writes the same way, so one stream can be used from several threads at once.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/io/read.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/io/write.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/time/duration.hpp>
#include <lumo/std/net/addr.hpp>
#include <lumo/std/os/fd/owned.hpp>
#include <lumo/std/sys/net/socket.hpp>

namespace lumo::inline LUMO_ABI::std::net {

using core::time::Duration;
using sys::net::connection::socket::unix::Socket;

class LUMO_OWNER LUMO_API TcpStream final : public ::lumo::alloc::io::Read, public core::io::Write {
public:
    explicit TcpStream(Socket s) : inner_(static_cast<Socket&&>(s)) {}
    static TcpStream from_raw_fd(os::fd::RawFd fd, const core::panic::Location& loc = core::panic::Location::caller()) {
        return TcpStream(Socket::from_raw_fd(fd, loc));
    }
    TcpStream(TcpStream&&) noexcept = default;
    TcpStream& operator=(TcpStream&&) noexcept = default;
    ~TcpStream() = default;

    // connect(): connect_addr() to each address of to_socket_addrs(args...) in turn, returning
    // the first stream (see each_addr() for the errors).
    template <class... A>
        requires ToSocketAddrs<A...>
    static core::io::Result<TcpStream> connect(const A&... args) {
        return each_addr([](const SocketAddr& a) { return connect_addr(a); }, args...);
    }
    // connect_addr(): a stream socket of the address's family and `connect`, repeated while
    // interrupted (EISCONN then counts as connected).
    static core::io::Result<TcpStream> connect_addr(const SocketAddr& addr);
    // connect_timeout(): Socket::connect_timeout() on a new socket (its errors there).
    static core::io::Result<TcpStream> connect_timeout(const SocketAddr& addr, Duration timeout);

    core::io::Result<SocketAddr> peer_addr() const { return inner_.peer_addr(); }
    core::io::Result<SocketAddr> local_addr() const { return inner_.socket_addr(); }
    core::io::Result<void> shutdown(Shutdown how) const { return inner_.shutdown(how); }
    // try_clone(): another stream of the same connection (F_DUPFD_CLOEXEC, never 0 to 2).
    core::io::Result<TcpStream> try_clone() const;

    // Time-outs: see Socket::set_timeout().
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
    // peek(): `recv` with MSG_PEEK: the bytes stay to be read.
    core::io::Result<usize> peek(core::slice::SliceMut<u8> buf) const { return inner_.peek(buf); }

    core::io::Result<void> set_linger(core::option::Option<Duration> d) const { return inner_.set_linger(d); }
    core::io::Result<core::option::Option<Duration>> linger() const { return inner_.linger(); }
    core::io::Result<void> set_nodelay(bool on) const { return inner_.set_nodelay(on); }
    core::io::Result<bool> nodelay() const { return inner_.nodelay(); }
    core::io::Result<void> set_keepalive(bool on) const { return inner_.set_keepalive(on); }
    core::io::Result<bool> keepalive() const { return inner_.keepalive(); }
    core::io::Result<void> set_quickack(bool on) const { return inner_.set_quickack(on); }
    core::io::Result<bool> quickack() const { return inner_.quickack(); }
    core::io::Result<void> set_deferaccept(Duration d) const { return inner_.set_deferaccept(d); }
    core::io::Result<Duration> deferaccept() const { return inner_.deferaccept(); }
    core::io::Result<void> set_ttl(u32 ttl) const { return inner_.set_ttl(ttl); }
    core::io::Result<u32> ttl() const { return inner_.ttl(); }
    core::io::Result<core::option::Option<core::io::Error>> take_error() const { return inner_.take_error(); }
    core::io::Result<void> set_nonblocking(bool on) const { return inner_.set_nonblocking(on); }

    core::io::Result<usize> read(core::slice::SliceMut<u8> buf) override;
    core::io::Result<usize> read_vectored(core::slice::Slice<core::io::IoSliceMut> bufs) override;
    core::io::Result<void> read_buf(core::io::BorrowedCursor cursor) override;
    core::io::Result<usize> read(core::slice::SliceMut<u8> buf) const { return inner_.read(buf); }
    core::io::Result<usize> read_vectored(core::slice::Slice<core::io::IoSliceMut> bufs) const {
        return inner_.read_vectored(bufs);
    }
    core::io::Result<void> read_buf(core::io::BorrowedCursor cursor) const { return inner_.read_buf(cursor); }

    core::io::Result<usize> write(core::slice::Slice<u8> buf) override;
    core::io::Result<usize> write_vectored(core::slice::Slice<core::io::IoSlice> bufs) override;
    bool is_write_vectored() const override;
    core::io::Result<void> flush() override;
    core::io::Result<usize> write(core::slice::Slice<u8> buf) const { return inner_.write(buf); }
    core::io::Result<usize> write_vectored(core::slice::Slice<core::io::IoSlice> bufs) const {
        return inner_.write_vectored(bufs);
    }

    const Socket& as_inner() const LUMO_LIFETIMEBOUND { return inner_; }
    os::fd::BorrowedFd as_fd() const LUMO_LIFETIMEBOUND { return inner_.as_fd(); }
    os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
    os::fd::RawFd into_raw_fd() && { return static_cast<Socket&&>(inner_).into_raw_fd(); }

private:
    Socket inner_;
};

// Accepted: a connection that accept() took, and its peer's address.
struct Accepted {
    TcpStream stream;
    SocketAddr addr;
};

class TcpListener;

// Incoming: accept() over and over; next() always yields (a stream or the error of that
// accept) and range-for over it never ends by itself.
class Incoming {
public:
    explicit Incoming(const TcpListener& l LUMO_LIFETIMEBOUND) : l_(&l) {}
    core::option::Option<core::io::Result<TcpStream>> next();

    class Iter {
    public:
        explicit Iter(Incoming* in) : in_(in) {}
        core::io::Result<TcpStream> operator*() const;
        Iter& operator++() { return *this; }
        bool operator!=(const Iter&) const { return true; }

    private:
        Incoming* in_;
    };
    Iter begin() { return Iter(this); }
    Iter end() { return Iter(this); }

private:
    const TcpListener* l_;
};

class LUMO_OWNER TcpListener {
public:
    explicit TcpListener(Socket s) : inner_(static_cast<Socket&&>(s)) {}
    static TcpListener from_raw_fd(os::fd::RawFd fd, const core::panic::Location& loc = core::panic::Location::caller()) {
        return TcpListener(Socket::from_raw_fd(fd, loc));
    }

    // bind(): bind_addr() to each address of to_socket_addrs(args...) in turn.
    template <class... A>
        requires ToSocketAddrs<A...>
    static core::io::Result<TcpListener> bind(const A&... args) {
        return each_addr([](const SocketAddr& a) { return bind_addr(a); }, args...);
    }
    // bind_addr(): a stream socket with SO_REUSEADDR, `bind`, `listen` with a backlog of 128.
    LUMO_API static core::io::Result<TcpListener> bind_addr(const SocketAddr& addr);

    core::io::Result<SocketAddr> local_addr() const { return inner_.socket_addr(); }
    LUMO_API core::io::Result<TcpListener> try_clone() const;
    // accept(): Socket::accept() with 128 bytes of address; an address that does not convert
    // closes the new connection and is the conversion's error.
    LUMO_API core::io::Result<Accepted> accept() const;
    Incoming incoming() const LUMO_LIFETIMEBOUND { return Incoming(*this); }

    core::io::Result<void> set_ttl(u32 ttl) const { return inner_.set_ttl(ttl); }
    core::io::Result<u32> ttl() const { return inner_.ttl(); }
    // IPV6_V6ONLY.
    LUMO_API core::io::Result<void> set_only_v6(bool on) const;
    LUMO_API core::io::Result<bool> only_v6() const;
    core::io::Result<core::option::Option<core::io::Error>> take_error() const { return inner_.take_error(); }
    core::io::Result<void> set_nonblocking(bool on) const { return inner_.set_nonblocking(on); }

    const Socket& as_inner() const LUMO_LIFETIMEBOUND { return inner_; }
    os::fd::BorrowedFd as_fd() const LUMO_LIFETIMEBOUND { return inner_.as_fd(); }
    os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
    os::fd::RawFd into_raw_fd() && { return static_cast<Socket&&>(inner_).into_raw_fd(); }

private:
    Socket inner_;
};

inline core::option::Option<core::io::Result<TcpStream>> Incoming::next() {
    core::io::Result<Accepted> r = l_->accept();
    if (r.is_err()) return core::option::Some(core::io::Result<TcpStream>(core::result::Err(static_cast<core::io::Result<Accepted>&&>(r).error_unchecked())));
    return core::option::Some(core::io::Result<TcpStream>(core::result::Ok(static_cast<Accepted&&>(r.value_unchecked()).stream)));
}
inline core::io::Result<TcpStream> Incoming::Iter::operator*() const {
    return static_cast<core::option::Option<core::io::Result<TcpStream>>&&>(in_->next()).unwrap_unchecked();
}

// IntoIncoming: Incoming that owns its listener.
class IntoIncoming {
public:
    explicit IntoIncoming(TcpListener l) : l_(static_cast<TcpListener&&>(l)) {}
    core::option::Option<core::io::Result<TcpStream>> next() { return Incoming(l_).next(); }
    const TcpListener& listener() const LUMO_LIFETIMEBOUND { return l_; }

private:
    TcpListener l_;
};

inline IntoIncoming into_incoming(TcpListener l) { return IntoIncoming(static_cast<TcpListener&&>(l)); }

}  // namespace lumo::std::net

namespace lumo::inline LUMO_ABI::core::fmt {
// TcpStream { addr: 127.0.0.1:4000, peer: 127.0.0.1:51000, fd: 3 }: an address that cannot be
// read is left out.
template <>
struct Debug<::lumo::std::net::TcpStream> {
    LUMO_API static Result fmt(const ::lumo::std::net::TcpStream& s, Formatter& f);
};
// TcpListener { addr: 127.0.0.1:4000, fd: 3 }
template <>
struct Debug<::lumo::std::net::TcpListener> {
    LUMO_API static Result fmt(const ::lumo::std::net::TcpListener& s, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
