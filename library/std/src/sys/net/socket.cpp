// Socket system calls shared by every socket type, and the Internet address conversions.
#include <lumo/core/panicking.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/sys/net/socket.hpp>
#include <lumo/std/time/instant.hpp>

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace lumo::inline LUMO_ABI::std::sys::net::connection::socket {

using core::result::Err;
using core::result::Ok;

// The library's own structs are filled by copying raw bytes from the C ones, so size and field
// offsets must agree exactly. A mismatch stops the build.
static_assert(sizeof(SockaddrIn) == sizeof(sockaddr_in) && offsetof(sockaddr_in, sin_port) == 2 &&
              offsetof(sockaddr_in, sin_addr) == 4);
static_assert(sizeof(SockaddrIn6) == sizeof(sockaddr_in6) && offsetof(sockaddr_in6, sin6_flowinfo) == 4 &&
              offsetof(sockaddr_in6, sin6_addr) == 8 && offsetof(sockaddr_in6, sin6_scope_id) == 24);
static_assert(AF_INET_ == AF_INET && AF_INET6_ == AF_INET6);
// The kernel writes into SockaddrStorage as if it were sockaddr_storage, and its size is passed as
// the room available.
static_assert(sizeof(SockaddrStorage) == sizeof(sockaddr_storage));

// Bytes are copied out rather than read through a cast pointer, so storage needs no particular
// alignment. It must hold at least the two bytes of the family, which are read before len is
// looked at. A length too short for the family found is a panic, not an error.
core::io::Result<SocketAddr> socket_addr_from_c(const void* storage, usize len) {
    u16 family;
    ::std::memcpy(&family, storage, sizeof family);
    if (family == AF_INET) {
        if (len < sizeof(sockaddr_in))
            core::panicking::panic(Str("assertion failed: len >= size_of::<c::sockaddr_in>()"), LUMO_HERE);
        SockaddrIn a;
        ::std::memcpy(&a, storage, sizeof a);
        // The port is in network byte order: port 80 is stored as the bytes 0 and 80, read on
        // x86-64 as 20480 and swapped back to 80. The address octets are already in display order
        // and stay as they are.
        return Ok(SocketAddr(core::net::SocketAddrV4(
            core::net::Ipv4Addr(a.sin_addr[0], a.sin_addr[1], a.sin_addr[2], a.sin_addr[3]),
            __builtin_bswap16(a.sin_port))));
    }
    if (family == AF_INET6) {
        if (len < sizeof(sockaddr_in6))
            core::panicking::panic(Str("assertion failed: len >= size_of::<c::sockaddr_in6>()"), LUMO_HERE);
        SockaddrIn6 a;
        ::std::memcpy(&a, storage, sizeof a);
        // Only the port is swapped. The flow information and the scope id are passed on as stored.
        return Ok(SocketAddr(core::net::SocketAddrV6(core::net::Ipv6Addr::from_octets(a.sin6_addr),
                                                     __builtin_bswap16(a.sin6_port), a.sin6_flowinfo,
                                                     a.sin6_scope_id)));
    }
    // Any other family ends here, including the zero left in cleared storage that the kernel did
    // not fill.
    return Err(core::io::Error(core::io::const_error::INVALID_ARGUMENT));
}

namespace unix {

namespace {

// For calls whose only news is success or failure. It reads errno, so nothing may run between the
// system call and this check.
core::io::Result<void> check(int r) {
    if (r == -1) return Err(io::from_errno());
    return Ok();
}

// For calls that return a byte count, with the same need to come straight after the system call.
core::io::Result<usize> count(ssize_t r) {
    if (r < 0) return Err(io::from_errno());
    return Ok(static_cast<usize>(r));
}

// Any nonzero option value counts as true, not just 1.
core::io::Result<bool> as_bool(core::io::Result<i32> r) {
    if (r.is_err()) return Err(static_cast<core::io::Result<i32>&&>(r).error_unchecked());
    return Ok(r.value_unchecked() != 0);
}

}  // namespace

core::io::Result<Socket> Socket::new_(i32 family, i32 ty) {
    // The close-on-exec flag is set as the socket is created. Setting it in a second call would
    // leave a moment in which another thread could fork and exec with the descriptor open.
    int fd = ::socket(family, ty | SOCK_CLOEXEC, 0);
    if (fd == -1) return Err(io::from_errno());
    return Ok(Socket::from_raw_fd(fd, LUMO_HERE));
}

core::io::Result<Socket> Socket::new_for(const SocketAddr& addr, i32 ty) {
    return new_(addr.is_ipv4() ? AF_INET : AF_INET6, ty);
}

core::io::Result<SocketPair> Socket::new_pair(i32 family, i32 ty) {
    int fds[2];
    if (::socketpair(family, ty | SOCK_CLOEXEC, 0, fds) == -1) return Err(io::from_errno());
    // The first end is owned first, so a failing check of the second closes it.
    Socket a = Socket::from_raw_fd(fds[0], LUMO_HERE);
    Socket b = Socket::from_raw_fd(fds[1], LUMO_HERE);
    return Ok(SocketPair{static_cast<Socket&&>(a), static_cast<Socket&&>(b)});
}

// Makes one attempt and does not retry: EINTR comes back as an error, since a connect that was
// interrupted may still complete in the background.
core::io::Result<void> Socket::connect_raw(const void* addr, u32 len) const {
    return check(::connect(as_raw_fd(), static_cast<const sockaddr*>(addr), len));
}

core::io::Result<void> Socket::bind_raw(const void* addr, u32 len) const {
    return check(::bind(as_raw_fd(), static_cast<const sockaddr*>(addr), len));
}

core::io::Result<void> Socket::listen(i32 backlog) const { return check(::listen(as_raw_fd(), backlog)); }

// Starts the connection in non-blocking mode, puts the socket back to blocking, then polls for the
// outcome until the timeout has passed. On a timeout the socket is not closed here, and the
// attempt may still be under way.
core::io::Result<void> Socket::connect_timeout(const SocketAddr& addr, Duration timeout) const {
    SocketAddrCRepr repr;
    u32 len = socket_addr_to_c(addr, repr);
    LUMO_TRY(set_nonblocking(true));
    int r = ::connect(as_raw_fd(), reinterpret_cast<const sockaddr*>(&repr), len);
    // errno is read before the next call can change it.
    int err = r == -1 ? errno : 0;
    // Done before the result is examined, so every return below leaves the socket blocking. If
    // this call fails, its error is returned in place of the outcome of connect.
    LUMO_TRY(set_nonblocking(false));
    // A connection made at once succeeds whatever the timeout is, because a zero timeout is
    // refused only further down.
    if (r == 0) return Ok();
    if (err != EINPROGRESS) return Err(io::from_os_code(err));
    if (timeout.is_zero()) return Err(core::io::Error(core::io::const_error::ZERO_TIMEOUT));

    time::Instant start = time::Instant::now();
    pollfd pfd{as_raw_fd(), POLLOUT, 0};
    for (;;) {
        // Measured afresh from the start on each pass, so interrupted or shortened waits do not
        // add to the total.
        Duration elapsed = start.elapsed();
        if (elapsed >= timeout) return Err(core::io::Error(core::io::const_error::CONNECT_TIMED_OUT));
        Duration left = timeout - elapsed;
        u64 ms = 0;
        // Seconds to milliseconds, sticking at the maximum on overflow. With 1.5 s left this gives
        // 1000, and the next step adds 500.
        if (__builtin_mul_overflow(left.as_secs(), u64{1000}, &ms)) ms = UINT64_MAX;
        if (__builtin_add_overflow(ms, u64{left.subsec_nanos() / 1000000u}, &ms)) ms = UINT64_MAX;
        // With 0.4 ms left the division gives 0, which would make poll return at once and the loop
        // spin; 1 ms lets it sleep.
        if (ms == 0) ms = 1;
        // poll takes an int, so one wait is at most INT_MAX ms, about 24.8 days. A longer timeout
        // is waited out over several passes.
        int wait = ms > static_cast<u64>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
        int n = ::poll(&pfd, 1, wait);
        if (n == -1) {
            core::io::Error e = io::from_errno();
            if (e.is_interrupted()) continue;
            return Err(static_cast<core::io::Error&&>(e));
        }
        // Not yet a timeout: the milliseconds were rounded down, so the clock decides at the top
        // of the loop.
        if (n == 0) continue;
        // A refused connection also wakes poll, so these flags are examined before success is
        // assumed. The cause is then fetched from the socket itself.
        if ((pfd.revents & (POLLHUP | POLLERR)) != 0) {
            core::option::Option<core::io::Error> pending = LUMO_TRY(take_error());
            if (pending.is_some()) return Err(static_cast<core::option::Option<core::io::Error>&&>(pending).unwrap_unchecked());
            return Err(core::io::Error(core::io::const_error::NO_ERROR_AFTER_POLLHUP));
        }
        // Writable with neither flag set means that the connection is established.
        return Ok();
    }
}

core::io::Result<Socket> Socket::accept(void* storage, u32* len) const {
    for (;;) {
        // Copied afresh for each attempt, so a retry again offers the full room. The caller's
        // length changes only on success.
        socklen_t l = *len;
        // The accepted socket does not inherit close-on-exec from the listening one, so it is
        // asked for here.
        int fd = ::accept4(as_raw_fd(), static_cast<sockaddr*>(storage), &l, SOCK_CLOEXEC);
        if (fd != -1) {
            *len = l;
            return Ok(Socket::from_raw_fd(fd, LUMO_HERE));
        }
        core::io::Error e = io::from_errno();
        if (!e.is_interrupted()) return Err(static_cast<core::io::Error&&>(e));
    }
}

core::io::Result<Socket> Socket::duplicate() const {
    FileDesc fd = LUMO_TRY(fd_.duplicate());
    return Ok(Socket(static_cast<FileDesc&&>(fd)));
}

// Zero bytes is a success: on a stream it means the peer has finished sending, or that buf was
// empty.
core::io::Result<usize> Socket::read(core::slice::SliceMut<u8> buf) const {
    return count(::recv(as_raw_fd(), buf.data(), buf.len(), 0));
}

// The bytes stay in the receive queue, so the next read() returns them again.
core::io::Result<usize> Socket::peek(core::slice::SliceMut<u8> buf) const {
    return count(::recv(as_raw_fd(), buf.data(), buf.len(), MSG_PEEK));
}

core::io::Result<void> Socket::read_buf(core::io::BorrowedCursor cursor) const {
    ssize_t r = ::recv(as_raw_fd(), cursor.as_mut_ptr(), cursor.capacity(), 0);
    if (r < 0) return Err(io::from_errno());
    // recv wrote exactly r bytes and r is at most the capacity passed, which is what the unchecked
    // advance relies on. After an error the cursor has not moved.
    cursor.advance_unchecked(static_cast<usize>(r));
    return Ok();
}

core::io::Result<usize> Socket::write(core::slice::Slice<u8> buf) const {
    // Without MSG_NOSIGNAL a write to a closed connection would raise SIGPIPE, which ends the
    // process by default; with it the caller gets EPIPE. The count may be less than buf.len().
    return count(::send(as_raw_fd(), buf.data(), buf.len(), MSG_NOSIGNAL));
}

// On entry len holds the room in storage and on success the length of the sender's address; on
// failure it is untouched. The part of a datagram that does not fit in buf is lost, even though
// the call succeeds.
core::io::Result<usize> Socket::recv_from_raw(core::slice::SliceMut<u8> buf, bool peek, void* storage, u32* len) const {
    socklen_t l = *len;
    ssize_t r = ::recvfrom(as_raw_fd(), buf.data(), buf.len(), peek ? MSG_PEEK : 0, static_cast<sockaddr*>(storage), &l);
    if (r < 0) return Err(io::from_errno());
    *len = l;
    return Ok(static_cast<usize>(r));
}

core::io::Result<usize> Socket::send_to_raw(core::slice::Slice<u8> buf, const void* addr, u32 len) const {
    return count(::sendto(as_raw_fd(), buf.data(), buf.len(), MSG_NOSIGNAL, static_cast<const sockaddr*>(addr), len));
}

core::io::Result<void> Socket::sockname_raw(void* storage, u32* len) const {
    socklen_t l = *len;
    LUMO_TRY(check(::getsockname(as_raw_fd(), static_cast<sockaddr*>(storage), &l)));
    *len = l;
    return Ok();
}

core::io::Result<void> Socket::peername_raw(void* storage, u32* len) const {
    socklen_t l = *len;
    LUMO_TRY(check(::getpeername(as_raw_fd(), static_cast<sockaddr*>(storage), &l)));
    *len = l;
    return Ok();
}

core::io::Result<SocketAddr> Socket::socket_addr() const {
    // Cleared so that the family reads as 0, and is rejected by socket_addr_from_c(), if the
    // kernel writes no address.
    SockaddrStorage storage{};
    u32 len = sizeof storage;
    LUMO_TRY(sockname_raw(&storage, &len));
    return socket_addr_from_c(&storage, len);
}

core::io::Result<SocketAddr> Socket::peer_addr() const {
    SockaddrStorage storage{};
    u32 len = sizeof storage;
    LUMO_TRY(peername_raw(&storage, &len));
    return socket_addr_from_c(&storage, len);
}

core::io::Result<void> Socket::set_timeout(core::option::Option<Duration> dur, Timeout kind) const {
    // All zero is how the kernel spells "no timeout", so None is sent as it stands, and a zero
    // duration has to be refused or it would mean waiting forever.
    timeval tv{0, 0};
    if (dur.is_some()) {
        const Duration& d = dur.unwrap_unchecked();
        if (d.is_zero()) return Err(core::io::Error(core::io::const_error::ZERO_TIMEOUT));
        // A u64 of seconds may not fit the signed field, so it is capped instead of turning
        // negative.
        tv.tv_sec = d.as_secs() > static_cast<u64>(INT64_MAX) ? INT64_MAX : static_cast<time_t>(d.as_secs());
        tv.tv_usec = static_cast<suseconds_t>(d.subsec_micros());
        // 500 ns comes out as 0 s and 0 µs, which would switch the timeout off, so it is raised to
        // 1 µs.
        if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;
    }
    return setsockopt_raw(SOL_SOCKET, kind == Timeout::Read ? SO_RCVTIMEO : SO_SNDTIMEO, &tv, sizeof tv);
}

core::io::Result<core::option::Option<Duration>> Socket::timeout(Timeout kind) const {
    timeval tv{0, 0};
    u32 len = sizeof tv;
    LUMO_TRY(getsockopt_raw(SOL_SOCKET, kind == Timeout::Read ? SO_RCVTIMEO : SO_SNDTIMEO, &tv, &len));
    if (tv.tv_sec == 0 && tv.tv_usec == 0) return Ok(core::option::Option<Duration>(core::option::None));
    // Microseconds become nanoseconds: 500000 gives 500000000. The most there can be, 999999,
    // gives 999999000, which still fits in a u32.
    return Ok(core::option::Some(
        Duration::new_(static_cast<u64>(tv.tv_sec), static_cast<u32>(tv.tv_usec) * 1000u, core::panic::CallSite(LUMO_HERE))));
}

core::io::Result<void> Socket::shutdown(::lumo::std::net::Shutdown how) const {
    // The enum's values are passed unchanged, so they must equal SHUT_RD, SHUT_WR and SHUT_RDWR.
    return check(::shutdown(as_raw_fd(), static_cast<int>(how)));
}

core::io::Result<void> Socket::set_linger(core::option::Option<Duration> d) const {
    ::linger l{0, 0};
    if (d.is_some()) {
        u64 secs = d.unwrap_unchecked().as_secs();
        l.l_onoff = 1;
        // Only whole seconds count: 2.9 s becomes 2. Anything under one second becomes 0 with
        // lingering still on, and closing a TCP socket then drops unsent data and resets the
        // connection.
        l.l_linger = secs > static_cast<u64>(INT_MAX) ? INT_MAX : static_cast<int>(secs);
    }
    return setsockopt_raw(SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

core::io::Result<core::option::Option<Duration>> Socket::linger() const {
    ::linger l{0, 0};
    u32 len = sizeof l;
    LUMO_TRY(getsockopt_raw(SOL_SOCKET, SO_LINGER, &l, &len));
    if (l.l_onoff == 0) return Ok(core::option::Option<Duration>(core::option::None));
    // The step through u32 keeps a negative int from being sign-extended into a huge 64-bit
    // number.
    return Ok(core::option::Some(Duration::from_secs(static_cast<u64>(static_cast<u32>(l.l_linger)))));
}

core::io::Result<void> Socket::set_nodelay(bool on) const { return setsockopt_int(IPPROTO_TCP, TCP_NODELAY, on); }
core::io::Result<bool> Socket::nodelay() const { return as_bool(getsockopt_int(IPPROTO_TCP, TCP_NODELAY)); }
// Not a lasting setting: the kernel may leave quick-ack mode again by itself, so a caller who
// depends on it has to set it repeatedly.
core::io::Result<void> Socket::set_quickack(bool on) const { return setsockopt_int(IPPROTO_TCP, TCP_QUICKACK, on); }
core::io::Result<bool> Socket::quickack() const { return as_bool(getsockopt_int(IPPROTO_TCP, TCP_QUICKACK)); }
core::io::Result<void> Socket::set_keepalive(bool on) const { return setsockopt_int(SOL_SOCKET, SO_KEEPALIVE, on); }
core::io::Result<bool> Socket::keepalive() const { return as_bool(getsockopt_int(SOL_SOCKET, SO_KEEPALIVE)); }

core::io::Result<void> Socket::set_deferaccept(Duration accept) const {
    u64 secs = accept.as_secs();
    // The fraction is dropped, so 1.9 s becomes 1 and anything under one second becomes 0, which
    // turns the option off.
    return setsockopt_int(IPPROTO_TCP, TCP_DEFER_ACCEPT, secs > static_cast<u64>(INT_MAX) ? INT_MAX : static_cast<int>(secs));
}

core::io::Result<Duration> Socket::deferaccept() const {
    i32 secs = LUMO_TRY(getsockopt_int(IPPROTO_TCP, TCP_DEFER_ACCEPT));
    return Ok(Duration::from_secs(static_cast<u64>(static_cast<u32>(secs))));
}

// No range check is made here; the value goes through as an int and the kernel judges it.
core::io::Result<void> Socket::set_ttl(u32 ttl) const { return setsockopt_int(IPPROTO_IP, IP_TTL, static_cast<i32>(ttl)); }
core::io::Result<u32> Socket::ttl() const {
    i32 v = LUMO_TRY(getsockopt_int(IPPROTO_IP, IP_TTL));
    return Ok(static_cast<u32>(v));
}

// The mark is a bit pattern, so one with the top bit set passes as a negative int with its bits
// unchanged.
core::io::Result<void> Socket::set_mark(u32 mark) const { return setsockopt_int(SOL_SOCKET, SO_MARK, static_cast<i32>(mark)); }
core::io::Result<void> Socket::set_passcred(bool on) const { return setsockopt_int(SOL_SOCKET, SO_PASSCRED, on); }
core::io::Result<bool> Socket::passcred() const { return as_bool(getsockopt_int(SOL_SOCKET, SO_PASSCRED)); }

// Two layers: the outer error says that the query failed, the inner one is the error pending on
// the socket. Reading SO_ERROR also clears it, so a second call normally finds None.
core::io::Result<core::option::Option<core::io::Error>> Socket::take_error() const {
    i32 code = LUMO_TRY(getsockopt_int(SOL_SOCKET, SO_ERROR));
    if (code == 0) return Ok(core::option::Option<core::io::Error>(core::option::None));
    return Ok(core::option::Some(io::from_os_code(code)));
}

core::io::Result<void> Socket::setsockopt_int(i32 level, i32 name, i32 value) const {
    int v = value;
    return setsockopt_raw(level, name, &v, sizeof v);
}

// For options the kernel stores as an int. The value starts at zero, so bytes the kernel does not
// write read as zero.
core::io::Result<i32> Socket::getsockopt_int(i32 level, i32 name) const {
    int v = 0;
    u32 len = sizeof v;
    LUMO_TRY(getsockopt_raw(level, name, &v, &len));
    return Ok(static_cast<i32>(v));
}

core::io::Result<void> Socket::setsockopt_raw(i32 level, i32 name, const void* value, u32 len) const {
    return check(::setsockopt(as_raw_fd(), level, name, value, len));
}

// On entry len is the size of value, on success the size the kernel filled in. It is left alone on
// failure.
core::io::Result<void> Socket::getsockopt_raw(i32 level, i32 name, void* value, u32* len) const {
    socklen_t l = *len;
    LUMO_TRY(check(::getsockopt(as_raw_fd(), level, name, value, &l)));
    *len = l;
    return Ok();
}

}  // namespace unix

}  // namespace lumo::std::sys::net::connection::socket
