// Loopback sockets: the library's wrappers against the same loop written on the raw system
// calls. Both sides talk to the same peer (written on raw calls, on a thread of its own), so
// the rows differ only in the client's calls.
//
//  TcpEcho   one round trip per iteration: 64 bytes written, the 64 echoed bytes read back
//      (TcpStream::write / read against send / recv).
//  TcpBulk   one 64 KiB write_all per iteration into a connection whose peer reads and
//      discards (bytes per second in the counters).
//  UdpRate   one 64-byte datagram per iteration, sent to a second socket and received there
//      with its sender's address (UdpSocket::send_to_addr / recv_from against sendto /
//      recvfrom); no thread.
//
// Times are the client thread's CPU time, so waiting for the peer is not counted.
#include <lumo/std/net/tcp.hpp>
#include <lumo/std/net/udp.hpp>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using lumo::u8;
using lumo::usize;
using lumo::core::net::Ipv4Addr;
using lumo::core::net::SocketAddr;
using lumo::core::net::SocketAddrV4;
using lumo::core::slice::Slice;
using lumo::core::slice::SliceMut;
using lumo::std::net::TcpStream;
using lumo::std::net::UdpSocket;

constexpr usize ECHO_BYTES = 64;
constexpr usize BULK_BYTES = 64 * 1024;
constexpr usize DATAGRAM_BYTES = 64;

[[noreturn]] void die(const char* what) {
    perror(what);
    std::abort();
}

// A loopback listener on raw calls: its descriptor and its address.
struct RawListener {
    int fd;
    sockaddr_in addr;
};

RawListener raw_listener() {
    RawListener l;
    l.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (l.fd < 0) die("socket");
    std::memset(&l.addr, 0, sizeof l.addr);
    l.addr.sin_family = AF_INET;
    l.addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(l.fd, reinterpret_cast<sockaddr*>(&l.addr), sizeof l.addr) != 0) die("bind");
    socklen_t len = sizeof l.addr;
    getsockname(l.fd, reinterpret_cast<sockaddr*>(&l.addr), &len);
    if (listen(l.fd, 8) != 0) die("listen");
    return l;
}

SocketAddr lumo_addr(const sockaddr_in& a) {
    lumo::u32 ip = ntohl(a.sin_addr.s_addr);
    return SocketAddr(SocketAddrV4(Ipv4Addr::from_bits(ip), ntohs(a.sin_port)));
}

// The peer of one connection: echoes everything back, or reads and discards it, until EOF.
std::thread serve_one(int listen_fd, bool echo) {
    return std::thread([listen_fd, echo] {
        int c = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) die("accept4");
        int one = 1;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<char> buf(BULK_BYTES);
        for (;;) {
            ssize_t n = recv(c, buf.data(), buf.size(), 0);
            if (n <= 0) break;
            if (!echo) continue;
            ssize_t done = 0;
            while (done < n) {
                ssize_t w = send(c, buf.data() + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
                if (w <= 0) break;
                done += w;
            }
        }
        close(c);
    });
}

int raw_connect(const sockaddr_in& a) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) die("socket");
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) die("connect");
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void BM_Socket_TcpEcho_Lumo(benchmark::State& state) {
    RawListener l = raw_listener();
    std::thread peer = serve_one(l.fd, true);
    TcpStream s = TcpStream::connect_addr(lumo_addr(l.addr)).unwrap();
    (void)s.set_nodelay(true);
    u8 out[ECHO_BYTES], in[ECHO_BYTES];
    std::memset(out, 'e', sizeof out);
    for (auto _ : state) {
        if (s.write(Slice<u8>(out, sizeof out)).unwrap() != sizeof out) die("short write");
        usize got = 0;
        while (got < sizeof in) {
            usize n = s.read(SliceMut<u8>(in + got, sizeof in - got)).unwrap();
            if (n == 0) die("eof");
            got += n;
        }
        benchmark::DoNotOptimize(in);
    }
    (void)s.shutdown(lumo::std::net::Shutdown::Both);
    peer.join();
    close(l.fd);
}

void BM_Socket_TcpEcho_Raw(benchmark::State& state) {
    RawListener l = raw_listener();
    std::thread peer = serve_one(l.fd, true);
    int fd = raw_connect(l.addr);
    char out[ECHO_BYTES], in[ECHO_BYTES];
    std::memset(out, 'e', sizeof out);
    for (auto _ : state) {
        if (send(fd, out, sizeof out, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof out)) die("short write");
        size_t got = 0;
        while (got < sizeof in) {
            ssize_t n = recv(fd, in + got, sizeof in - got, 0);
            if (n <= 0) die("eof");
            got += static_cast<size_t>(n);
        }
        benchmark::DoNotOptimize(in);
    }
    shutdown(fd, SHUT_RDWR);
    peer.join();
    close(fd);
    close(l.fd);
}

void BM_Socket_TcpBulk_Lumo(benchmark::State& state) {
    RawListener l = raw_listener();
    std::thread peer = serve_one(l.fd, false);
    TcpStream s = TcpStream::connect_addr(lumo_addr(l.addr)).unwrap();
    (void)s.set_nodelay(true);  // as raw_connect() does
    std::vector<u8> chunk(BULK_BYTES, 'b');
    for (auto _ : state) s.write_all(Slice<u8>(chunk.data(), chunk.size())).unwrap();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BULK_BYTES));
    (void)s.shutdown(lumo::std::net::Shutdown::Both);
    peer.join();
    close(l.fd);
}

void BM_Socket_TcpBulk_Raw(benchmark::State& state) {
    RawListener l = raw_listener();
    std::thread peer = serve_one(l.fd, false);
    int fd = raw_connect(l.addr);
    std::vector<char> chunk(BULK_BYTES, 'b');
    for (auto _ : state) {
        size_t done = 0;
        while (done < chunk.size()) {
            ssize_t n = send(fd, chunk.data() + done, chunk.size() - done, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                die("send");
            }
            done += static_cast<size_t>(n);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BULK_BYTES));
    shutdown(fd, SHUT_RDWR);
    peer.join();
    close(fd);
}

void BM_Socket_UdpRate_Lumo(benchmark::State& state) {
    const SocketAddr local(SocketAddrV4(Ipv4Addr::LOCALHOST, 0));
    UdpSocket a = UdpSocket::bind_addr(local).unwrap();
    UdpSocket b = UdpSocket::bind_addr(local).unwrap();
    SocketAddr to = b.local_addr().unwrap();
    u8 out[DATAGRAM_BYTES], in[DATAGRAM_BYTES];
    std::memset(out, 'u', sizeof out);
    for (auto _ : state) {
        a.send_to_addr(Slice<u8>(out, sizeof out), to).unwrap();
        lumo::std::net::RecvFrom r = b.recv_from(SliceMut<u8>(in, sizeof in)).unwrap();
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_Socket_UdpRate_Raw(benchmark::State& state) {
    auto bound = [] {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) die("bind");
        return fd;
    };
    int a = bound(), b = bound();
    sockaddr_in to{};
    socklen_t tl = sizeof to;
    getsockname(b, reinterpret_cast<sockaddr*>(&to), &tl);
    char out[DATAGRAM_BYTES], in[DATAGRAM_BYTES];
    std::memset(out, 'u', sizeof out);
    for (auto _ : state) {
        if (sendto(a, out, sizeof out, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) die("sendto");
        sockaddr_storage from;
        socklen_t fl = sizeof from;
        ssize_t n = recvfrom(b, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &fl);
        if (n < 0) die("recvfrom");
        benchmark::DoNotOptimize(from);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    close(a);
    close(b);
}

}  // namespace

BENCHMARK(BM_Socket_TcpEcho_Lumo);
BENCHMARK(BM_Socket_TcpEcho_Raw);
BENCHMARK(BM_Socket_TcpBulk_Lumo);
BENCHMARK(BM_Socket_TcpBulk_Raw);
BENCHMARK(BM_Socket_UdpRate_Lumo);
BENCHMARK(BM_Socket_UdpRate_Raw);

BENCHMARK_MAIN();
