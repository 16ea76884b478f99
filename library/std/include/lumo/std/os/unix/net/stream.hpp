// Unix domain stream sockets: UnixStream (connected) and UnixListener (listening). Reads,
// writes, time-outs and the other descriptor operations are the TCP stream's (one system call
// each); addresses are Unix addresses, and descriptors and credentials can travel beside the
// bytes.
//
//   auto listener = LUMO_TRY(UnixListener::bind("/tmp/app.sock"));
//   auto client = LUMO_TRY(UnixStream::connect("/tmp/app.sock"));
//   auto [server, peer] = LUMO_TRY(listener.accept());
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
#include <lumo/std/os/fd/owned.hpp>
#include <lumo/std/os/unix/net/addr.hpp>
#include <lumo/std/os/unix/net/ancillary.hpp>
#include <lumo/std/path/path.hpp>
#include <lumo/std/sys/net/socket.hpp>

namespace lumo::inline LUMO_ABI::std::os::unix::net {

using core::time::Duration;
using sys::net::connection::socket::Timeout;
using sys::net::connection::socket::unix::Socket;

struct UnixStreamPair;

class LUMO_OWNER LUMO_API UnixStream final : public ::lumo::alloc::io::Read, public core::io::Write {
public:
    explicit UnixStream(Socket s) : inner_(static_cast<Socket&&>(s)) {}
    static UnixStream from_raw_fd(os::fd::RawFd fd, const core::panic::Location& loc = core::panic::Location::caller()) {
        return UnixStream(Socket::from_raw_fd(fd, loc));
    }
    UnixStream(UnixStream&&) noexcept = default;
    UnixStream& operator=(UnixStream&&) noexcept = default;
    ~UnixStream() = default;

    // connect(): connect_addr() to the path (sockaddr_un()'s errors first).
    static core::io::Result<UnixStream> connect(path::Path p) {
        SocketAddr a = LUMO_TRY(SocketAddr::from_pathname(p));
        return connect_addr(a);
    }
    // connect_addr(): a new stream socket and one `connect` (an interruption is an error);
    // a failure closes the socket.
    static core::io::Result<UnixStream> connect_addr(const SocketAddr& addr);
    // pair(): `socketpair` of two connected streams.
    static core::io::Result<UnixStreamPair> pair();

    core::io::Result<UnixStream> try_clone() const;
    // local_addr(), peer_addr(): `getsockname` / `getpeername` into 110 bytes, from_parts().
    core::io::Result<SocketAddr> local_addr() const;
    core::io::Result<SocketAddr> peer_addr() const;
    // peer_cred(): SO_PEERCRED: the peer's pid, uid and gid when it connected.
    core::io::Result<PeerCred> peer_cred() const;

    core::io::Result<void> set_read_timeout(core::option::Option<Duration> d) const { return inner_.set_timeout(d, Timeout::Read); }
    core::io::Result<void> set_write_timeout(core::option::Option<Duration> d) const { return inner_.set_timeout(d, Timeout::Write); }
    core::io::Result<core::option::Option<Duration>> read_timeout() const { return inner_.timeout(Timeout::Read); }
    core::io::Result<core::option::Option<Duration>> write_timeout() const { return inner_.timeout(Timeout::Write); }
    core::io::Result<void> set_nonblocking(bool on) const { return inner_.set_nonblocking(on); }
    core::io::Result<core::option::Option<core::io::Error>> take_error() const { return inner_.take_error(); }
    core::io::Result<void> shutdown(::lumo::std::net::Shutdown how) const { return inner_.shutdown(how); }
    core::io::Result<usize> peek(core::slice::SliceMut<u8> buf) const { return inner_.peek(buf); }
    // SO_MARK (needs CAP_NET_ADMIN); SO_PASSCRED (receive the sender's credentials).
    core::io::Result<void> set_mark(u32 mark) const { return inner_.set_mark(mark); }
    core::io::Result<void> set_passcred(bool on) const { return inner_.set_passcred(on); }
    core::io::Result<bool> passcred() const { return inner_.passcred(); }

    // send_vectored_with_ancillary(): the bytes and the ancillary buffer's messages in one
    // `sendmsg` (flags 0).
    core::io::Result<usize> send_vectored_with_ancillary(core::slice::Slice<core::io::IoSlice> bufs,
                                                         SocketAncillary& anc) const {
        return ancillary::send_vectored_with_ancillary_to(inner_, bufs, anc, nullptr);
    }
    // recv_vectored_with_ancillary(): the count; the messages go into the ancillary buffer.
    core::io::Result<usize> recv_vectored_with_ancillary(core::slice::Slice<core::io::IoSliceMut> bufs,
                                                         SocketAncillary& anc) const;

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

struct UnixStreamPair {
    UnixStream first;
    UnixStream second;
};

// UnixAccepted: an accepted connection and its peer's address (unnamed for most clients).
struct UnixAccepted {
    UnixStream stream;
    SocketAddr addr;
};

class UnixListener;

// UnixIncoming: accept() over and over; next() always yields.
class UnixIncoming {
public:
    explicit UnixIncoming(const UnixListener& l LUMO_LIFETIMEBOUND) : l_(&l) {}
    core::option::Option<core::io::Result<UnixStream>> next();

private:
    const UnixListener* l_;
};

class LUMO_OWNER UnixListener {
public:
    explicit UnixListener(Socket s) : inner_(static_cast<Socket&&>(s)) {}
    static UnixListener from_raw_fd(os::fd::RawFd fd, const core::panic::Location& loc = core::panic::Location::caller()) {
        return UnixListener(Socket::from_raw_fd(fd, loc));
    }

    // bind(): bind_addr() of the path (sockaddr_un()'s errors first).
    static core::io::Result<UnixListener> bind(path::Path p) {
        SocketAddr a = LUMO_TRY(SocketAddr::from_pathname(p));
        return bind_addr(a);
    }
    // bind_addr(): a stream socket, `bind`, `listen` with a backlog of -1 (the kernel's
    // maximum); a failure closes the socket.
    LUMO_API static core::io::Result<UnixListener> bind_addr(const SocketAddr& addr);
    // accept(): `accept4` with SOCK_CLOEXEC (repeated while interrupted) and 110 bytes of
    // address; a non-Unix address closes the connection and is the from_parts() error.
    LUMO_API core::io::Result<UnixAccepted> accept() const;
    UnixIncoming incoming() const LUMO_LIFETIMEBOUND { return UnixIncoming(*this); }

    LUMO_API core::io::Result<UnixListener> try_clone() const;
    LUMO_API core::io::Result<SocketAddr> local_addr() const;
    core::io::Result<void> set_nonblocking(bool on) const { return inner_.set_nonblocking(on); }
    core::io::Result<core::option::Option<core::io::Error>> take_error() const { return inner_.take_error(); }

    const Socket& as_inner() const LUMO_LIFETIMEBOUND { return inner_; }
    os::fd::BorrowedFd as_fd() const LUMO_LIFETIMEBOUND { return inner_.as_fd(); }
    os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
    os::fd::RawFd into_raw_fd() && { return static_cast<Socket&&>(inner_).into_raw_fd(); }

private:
    Socket inner_;
};

inline core::option::Option<core::io::Result<UnixStream>> UnixIncoming::next() {
    core::io::Result<UnixAccepted> r = l_->accept();
    if (r.is_err())
        return core::option::Some(core::io::Result<UnixStream>(core::result::Err(static_cast<core::io::Result<UnixAccepted>&&>(r).error_unchecked())));
    return core::option::Some(core::io::Result<UnixStream>(core::result::Ok(static_cast<UnixAccepted&&>(r.value_unchecked()).stream)));
}

// peer_cred_of(): SO_PEERCRED of any Unix socket: 12 bytes, else the OS error.
LUMO_API core::io::Result<PeerCred> peer_cred_of(const Socket& s);
// local_addr_of(), peer_addr_of(): the Unix address of either end.
LUMO_API core::io::Result<SocketAddr> local_addr_of(const Socket& s);
LUMO_API core::io::Result<SocketAddr> peer_addr_of(const Socket& s);

}  // namespace lumo::std::os::unix::net

namespace lumo::inline LUMO_ABI::core::fmt {
// UnixStream { fd: 3, local: "/tmp/sock" (pathname), peer: (unnamed) }: an address that cannot
// be read is left out.
template <>
struct Debug<::lumo::std::os::unix::net::UnixStream> {
    LUMO_API static Result fmt(const ::lumo::std::os::unix::net::UnixStream& s, Formatter& f);
};
// UnixListener { fd: 3, local: "/tmp/sock" (pathname) }
template <>
struct Debug<::lumo::std::os::unix::net::UnixListener> {
    LUMO_API static Result fmt(const ::lumo::std::os::unix::net::UnixListener& s, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
