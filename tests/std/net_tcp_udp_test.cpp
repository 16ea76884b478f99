// TCP and UDP sockets on loopback, checked against the kernel: address conversions, echo
// servers under many clients, connect with a time-out, time-outs and options read back, the
// errors of a closed peer, datagrams and the debug forms. Servers run on threads.
#include <lumo/alloc/fmt/format.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/net/tcp.hpp>
#include <lumo/std/net/udp.hpp>
#include <lumo/std/sys/net/socket.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"

using lumo::u16;
using lumo::u32;
using lumo::u8;
using lumo::usize;
using lumo::core::io::ErrorKind;
using lumo::core::net::IpAddr;
using lumo::core::net::Ipv4Addr;
using lumo::core::net::Ipv6Addr;
using lumo::core::net::SocketAddr;
using lumo::core::net::SocketAddrV4;
using lumo::core::net::SocketAddrV6;
using lumo::core::slice::Slice;
using lumo::core::slice::SliceMut;
using lumo::core::time::Duration;
using lumo::std::net::Shutdown;
using lumo::std::net::TcpListener;
using lumo::std::net::TcpStream;
using lumo::std::net::UdpSocket;
namespace sock = lumo::std::sys::net::connection::socket;
namespace option = lumo::core::option;

namespace {

template <lumo::core::fmt::FixedString S, class... A>
std::string fmt(const A&... a) {
    lumo_test::StringSink s;
    (void)lumo::core::fmt::write<S>(s, a...);
    return s.text;
}

// Views the bytes of s without copying them, so s must outlive the slice. A temporary made from a
// literal, as in bytes("ping"), lives to the end of the full expression, which covers the call it
// is passed to.
Slice<u8> bytes(const std::string& s) { return Slice<u8>(reinterpret_cast<const u8*>(s.data()), s.size()); }
SliceMut<u8> buf_of(std::vector<u8>& v) { return SliceMut<u8>(v.data(), v.size()); }

// Takes the value out of a result that has to be a success. On an error it records a failure with
// the text and aborts the process, as there is no T to return; helper threads and child processes
// use it in the same way.
template <class T>
T ok(lumo::core::io::Result<T>&& r, const char* what = "") {
    if (r.is_err()) {
        ADD_FAILURE() << what << ": " << fmt<"{}">(r.error_unchecked());
        std::abort();
    }
    return static_cast<lumo::core::io::Result<T>&&>(r).value_unchecked();
}
void ok(lumo::core::io::Result<void>&& r, const char* what = "") {
    if (r.is_err()) {
        ADD_FAILURE() << what << ": " << fmt<"{}">(r.error_unchecked());
        std::abort();
    }
}
// The mirror image of ok(): success is what aborts, and the error is handed out for inspection.
template <class T>
lumo::core::io::Error err(lumo::core::io::Result<T>&& r) {
    if (r.is_ok()) {
        ADD_FAILURE() << "expected an error";
        std::abort();
    }
    return static_cast<lumo::core::io::Result<T>&&>(r).error_unchecked();
}

// Port 0 lets the kernel choose a free port, so tests read the real one back with local_addr().
const SocketAddr V4_ANY(SocketAddrV4(Ipv4Addr::LOCALHOST, 0));
const SocketAddr V6_ANY(SocketAddrV6(Ipv6Addr::LOCALHOST, 0));

// A loopback listener of the family, or nothing when the machine has no such loopback.
std::optional<TcpListener> listener_on(const SocketAddr& a) {
    auto r = TcpListener::bind(a);
    if (r.is_err()) return std::nullopt;
    return static_cast<decltype(r)&&>(r).value_unchecked();
}

// A port on which nothing listens (a listener's, after it closed).
SocketAddr refused_addr() {
    // The address is read while the listener is alive; it closes on return, and a connect to that
    // port is then refused.
    TcpListener l = ok(TcpListener::bind(V4_ANY));
    return ok(l.local_addr());
}

// A stream may accept fewer bytes than offered, so the loop offers the rest again from done. It
// stops with false at the first error; empty data returns true without a call.
bool write_all(const TcpStream& s, const std::string& data) {
    usize done = 0;
    while (done < data.size()) {
        auto r = s.write(Slice<u8>(reinterpret_cast<const u8*>(data.data()) + done, data.size() - done));
        if (r.is_err()) return false;
        done += r.value_unchecked();
    }
    return true;
}

// Collects up to n bytes over as many reads as needed. The end of the stream or an error cuts it
// short, so callers detect loss by comparing the result.
std::string read_n(const TcpStream& s, usize n) {
    std::string out;
    std::vector<u8> buf(4096);
    while (out.size() < n) {
        // Asking for no more than is still missing leaves later bytes in the socket: with
        // "head-tail" sent and n = 5, "tail" remains for the next reader.
        usize want = std::min(buf.size(), n - out.size());
        auto r = s.read(SliceMut<u8>(buf.data(), want));
        if (r.is_err() || r.value_unchecked() == 0) break;
        out.append(reinterpret_cast<const char*>(buf.data()), r.value_unchecked());
    }
    return out;
}

}  // namespace

TEST(NetAddrConversion, MatchesTheKernelLayouts) {
    sock::SocketAddrCRepr repr;
    SocketAddr v4(SocketAddrV4(Ipv4Addr(192, 0, 2, 1), 8080));
    // The return value is the length to hand to the kernel with repr, which differs by family.
    ASSERT_EQ(sock::socket_addr_to_c(v4, repr), sizeof(sockaddr_in));
    sockaddr_in in;
    std::memcpy(&in, &repr, sizeof in);
    EXPECT_EQ(in.sin_family, AF_INET);
    EXPECT_EQ(ntohs(in.sin_port), 8080);
    EXPECT_EQ(ntohl(in.sin_addr.s_addr), 0xC0000201u);
    const u8 zero[8] = {};
    EXPECT_EQ(std::memcmp(in.sin_zero, zero, 8), 0);

    SocketAddr v6(SocketAddrV6(Ipv6Addr(0xfe80, 0, 0, 0, 0, 0, 0, 1), 443, 0x12345, 7));
    ASSERT_EQ(sock::socket_addr_to_c(v6, repr), sizeof(sockaddr_in6));
    sockaddr_in6 in6;
    std::memcpy(&in6, &repr, sizeof in6);
    EXPECT_EQ(in6.sin6_family, AF_INET6);
    EXPECT_EQ(ntohs(in6.sin6_port), 443);
    // Unlike the port, the flow field and the scope id are stored as given, with no byte swap.
    EXPECT_EQ(in6.sin6_flowinfo, 0x12345u);
    EXPECT_EQ(in6.sin6_scope_id, 7u);
    char text[INET6_ADDRSTRLEN];
    EXPECT_STREQ(inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text), "fe80::1");

    // And back, through the storage the kernel fills.
    EXPECT_EQ(ok(sock::socket_addr_from_c(&in, sizeof in)), v4);
    EXPECT_EQ(ok(sock::socket_addr_from_c(&in6, sizeof in6)), v6);
}

TEST(NetAddrConversion, ShortAddressesPanicAndOtherFamiliesFail) {
    // The family field selects which size is checked, so it is set even though the address is
    // otherwise empty. One byte less than the full structure is enough to panic.
    EXPECT_EQ(lumo_test::panic_message([] {
                  sockaddr_in in{};
                  in.sin_family = AF_INET;
                  (void)sock::socket_addr_from_c(&in, sizeof in - 1);
              }),
              "assertion failed: len >= size_of::<c::sockaddr_in>()");
    EXPECT_EQ(lumo_test::panic_message([] {
                  sockaddr_in6 in6{};
                  in6.sin6_family = AF_INET6;
                  (void)sock::socket_addr_from_c(&in6, sizeof(sockaddr_in6) - 1);
              }),
              "assertion failed: len >= size_of::<c::sockaddr_in6>()");
    // The full storage size is passed, so the length is no issue here: the family alone makes this
    // an ordinary error and not a panic.
    sockaddr_storage un{};
    un.ss_family = AF_UNIX;
    lumo::core::io::Error e = err(sock::socket_addr_from_c(&un, sizeof un));
    EXPECT_EQ(e.kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(fmt<"{}">(e), "invalid argument");
}

// Echo servers on both loopbacks: every client's bytes come back whole and in order while
// many clients talk at once.
TEST(TcpStream, EchoServerServesManyClientsWithoutLoss) {
    // The IPv4 loopback has to exist, while a missing IPv6 one just skips that round.
    for (const SocketAddr& any : {V4_ANY, V6_ANY}) {
        std::optional<TcpListener> listener = listener_on(any);
        if (!listener) {
            ASSERT_TRUE(any.is_ipv6()) << "no IPv4 loopback";
            continue;  // no IPv6 loopback here
        }
        SocketAddr addr = ok(listener->local_addr());
        constexpr int CLIENTS = 12;
        constexpr usize BYTES = 96 * 1024;
        // Accepts one connection per client, then joins their threads. It uses listener by
        // reference, so it must be joined before the round ends.
        std::thread server([&] {
            std::vector<std::thread> conns;
            for (int i = 0; i < CLIENTS; ++i) {
                auto a = listener->accept();
                if (a.is_err()) break;
                TcpStream s = static_cast<lumo::std::net::Accepted&&>(a.value_unchecked()).stream;
                // The stream moves into its thread, which closes it on exit; the client then sees
                // the end of the echo.
                conns.emplace_back([s = std::move(s)]() mutable {
                    // 7000 does not divide the 98304 bytes of a client (14 full pieces and 304
                    // over), so the echo is cut at other places than the client's 4096-byte reads.
                    std::vector<u8> buf(7000);
                    for (;;) {
                        auto n = s.read(buf_of(buf));
                        if (n.is_err() || n.value_unchecked() == 0) break;
                        if (!write_all(s, std::string(reinterpret_cast<const char*>(buf.data()), n.value_unchecked())))
                            break;
                    }
                });
            }
            for (auto& t : conns) t.join();
        });
        std::vector<std::thread> clients;
        std::atomic<int> good{0};
        for (int c = 0; c < CLIENTS; ++c) {
            clients.emplace_back([&, c] {
                TcpStream s = ok(TcpStream::connect(addr));
                std::string data(BYTES, '\0');
                // Each client sends its own sequence: client 0 starts 0, 31, 62 and client 1
                // starts 7, 38, 69. Bytes that ended up on the wrong connection would break the
                // comparison.
                for (usize i = 0; i < BYTES; ++i) data[i] = static_cast<char>((i * 31 + static_cast<usize>(c) * 7) & 0xFF);
                // Write from a clone while this thread reads: the echo cannot back up.
                TcpStream w = ok(s.try_clone());
                std::thread writer([&] {
                    write_all(w, data);
                    // shutdown() ends the sending direction of the connection although s still
                    // holds a descriptor for it. Without it the server would go on waiting for
                    // data and read_n() would never see the end.
                    ok(w.shutdown(Shutdown::Write));
                });
                // One byte more than was sent: the read runs to the end of the stream, and a
                // surplus byte would show as a mismatch.
                std::string back = read_n(s, BYTES + 1);
                writer.join();
                if (back == data) ++good;
            });
        }
        for (auto& t : clients) t.join();
        server.join();
        EXPECT_EQ(good.load(), CLIENTS) << fmt<"{}">(addr);
    }
}

TEST(TcpStream, AddressesAndDebugForms) {
    TcpListener l = ok(TcpListener::bind(V4_ANY));
    SocketAddr addr = ok(l.local_addr());
    TcpStream c = ok(TcpStream::connect(addr));
    lumo::std::net::Accepted a = ok(l.accept());
    EXPECT_EQ(ok(c.peer_addr()), addr);
    EXPECT_EQ(ok(a.stream.local_addr()), addr);
    EXPECT_EQ(ok(a.stream.peer_addr()), ok(c.local_addr()));
    EXPECT_EQ(a.addr, ok(c.local_addr()));

    EXPECT_EQ(fmt<"{:?}">(c), "TcpStream { addr: " + fmt<"{}">(ok(c.local_addr())) + ", peer: " + fmt<"{}">(addr) +
                                  ", fd: " + std::to_string(c.as_raw_fd()) + " }");
    EXPECT_EQ(fmt<"{:?}">(l), "TcpListener { addr: " + fmt<"{}">(addr) + ", fd: " + std::to_string(l.as_raw_fd()) + " }");
    // Not connected: the peer cannot be read, so it is left out.
    TcpStream lone(ok(sock::unix::Socket::new_(AF_INET, SOCK_STREAM)));
    EXPECT_EQ(fmt<"{:?}">(lone), "TcpStream { addr: 0.0.0.0:0, fd: " + std::to_string(lone.as_raw_fd()) + " }");
    EXPECT_EQ(err(lone.peer_addr()).os_code(), option::Some(ENOTCONN));
}

TEST(TcpStream, ConnectTriesEachAddressInTurn) {
    TcpListener l = ok(TcpListener::bind(V4_ANY));
    SocketAddr good = ok(l.local_addr());
    SocketAddr bad = refused_addr();
    const SocketAddr both[] = {bad, good};
    // No accept() is needed in this test: the kernel completes the handshake and queues the
    // connection on the listener.
    TcpStream s = ok(TcpStream::connect(Slice<SocketAddr>(both, 2)));
    EXPECT_EQ(ok(s.peer_addr()), good);
    // All refused: the last error; none at all: a fixed error.
    const SocketAddr only_bad[] = {bad};
    EXPECT_EQ(err(TcpStream::connect(Slice<SocketAddr>(only_bad, 1))).kind(), ErrorKind::ConnectionRefused);
    lumo::core::io::Error none = err(TcpStream::connect(Slice<SocketAddr>()));
    EXPECT_EQ(none.kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(fmt<"{}">(none), "could not resolve to any addresses");
    // Host and port through the literal forms.
    TcpStream by_text = ok(TcpStream::connect(lumo::Str("127.0.0.1"), good.port()));
    EXPECT_EQ(ok(by_text.peer_addr()), good);
    TcpStream by_ip = ok(TcpStream::connect(IpAddr(Ipv4Addr::LOCALHOST), good.port()));
    EXPECT_EQ(ok(by_ip.peer_addr()), good);
}

TEST(TcpStream, ConnectTimeoutEdgeCases) {
    TcpListener l = ok(TcpListener::bind(V4_ANY));
    SocketAddr addr = ok(l.local_addr());
    // A connection that completes within the time: the stream, back in blocking mode.
    TcpStream s = ok(TcpStream::connect_timeout(addr, Duration::from_secs(5)));
    EXPECT_EQ(ok(s.peer_addr()), addr);
    // The time-out works through a non-blocking connect; a descriptor left in that mode would make
    // later reads return early with WouldBlock.
    EXPECT_EQ(fcntl(s.as_raw_fd(), F_GETFL) & O_NONBLOCK, 0);
    // A refused port: the pending socket error, not "no error set after POLLHUP".
    lumo::core::io::Error refused = err(TcpStream::connect_timeout(refused_addr(), Duration::from_secs(5)));
    EXPECT_EQ(refused.os_code(), option::Some(ECONNREFUSED)) << fmt<"{:?}">(refused);
    // A zero duration is checked only once the connection did not complete at once (on
    // loopback a non-blocking connect reports EINPROGRESS).
    int before = dup(0);
    close(before);
    auto zero = TcpStream::connect_timeout(addr, Duration::ZERO);
    // A connect that completes at once never looks at the duration, so success is accepted as
    // well.
    if (zero.is_err()) {
        EXPECT_EQ(fmt<"{}">(zero.error_unchecked()), "cannot set a 0 duration timeout");
        EXPECT_EQ(zero.error_unchecked().kind(), ErrorKind::InvalidInput);
        // The socket it made is closed again.
        int next = dup(0);
        // Had the failed call kept its socket, that would occupy the number and dup() would return
        // a higher one.
        EXPECT_EQ(next, before);
        close(next);
    }
}

TEST(TcpStream, TimeoutsRoundTripAndExpire) {
    TcpListener l = ok(TcpListener::bind(V4_ANY));
    TcpStream s = ok(TcpStream::connect(ok(l.local_addr())));
    // Keeps the other end open, so the read at the end waits for data instead of finding the
    // stream closed.
    lumo::std::net::Accepted peer = ok(l.accept());

    EXPECT_TRUE(ok(s.read_timeout()).is_none());
    // One nanosecond asks for one microsecond (tests/programs/net_calls shows the timeval); the
    // kernel keeps time-outs in scheduler ticks and reports one tick back.
    ok(s.set_read_timeout(Duration::from_nanos(1)));
    option::Option<Duration> tiny = ok(s.read_timeout());
    ASSERT_TRUE(tiny.is_some());
    // The value must not become zero, because a zero timeval means no time-out at all to the
    // kernel; 10 ms is one tick at 100 ticks a second.
    EXPECT_GT(tiny.unwrap_unchecked(), Duration::ZERO);
    EXPECT_LE(tiny.unwrap_unchecked(), Duration::from_millis(10));
    // The kernel takes whole microseconds: 500000999 ns become 500000 us and the last 999 ns are
    // dropped.
    ok(s.set_write_timeout(Duration::new_(2, 500'000'999)));
    EXPECT_EQ(ok(s.write_timeout()), option::Some(Duration::new_(2, 500'000'000)));
    ok(s.set_read_timeout(option::None));
    EXPECT_TRUE(ok(s.read_timeout()).is_none());
    // Refused up front, since passing zero on would switch the time-out off.
    lumo::core::io::Error zero = err(s.set_read_timeout(Duration::ZERO));
    EXPECT_EQ(fmt<"{}">(zero), "cannot set a 0 duration timeout");
    EXPECT_TRUE(ok(s.read_timeout()).is_none());  // untouched

    // A read with nothing to read gives up after the time-out.
    ok(s.set_read_timeout(Duration::from_millis(30)));
    std::vector<u8> buf(16);
    // Expiry arrives as EAGAIN, which maps to WouldBlock and not to a time-out kind.
    EXPECT_EQ(err(s.read(buf_of(buf))).kind(), ErrorKind::WouldBlock);
}

TEST(TcpStream, OptionsReadBack) {
    TcpListener l = ok(TcpListener::bind(V4_ANY));
    TcpStream s = ok(TcpStream::connect(ok(l.local_addr())));

    ok(s.set_linger(Duration::from_millis(1500)));
    EXPECT_EQ(ok(s.linger()), option::Some(Duration::from_secs(1)));
    ok(s.set_linger(option::None));
    EXPECT_TRUE(ok(s.linger()).is_none());

    for (bool on : {true, false}) {
        ok(s.set_nodelay(on));
        EXPECT_EQ(ok(s.nodelay()), on);
        ok(s.set_keepalive(on));
        EXPECT_EQ(ok(s.keepalive()), on);
    }
    ok(s.set_quickack(true));
    EXPECT_TRUE(ok(s.quickack()));
    ok(s.set_ttl(17));
    EXPECT_EQ(ok(s.ttl()), 17u);
    ok(s.set_deferaccept(Duration::from_millis(1900)));  // whole seconds only
    EXPECT_EQ(ok(s.deferaccept()), Duration::from_secs(1));
    EXPECT_TRUE(ok(s.take_error()).is_none());

    // IPV6_V6ONLY is set before bind (the kernel refuses it on a bound socket).
    auto v6 = sock::unix::Socket::new_(AF_INET6, SOCK_STREAM);
    if (v6.is_ok()) {
        TcpListener unbound(static_cast<decltype(v6)&&>(v6).value_unchecked());
        for (bool on : {true, false}) {
            ok(unbound.set_only_v6(on));
            EXPECT_EQ(ok(unbound.only_v6()), on);
        }
    }
    ok(l.set_ttl(9));
    EXPECT_EQ(ok(l.ttl()), 9u);
}

TEST(TcpStream, ShutdownPeekCloneAndNonblocking) {
    TcpListener l = ok(TcpListener::bind(V4_ANY));
    TcpStream c = ok(TcpStream::connect(ok(l.local_addr())));
    TcpStream srv = ok(l.accept()).stream;

    ASSERT_TRUE(write_all(c, "hello"));
    std::vector<u8> buf(5);
    // peek() leaves the bytes to be read.
    usize n = 0;
    while (n < 5) n = ok(srv.peek(buf_of(buf)));
    EXPECT_EQ(std::string(buf.begin(), buf.end()), "hello");
    EXPECT_EQ(read_n(srv, 5), "hello");

    TcpStream clone = ok(c.try_clone());
    // Descriptors 0 to 2 belong to the standard streams; the clone must not take one of them even
    // if it is free.
    EXPECT_GE(clone.as_raw_fd(), 3);
    // The close-on-exec flag belongs to the descriptor and not the connection, so a plain dup()
    // would lose it.
    EXPECT_NE(fcntl(clone.as_raw_fd(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(fcntl(c.as_raw_fd(), F_GETFD) & FD_CLOEXEC, 0);

    ok(srv.set_nonblocking(true));
    EXPECT_EQ(err(srv.read(buf_of(buf))).kind(), ErrorKind::WouldBlock);
    // Blocking again, so that the last read waits for the shutdown to arrive rather than fail with
    // WouldBlock.
    ok(srv.set_nonblocking(false));

    ok(clone.shutdown(Shutdown::Write));  // the connection's write half, for both descriptors
    EXPECT_EQ(ok(srv.read(buf_of(buf))), 0u);
}

// A write after the peer has gone is EPIPE, and the process gets no SIGPIPE (the child keeps
// the default SIGPIPE action, which would kill it).
TEST(TcpStream, WriteToClosedPeerIsEpipeWithoutSigpipe) {
    lumo_test::ChildResult r = lumo_test::run_child([] {
        // An ignored SIGPIPE is inherited across fork() and exec, so the default is set
        // explicitly; otherwise the test could pass without the write suppressing the signal.
        signal(SIGPIPE, SIG_DFL);
        TcpListener l = ok(TcpListener::bind(V4_ANY));
        TcpStream c = ok(TcpStream::connect(ok(l.local_addr())));
        { TcpStream gone = ok(l.accept()).stream; }
        std::string chunk(1024, 'x');
        // The first writes may succeed, because the kernel accepts data before the peer's reset
        // comes back. The loop tries until an error settles the matter; exit code 3 stands for an
        // unexpected error, 4 for none that decides it.
        for (int i = 0; i < 1000; ++i) {
            auto w = c.write(bytes(chunk));
            if (w.is_ok()) continue;
            // Stays empty for an error without a system code; an empty optional equals neither
            // constant, so such an error exits with 3.
            std::optional<int> code;
            if (w.error_unchecked().os_code().is_some()) code = w.error_unchecked().os_code().unwrap_unchecked();
            if (code == ECONNRESET) continue;  // the peer's reset may come first
            _exit(code == EPIPE ? 0 : 3);
        }
        _exit(4);
    });
    EXPECT_TRUE(r.exited()) << "signal " << (r.signaled() ? r.signal() : 0);
    EXPECT_EQ(r.exit_code(), 0);
}

TEST(TcpListener, IncomingYieldsEveryConnection) {
    TcpListener l = ok(TcpListener::bind(V4_ANY));
    SocketAddr addr = ok(l.local_addr());
    std::vector<TcpStream> clients;
    for (int i = 0; i < 3; ++i) clients.push_back(ok(TcpStream::connect(addr)));
    int seen = 0;
    for (auto s : l.incoming()) {
        TcpStream t = ok(static_cast<decltype(s)&&>(s));
        EXPECT_EQ(ok(t.local_addr()), addr);
        // A fourth step would wait for a connection that nobody makes.
        if (++seen == 3) break;
    }
    EXPECT_EQ(seen, 3);
    // A second bind to the same port fails; SO_REUSEADDR does not let two listeners share it.
    EXPECT_EQ(err(TcpListener::bind(addr)).kind(), ErrorKind::AddrInUse);
}

TEST(UdpSocket, SendRecvPeekAndConnect) {
    UdpSocket a = ok(UdpSocket::bind(V4_ANY));
    UdpSocket b = ok(UdpSocket::bind(V4_ANY));
    SocketAddr aa = ok(a.local_addr()), ba = ok(b.local_addr());

    EXPECT_EQ(ok(a.send_to(bytes("ping"), ba)), 4u);
    std::vector<u8> buf(16);
    // peek_from() leaves the datagram queued, so recv_from() below returns the same bytes and
    // sender.
    lumo::std::net::RecvFrom peeked = ok(b.peek_from(buf_of(buf)));
    EXPECT_EQ(peeked.n, 4u);
    EXPECT_EQ(peeked.addr, aa);
    lumo::std::net::RecvFrom got = ok(b.recv_from(buf_of(buf)));
    EXPECT_EQ(got.n, 4u);
    EXPECT_EQ(got.addr, aa);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 4), "ping");

    // A datagram longer than the buffer is cut, and the rest is gone.
    ok(a.send_to(bytes("0123456789"), ba));
    // Four of the ten bytes fit. UDP keeps datagram borders, so "456789" is not delivered later
    // and the next receive starts with "pong".
    std::vector<u8> small(4);
    EXPECT_EQ(ok(b.recv_from(buf_of(small))).n, 4u);

    // Connected: send() and recv() use the default peer.
    ok(a.connect(ba));
    ok(b.connect(aa));
    EXPECT_EQ(ok(a.peer_addr()), ba);
    EXPECT_EQ(ok(a.send(bytes("pong"))), 4u);
    EXPECT_EQ(ok(b.peek(buf_of(buf))), 4u);
    EXPECT_EQ(ok(b.recv(buf_of(buf))), 4u);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 4), "pong");

    ok(b.set_read_timeout(Duration::from_millis(20)));
    // Nothing is left in the queue, neither from the peek nor from the cut datagram, so the
    // receive runs into its time-out.
    EXPECT_EQ(err(b.recv(buf_of(buf))).kind(), ErrorKind::WouldBlock);

    // Unconnected: no peer.
    UdpSocket c = ok(UdpSocket::bind(V4_ANY));
    EXPECT_EQ(err(c.peer_addr()).os_code(), option::Some(ENOTCONN));
    EXPECT_EQ(fmt<"{:?}">(c), "UdpSocket { addr: " + fmt<"{}">(ok(c.local_addr())) + ", fd: " + std::to_string(c.as_raw_fd()) + " }");
}

TEST(UdpSocket, OverIpv6Loopback) {
    auto r = UdpSocket::bind(V6_ANY);
    // Only the first bind may fail; after it succeeded, the IPv6 loopback exists and further
    // errors are real.
    if (r.is_err()) GTEST_SKIP() << "no IPv6 loopback";
    UdpSocket a = static_cast<decltype(r)&&>(r).value_unchecked();
    UdpSocket b = ok(UdpSocket::bind(V6_ANY));
    ok(a.send_to(bytes("six"), ok(b.local_addr())));
    std::vector<u8> buf(8);
    lumo::std::net::RecvFrom got = ok(b.recv_from(buf_of(buf)));
    EXPECT_EQ(got.n, 3u);
    EXPECT_EQ(got.addr, ok(a.local_addr()));
    EXPECT_TRUE(got.addr.is_ipv6());
}

TEST(UdpSocket, OptionsAndMulticastTtlLimit) {
    UdpSocket s = ok(UdpSocket::bind(V4_ANY));
    for (bool on : {true, false}) {
        ok(s.set_broadcast(on));
        EXPECT_EQ(ok(s.broadcast()), on);
        ok(s.set_multicast_loop_v4(on));
        EXPECT_EQ(ok(s.multicast_loop_v4()), on);
    }
    ok(s.set_multicast_ttl_v4(255));
    EXPECT_EQ(ok(s.multicast_ttl_v4()), 255u);
    ok(s.set_ttl(33));
    EXPECT_EQ(ok(s.ttl()), 33u);
    EXPECT_TRUE(ok(s.take_error()).is_none());
    ok(s.join_multicast_v4(Ipv4Addr(239, 1, 2, 3), Ipv4Addr::LOCALHOST));
    ok(s.leave_multicast_v4(Ipv4Addr(239, 1, 2, 3), Ipv4Addr::LOCALHOST));

    // 256 is refused before any system call: on a descriptor that is no socket, 255 reaches
    // the kernel (ENOTSOCK) and 256 does not.
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    close(fds[1]);
    // Hands the read end of the pipe to a UdpSocket, which is why the test closes just the other
    // end itself.
    UdpSocket not_socket = UdpSocket::from_raw_fd(fds[0]);
    EXPECT_EQ(err(not_socket.set_multicast_ttl_v4(255)).os_code(), option::Some(ENOTSOCK));
    lumo::core::io::Error big = err(not_socket.set_multicast_ttl_v4(256));
    // is_simple() and the kind show an error made in the library: had 256 reached the kernel, the
    // answer would again be ENOTSOCK.
    EXPECT_TRUE(big.is_simple());
    EXPECT_EQ(big.kind(), ErrorKind::InvalidInput);
}

TEST(TcpStream, VectoredAndUninitialisedTransfers) {
    TcpListener l = ok(TcpListener::bind(V4_ANY));
    TcpStream c = ok(TcpStream::connect(ok(l.local_addr())));
    TcpStream srv = ok(l.accept()).stream;

    const std::string a = "head-", b = "tail";
    // The slices point into a and b, which have to stay alive until the write is done.
    lumo::core::io::IoSlice out[2] = {bytes(a), bytes(b)};
    EXPECT_TRUE(c.is_write_vectored());
    EXPECT_EQ(ok(c.write_vectored(Slice<lumo::core::io::IoSlice>(out, 2))), 9u);
    std::string got = read_n(srv, 5);
    // The rest through an uninitialised buffer: the filled part grows by what recv gave.
    u8 raw[16];
    lumo::core::io::BorrowedBuf bb = lumo::core::io::BorrowedBuf::uninit(raw, sizeof raw);
    while (bb.len() < 4) ok(srv.read_buf(bb.unfilled()));
    // len() counts just the bytes that were received; the rest of raw was never initialised and
    // must not be read.
    got.append(reinterpret_cast<const char*>(bb.filled().data()), bb.len());
    EXPECT_EQ(got, "head-tail");

    // Back through scattered buffers.
    ASSERT_TRUE(write_all(srv, "abcdef"));
    u8 x[2], y[8];
    lumo::core::io::IoSliceMut in[2] = {SliceMut<u8>(x, 2), SliceMut<u8>(y, 8)};
    usize n = 0;
    while (n < 6) {
        // Peeks until all six bytes have arrived, so the single vectored read gets them together.
        // y serves as scratch space here and is overwritten by that read.
        usize r = ok(c.peek(SliceMut<u8>(y, 8)));
        if (r >= 6) n = ok(c.read_vectored(Slice<lumo::core::io::IoSliceMut>(in, 2)));
    }
    EXPECT_EQ(n, 6u);
    // The first buffer is filled before the second: x takes "ab" and y takes "cdef", leaving its
    // last four bytes out of the comparison.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(x), 2) + std::string(reinterpret_cast<const char*>(y), 4), "abcdef");

    // Through the reader and writer capabilities as a program holds them.
    lumo::core::io::Write& w = c;
    ok(w.write_all(bytes("via Write")));
    lumo::alloc::io::Read& r = srv;
    u8 nine[9];
    // TCP may deliver the nine bytes in parts; read_exact() goes on until the buffer is full.
    ok(r.read_exact(SliceMut<u8>(nine, 9)));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(nine), 9), "via Write");
}

TEST(TcpListener, OwnedIncomingAndClones) {
    TcpListener l = ok(TcpListener::bind(V4_ANY));
    SocketAddr addr = ok(l.local_addr());
    // Both descriptors refer to one listening socket, so a connection made to addr can be accepted
    // through either.
    TcpListener clone = ok(l.try_clone());
    EXPECT_EQ(ok(clone.local_addr()), addr);
    TcpStream c = ok(TcpStream::connect(addr));
    lumo::std::net::IntoIncoming owned = lumo::std::net::into_incoming(std::move(clone));
    auto next = owned.next();
    ASSERT_TRUE(next.is_some());
    TcpStream s = ok(static_cast<decltype(next)&&>(next).unwrap_unchecked());
    EXPECT_EQ(ok(s.peer_addr()), ok(c.local_addr()));

    UdpSocket u = ok(UdpSocket::bind(V4_ANY));
    UdpSocket uc = ok(u.try_clone());
    EXPECT_EQ(ok(uc.local_addr()), ok(u.local_addr()));
    EXPECT_EQ(fmt<"{:?}">(Shutdown::Both), "Both");
}

TEST(TcpStream, ConnectsByHostTextAndString) {
    TcpListener l = ok(TcpListener::bind(V4_ANY));
    u16 port = ok(l.local_addr()).port();
    // "localhost" may list ::1 first, where nothing listens: the next address is tried.
    lumo::alloc::string::String text = lumo::alloc::fmt::format<"localhost:{}">(port);
    TcpStream by_string = ok(TcpStream::connect(text));
    EXPECT_EQ(ok(by_string.peer_addr()), SocketAddr(SocketAddrV4(Ipv4Addr::LOCALHOST, port)));
    TcpStream by_pair = ok(TcpStream::connect(lumo::Str("localhost"), port));
    EXPECT_EQ(ok(by_pair.peer_addr()).port(), port);
    // Binding takes the same text forms; port 0 again leaves the choice to the kernel.
    UdpSocket u = ok(UdpSocket::bind(lumo::Str("127.0.0.1:0")));
    EXPECT_TRUE(ok(u.local_addr()).ip().is_ipv4());
}
