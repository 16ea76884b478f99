// The socket layer under TCP, UDP and Unix domain sockets: Socket owns one descriptor and makes
// the system calls that every socket type shares (creation, accept, data transfer, time-outs,
// options), and the conversions between Internet socket addresses and the kernel's
// sockaddr_in / sockaddr_in6. Each operation is one system call unless it says otherwise;
// failures come back as OS errors from errno.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/io/borrowed_buf.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/io/io_slice.hpp>
#include <lumo/core/net/socket_addr.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/time/duration.hpp>
#include <lumo/std/os/fd/owned.hpp>
#include <lumo/std/sys/fd/unix.hpp>

namespace lumo::inline LUMO_ABI::std::net {
// Shutdown: the halves of a connection that shutdown() closes; the numbers are the kernel's
// SHUT_RD, SHUT_WR and SHUT_RDWR and are passed unchanged.
enum class Shutdown : i32 { Read = 0, Write = 1, Both = 2 };
}  // namespace lumo::std::net

namespace lumo::inline LUMO_ABI::std::sys::net::connection::socket {

using core::net::SocketAddr;
using core::time::Duration;

// The kernel forms of Internet socket addresses (Linux x86-64 layouts). Ports are stored
// big-endian; the flow label and scope id as they are.
struct SockaddrIn {
    u16 sin_family;  // AF_INET = 2
    u16 sin_port;
    u8 sin_addr[4];
    u8 sin_zero[8];
};
struct SockaddrIn6 {
    u16 sin6_family;  // AF_INET6 = 10
    u16 sin6_port;
    u32 sin6_flowinfo;
    u8 sin6_addr[16];
    u32 sin6_scope_id;
};
static_assert(sizeof(SockaddrIn) == 16 && sizeof(SockaddrIn6) == 28);

// SocketAddrCRepr: either kernel form, as passed to connect, bind and sendto.
union SocketAddrCRepr {
    SockaddrIn v4;
    SockaddrIn6 v6;
};

// SockaddrStorage: room for any address the kernel writes back (accept, recvfrom,
// getsockname, getpeername); the length word starts at its size.
struct alignas(8) SockaddrStorage {
    u8 bytes[128];
};

inline constexpr u16 AF_INET_ = 2;
inline constexpr u16 AF_INET6_ = 10;

// socket_addr_to_c(): the kernel form of an address and its length (16 or 28).
constexpr u32 socket_addr_to_c(const SocketAddr& addr, SocketAddrCRepr& out) {
    if (addr.is_ipv4()) {
        const core::net::SocketAddrV4& a = addr.v4_unchecked();
        out.v4 = SockaddrIn{AF_INET_, __builtin_bswap16(a.port()), {}, {}};
        for (usize i = 0; i < 4; ++i) out.v4.sin_addr[i] = a.ip().octet(i);
        return sizeof(SockaddrIn);
    }
    const core::net::SocketAddrV6& a = addr.v6_unchecked();
    out.v6 = SockaddrIn6{AF_INET6_, __builtin_bswap16(a.port()), a.flowinfo(), {}, a.scope_id()};
    for (usize i = 0; i < 16; ++i) out.v6.sin6_addr[i] = a.ip().octet(i);
    return sizeof(SockaddrIn6);
}

// socket_addr_from_c(): the address in a kernel form of `len` bytes. AF_INET needs at least 16
// bytes and AF_INET6 at least 28, else the program panics ("assertion failed: len >=
// size_of::<c::sockaddr_in>()" or the sockaddr_in6 form): the kernel never writes less. Any
// other family is the error "invalid argument" (InvalidInput).
LUMO_API core::io::Result<SocketAddr> socket_addr_from_c(const void* storage, usize len);

// Timeout: which direction a time-out applies to (SO_RCVTIMEO or SO_SNDTIMEO).
enum class Timeout : u8 { Read, Write };

namespace unix {

using fd::unix::FileDesc;
using os::fd::BorrowedFd;
using os::fd::OwnedFd;
using os::fd::RawFd;

class Socket;

// SocketPair: both ends of a socketpair().
struct SocketPair;

// Socket: owns one socket descriptor; destroying it closes the descriptor.
class LUMO_OWNER Socket {
public:
    explicit Socket(FileDesc fd) : fd_(static_cast<FileDesc&&>(fd)) {}
    explicit Socket(OwnedFd fd) : fd_(static_cast<OwnedFd&&>(fd)) {}
    // from_raw_fd(): takes ownership of an open socket; -1 panics with "fd != -1".
    static Socket from_raw_fd(RawFd fd, const core::panic::Location& loc = core::panic::Location::caller()) {
        return Socket(FileDesc::from_raw_fd(fd, loc));
    }

    // new_(): `socket` with the family, the type plus SOCK_CLOEXEC, and protocol 0.
    LUMO_API static core::io::Result<Socket> new_(i32 family, i32 ty);
    // new_for(): new_() of the address's family (AF_INET or AF_INET6).
    LUMO_API static core::io::Result<Socket> new_for(const SocketAddr& addr, i32 ty);
    // new_pair(): `socketpair` with the type plus SOCK_CLOEXEC.
    LUMO_API static core::io::Result<SocketPair> new_pair(i32 family, i32 ty);

    // connect_raw(): one `connect`, nothing retried.
    LUMO_API core::io::Result<void> connect_raw(const void* addr, u32 len) const;
    // bind_raw(): one `bind`. listen(): one `listen` with the backlog.
    LUMO_API core::io::Result<void> bind_raw(const void* addr, u32 len) const;
    LUMO_API core::io::Result<void> listen(i32 backlog) const;
    // connect_timeout(): a non-blocking `connect`, then `poll` for writability until the
    // duration has passed. The socket is blocking again whatever the outcome. Errors: a zero
    // duration when the connection did not complete at once, "cannot set a 0 duration
    // timeout"; the time passing, "connection timed out"; a hang-up without a pending error,
    // "no error set after POLLHUP"; else the connect, poll or pending socket error.
    LUMO_API core::io::Result<void> connect_timeout(const SocketAddr& addr, Duration timeout) const;
    // accept(): `accept4` with SOCK_CLOEXEC, repeated while interrupted; the peer's address
    // goes into `storage` (of *len bytes) and *len becomes its length.
    LUMO_API core::io::Result<Socket> accept(void* storage, u32* len) const;
    // duplicate(): `fcntl` F_DUPFD_CLOEXEC with minimum 3.
    LUMO_API core::io::Result<Socket> duplicate() const;

    // read(): `recv` with flags 0; peek(): with MSG_PEEK. read_buf(): `recv` into the cursor's
    // unfilled part, which advances by the count.
    LUMO_API core::io::Result<usize> read(core::slice::SliceMut<u8> buf) const;
    LUMO_API core::io::Result<usize> peek(core::slice::SliceMut<u8> buf) const;
    LUMO_API core::io::Result<void> read_buf(core::io::BorrowedCursor cursor) const;
    // read_vectored(), write_vectored(): `readv` / `writev` of at most 1024 buffers.
    core::io::Result<usize> read_vectored(core::slice::Slice<core::io::IoSliceMut> bufs) const {
        return fd_.read_vectored(bufs);
    }
    core::io::Result<usize> write_vectored(core::slice::Slice<core::io::IoSlice> bufs) const {
        return fd_.write_vectored(bufs);
    }
    // write(): `send` with MSG_NOSIGNAL, so a closed peer gives EPIPE instead of SIGPIPE.
    LUMO_API core::io::Result<usize> write(core::slice::Slice<u8> buf) const;
    // recv_from_raw(): `recvfrom` with flags 0 (or MSG_PEEK) into `storage` of *len bytes.
    LUMO_API core::io::Result<usize> recv_from_raw(core::slice::SliceMut<u8> buf, bool peek, void* storage,
                                                   u32* len) const;
    // send_to_raw(): `sendto` with MSG_NOSIGNAL.
    LUMO_API core::io::Result<usize> send_to_raw(core::slice::Slice<u8> buf, const void* addr, u32 len) const;

    // sockname_raw(), peername_raw(): `getsockname` / `getpeername` into `storage` of *len bytes.
    LUMO_API core::io::Result<void> sockname_raw(void* storage, u32* len) const;
    LUMO_API core::io::Result<void> peername_raw(void* storage, u32* len) const;
    // socket_addr(), peer_addr(): the same into 128 bytes, as an Internet address.
    LUMO_API core::io::Result<SocketAddr> socket_addr() const;
    LUMO_API core::io::Result<SocketAddr> peer_addr() const;

    // set_timeout(): SO_RCVTIMEO / SO_SNDTIMEO. None switches it off; a zero duration is
    // "cannot set a 0 duration timeout" without a system call; a duration below a microsecond
    // becomes one microsecond. timeout(): None when off; a read-back that overflows a Duration
    // panics with "overflow in Duration::new".
    LUMO_API core::io::Result<void> set_timeout(core::option::Option<Duration> dur, Timeout kind) const;
    LUMO_API core::io::Result<core::option::Option<Duration>> timeout(Timeout kind) const;
    // shutdown(): `shutdown` with the direction's number.
    LUMO_API core::io::Result<void> shutdown(::lumo::std::net::Shutdown how) const;
    // set_linger(): SO_LINGER on with the whole seconds (clamped to the int maximum), or off.
    // linger(): the seconds when on.
    LUMO_API core::io::Result<void> set_linger(core::option::Option<Duration> linger) const;
    LUMO_API core::io::Result<core::option::Option<Duration>> linger() const;
    // TCP_NODELAY, TCP_QUICKACK, SO_KEEPALIVE.
    LUMO_API core::io::Result<void> set_nodelay(bool on) const;
    LUMO_API core::io::Result<bool> nodelay() const;
    LUMO_API core::io::Result<void> set_quickack(bool on) const;
    LUMO_API core::io::Result<bool> quickack() const;
    LUMO_API core::io::Result<void> set_keepalive(bool on) const;
    LUMO_API core::io::Result<bool> keepalive() const;
    // TCP_DEFER_ACCEPT: the whole seconds, clamped to the int maximum; read back as seconds.
    LUMO_API core::io::Result<void> set_deferaccept(Duration accept) const;
    LUMO_API core::io::Result<Duration> deferaccept() const;
    // IP_TTL.
    LUMO_API core::io::Result<void> set_ttl(u32 ttl) const;
    LUMO_API core::io::Result<u32> ttl() const;
    // SO_MARK; SO_PASSCRED.
    LUMO_API core::io::Result<void> set_mark(u32 mark) const;
    LUMO_API core::io::Result<void> set_passcred(bool on) const;
    LUMO_API core::io::Result<bool> passcred() const;
    // set_nonblocking(): `ioctl` FIONBIO with the flag.
    core::io::Result<void> set_nonblocking(bool nonblocking) const { return fd_.set_nonblocking(nonblocking); }
    // take_error(): SO_ERROR: None when no error is pending, else that OS error.
    LUMO_API core::io::Result<core::option::Option<core::io::Error>> take_error() const;
    // setsockopt_int(), getsockopt_int(): an option of int size (a getter answers what the
    // kernel wrote).
    LUMO_API core::io::Result<void> setsockopt_int(i32 level, i32 name, i32 value) const;
    LUMO_API core::io::Result<i32> getsockopt_int(i32 level, i32 name) const;
    // setsockopt_raw(), getsockopt_raw(): an option of any size.
    LUMO_API core::io::Result<void> setsockopt_raw(i32 level, i32 name, const void* value, u32 len) const;
    LUMO_API core::io::Result<void> getsockopt_raw(i32 level, i32 name, void* value, u32* len) const;

    const FileDesc& as_inner() const LUMO_LIFETIMEBOUND { return fd_; }
    FileDesc into_inner() && { return static_cast<FileDesc&&>(fd_); }
    BorrowedFd as_fd() const LUMO_LIFETIMEBOUND { return fd_.as_fd(); }
    RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
    RawFd into_raw_fd() && { return static_cast<FileDesc&&>(fd_).into_raw_fd(); }

private:
    FileDesc fd_;
};

struct SocketPair {
    Socket first;
    Socket second;
};

}  // namespace unix

}  // namespace lumo::std::sys::net::connection::socket

namespace lumo::inline LUMO_ABI::core::fmt {
template <>
struct Debug<::lumo::std::net::Shutdown> {
    static Result fmt(::lumo::std::net::Shutdown s, Formatter& f) {
        switch (s) {
            case ::lumo::std::net::Shutdown::Read: return f.write_str(Str("Read"));
            case ::lumo::std::net::Shutdown::Write: return f.write_str(Str("Write"));
            default: return f.write_str(Str("Both"));
        }
    }
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
