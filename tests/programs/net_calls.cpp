// Runs one networking operation of the library with setsockopt, listen, getaddrinfo,
// freeaddrinfo, sysconf and gethostname interposed, and prints the calls it made (and what it
// got), one per line:
//
//   net_calls timeouts | linger | listen | multicast-ttl | literals | lookup | lookup-short-v4 |
//             lookup-short-v6 | hostname-grow | unix-listen
//
// Exit status 0 when the scenario ran to its end.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/ffi/os_str.hpp>
#include <lumo/std/net/addr.hpp>
#include <lumo/std/net/hostname.hpp>
#include <lumo/std/net/tcp.hpp>
#include <lumo/std/net/udp.hpp>
#include <lumo/std/os/unix/net/stream.hpp>

#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

namespace {

// The setsockopt and listen wrappers print only while this is set. Most scenarios that use it turn
// it on after their sockets exist, which keeps the calls made by bind and connect out of the
// output; listen and unix-listen turn it on first, because those calls are what they show.
bool logging = false;
// The resolver's fake answer: which entries to hand out.
enum class Answer { Normal, ShortV4, ShortV6 } answer = Answer::Normal;
// The fake host name and how many bytes sysconf claims.
const std::string LONG_NAME(100, 'h');
// Switches sysconf and gethostname to their made-up answers together; only hostname-grow sets it.
bool fake_hostname = false;

// RTLD_NEXT finds the next definition after this program's own, so a wrapper reaches the C
// library's function; calling it by its plain name would recurse. Nothing checks F against the
// real signature.
template <class F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

const char* opt_name(int level, int name) {
    // Option numbers are unique only within one level, so the level has to be tested before the
    // name.
    if (level == SOL_SOCKET) {
        switch (name) {
            case SO_RCVTIMEO: return "SO_RCVTIMEO";
            case SO_SNDTIMEO: return "SO_SNDTIMEO";
            case SO_LINGER: return "SO_LINGER";
            case SO_REUSEADDR: return "SO_REUSEADDR";
        }
    }
    if (level == IPPROTO_IP && name == IP_MULTICAST_TTL) return "IP_MULTICAST_TTL";
    if (level == IPPROTO_TCP) return "TCP";
    return "other";
}

// One block holds the list nodes and the addresses they point to, so a single free releases
// everything. The entries must stay the first member, because freeaddrinfo frees the pointer to
// entries[0].
struct Fake {
    addrinfo entries[3];
    sockaddr_in v4;
    // An address that is neither IPv4 nor IPv6. Its node sits between the other two, so a reader
    // of the list has to get past it to reach the IPv6 entry.
    struct {
        sa_family_t family;
        char path[20];
    } un;
    sockaddr_in6 v6;
};

// Formats through the library's own formatter, collecting the pieces in a string. The flow info is
// added by hand as a separate field, and read only after the check that the address is IPv6.
std::string fmt_addr(const lumo::core::net::SocketAddr& a) {
    std::string out;
    struct Sink final : lumo::core::fmt::Write {
        std::string* out;
        lumo::core::fmt::Result write_str(lumo::Str s) override {
            out->append(s.data(), s.len());
            return lumo::core::result::Ok();
        }
    } sink;
    sink.out = &out;
    (void)lumo::core::fmt::write<"{}">(sink, a);
    if (a.is_ipv6()) out += " flow " + std::to_string(a.v6_unchecked().flowinfo());
    return out;
}

}  // namespace

// Logs before forwarding, so an option the kernel refuses still leaves a line. The arguments go on
// unchanged, and the result and the effect on the socket are the real ones.
extern "C" int setsockopt(int fd, int level, int name, const void* value, socklen_t len) {
    if (logging) {
        std::string line = std::string("setsockopt ") + opt_name(level, name);
        // The option decides what value points to: a timeval, a linger pair, or an int if the
        // length fits. For anything else only the length is printed.
        if (name == SO_RCVTIMEO || name == SO_SNDTIMEO) {
            const timeval* tv = static_cast<const timeval*>(value);
            line += " " + std::to_string(tv->tv_sec) + " " + std::to_string(tv->tv_usec);
        } else if (level == SOL_SOCKET && name == SO_LINGER) {
            const linger* l = static_cast<const linger*>(value);
            line += " " + std::to_string(l->l_onoff) + " " + std::to_string(l->l_linger);
        } else if (len == sizeof(int)) {
            line += " " + std::to_string(*static_cast<const int*>(value));
        }
        printf("%s len %u\n", line.c_str(), static_cast<unsigned>(len));
    }
    return real<int (*)(int, int, int, const void*, socklen_t)>("setsockopt")(fd, level, name, value, len);
}

extern "C" int listen(int fd, int backlog) {
    if (logging) printf("listen %d\n", backlog);
    return real<int (*)(int, int)>("listen")(fd, backlog);
}

// Prints whatever logging says and never asks a resolver, so every host name gets the same list:
// IPv4, then AF_UNIX, then IPv6. In the output -1 marks absent hints.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
    printf("getaddrinfo %s service %s socktype %d family %d flags %d\n", node, service ? service : "(none)",
           hints ? hints->ai_socktype : -1, hints ? hints->ai_family : -1, hints ? hints->ai_flags : -1);
    Fake* f = static_cast<Fake*>(calloc(1, sizeof(Fake)));
    f->v4.sin_family = AF_INET;
    // Port 9 differs from the 80 and 443 that the lookups ask for, so the printed addresses show
    // which port was used.
    f->v4.sin_port = htons(9);
    f->v4.sin_addr.s_addr = htonl(0x0A010203);
    f->un.family = AF_UNIX;
    f->v6.sin6_family = AF_INET6;
    f->v6.sin6_port = htons(9);
    // The IPv6 entry is fe80::1, a link-local address. Flow info and scope are nonzero so that
    // losing either on the way would be visible.
    f->v6.sin6_flowinfo = 7;
    f->v6.sin6_scope_id = 3;
    f->v6.sin6_addr.s6_addr[0] = 0xfe;
    f->v6.sin6_addr.s6_addr[1] = 0x80;
    f->v6.sin6_addr.s6_addr[15] = 1;
    f->entries[0] = addrinfo{0, AF_INET, SOCK_STREAM, 6, sizeof(sockaddr_in), reinterpret_cast<sockaddr*>(&f->v4), nullptr, &f->entries[1]};
    f->entries[1] = addrinfo{0, AF_UNIX, SOCK_STREAM, 0, sizeof f->un, reinterpret_cast<sockaddr*>(&f->un), nullptr, &f->entries[2]};
    f->entries[2] = addrinfo{0, AF_INET6, SOCK_STREAM, 6, sizeof(sockaddr_in6), reinterpret_cast<sockaddr*>(&f->v6), nullptr, nullptr};
    // The entry claims 15 bytes where a sockaddr_in has 16, or below 27 where a sockaddr_in6 has
    // 28. Only the length is wrong; the address behind it is complete.
    if (answer == Answer::ShortV4) f->entries[0].ai_addrlen = sizeof(sockaddr_in) - 1;
    if (answer == Answer::ShortV6) f->entries[2].ai_addrlen = sizeof(sockaddr_in6) - 1;
    *res = &f->entries[0];
    return 0;
}

extern "C" void freeaddrinfo(addrinfo* list) {
    printf("freeaddrinfo\n");
    free(list);  // the first entry is the start of the block
}

// The sanitizer runtimes call sysconf while they start, before dlsym works: so this one is not
// instrumented and calls the C library's own entry directly.
extern "C" long __sysconf(int name);
// Claims a limit of 3 for a name of 100 bytes, so a buffer sized from this answer cannot hold it.
// Other queries get the C library's answer.
extern "C" __attribute__((no_sanitize("thread", "address", "undefined"))) long sysconf(int name) {
    if (fake_hostname && name == _SC_HOST_NAME_MAX) return 3;
    return __sysconf(name);
}

// Like a kernel that cuts the name to the buffer without a terminator.
extern "C" int gethostname(char* buf, size_t len) {
    if (!fake_hostname) return real<int (*)(char*, size_t)>("gethostname")(buf, len);
    printf("gethostname %zu\n", len);
    // The count includes the terminator: a buffer of 101 bytes or more gets a terminated name, one
    // of 100 gets the whole name without a terminator, and one of 4 gets four letters. The result
    // is 0 each time, so only the missing terminator tells the caller about a cut.
    size_t n = LONG_NAME.size() + 1 < len ? LONG_NAME.size() + 1 : len;
    memcpy(buf, LONG_NAME.c_str(), n);
    return 0;
}

int main(int argc, char** argv) {
    using namespace lumo::std::net;
    using lumo::core::net::Ipv4Addr;
    using lumo::core::net::SocketAddrV4;
    using lumo::core::time::Duration;
    if (argc != 2) return 2;
    std::string s = argv[1];
    // Unbuffered, so lines already printed survive if a failing unwrap ends the process.
    setvbuf(stdout, nullptr, _IONBF, 0);
    // Port 0 lets the kernel choose a free port, so runs at the same time do not collide.
    const lumo::core::net::SocketAddr local(SocketAddrV4(Ipv4Addr::LOCALHOST, 0));

    if (s == "timeouts") {
        UdpSocket u = UdpSocket::bind(local).unwrap();
        logging = true;
        // These durations test the limits of timeval: one nanosecond is below its microsecond
        // unit, 999,999,999 ns is not a whole number of microseconds, and MAX is the longest
        // duration there is.
        u.set_read_timeout(Duration::from_nanos(1)).unwrap();
        u.set_write_timeout(Duration::new_(3, 999'999'999)).unwrap();
        u.set_read_timeout(Duration::MAX).unwrap();
        u.set_read_timeout(lumo::core::option::None).unwrap();
        (void)u.set_read_timeout(Duration::ZERO);  // refused before the call
        return 0;
    }
    if (s == "linger") {
        TcpListener l = TcpListener::bind(local).unwrap();
        // Needs no accept: the kernel completes the handshake for a listening socket, so one
        // thread can hold both ends.
        TcpStream c = TcpStream::connect(l.local_addr().unwrap()).unwrap();
        logging = true;
        // l_linger counts whole seconds in an int, so 1.5 s has no exact value and 2^40 s does not
        // fit.
        c.set_linger(Duration::from_millis(1500)).unwrap();
        c.set_linger(Duration::from_secs(lumo::u64{1} << 40)).unwrap();
        c.set_linger(lumo::core::option::None).unwrap();
        c.set_deferaccept(Duration::from_secs(lumo::u64{1} << 40)).unwrap();
        return 0;
    }
    if (s == "listen") {
        logging = true;
        // Logging is already on here, since bind itself makes the calls to be shown.
        TcpListener l = TcpListener::bind(local).unwrap();
        UdpSocket u = UdpSocket::bind(local).unwrap();  // no SO_REUSEADDR for datagrams
        return 0;
    }
    if (s == "unix-listen") {
        // An abstract name, so that nothing is left in the file system.
        std::string name = "lumo-net-calls-" + std::to_string(getpid());
        auto addr = lumo::std::os::unix::net::SocketAddr::from_abstract_name(
                        lumo::core::slice::Slice<lumo::u8>(reinterpret_cast<const lumo::u8*>(name.data()), name.size()))
                        .unwrap();
        logging = true;
        auto l = lumo::std::os::unix::net::UnixListener::bind_addr(addr).unwrap();
        return 0;
    }
    if (s == "multicast-ttl") {
        UdpSocket u = UdpSocket::bind(local).unwrap();
        logging = true;
        // A TTL is one byte, so 256 is the first value too large. The argument is evaluated before
        // printf runs, so any setsockopt line comes before its result line.
        printf("256 ok %d\n", u.set_multicast_ttl_v4(256).is_ok());
        printf("255 ok %d\n", u.set_multicast_ttl_v4(255).is_ok());
        return 0;
    }
    if (s == "literals") {
        // None of these reaches the resolver.
        printf("%zu\n", to_socket_addrs(lumo::Str("127.0.0.1:80")).unwrap().len());
        // A lookup that did reach the resolver would show up, as getaddrinfo prints even with
        // logging off.
        printf("%zu\n", to_socket_addrs(lumo::Str("[::1]:443")).unwrap().len());
        printf("%zu\n", to_socket_addrs(lumo::Str("::1"), 80).unwrap().len());
        printf("%zu\n", to_socket_addrs(lumo::Str("10.0.0.1"), 80).unwrap().len());
        return 0;
    }
    if (s == "lookup" || s == "lookup-short-v4" || s == "lookup-short-v6") {
        // Has to be set before the first lookup, because getaddrinfo reads it while building the
        // list. Both lookups below then get the same kind of answer.
        if (s == "lookup-short-v4") answer = Answer::ShortV4;
        if (s == "lookup-short-v6") answer = Answer::ShortV6;
        auto addrs = to_socket_addrs(lumo::Str("somehost:80")).unwrap();
        for (const auto& a : addrs) printf("%s\n", fmt_addr(a).c_str());
        auto pair = to_socket_addrs(lumo::Str("otherhost"), 443).unwrap();
        for (const auto& a : pair) printf("%s\n", fmt_addr(a).c_str());
        return 0;
    }
    if (s == "hostname-grow") {
        fake_hostname = true;
        auto name = lumo::std::net::hostname::hostname().unwrap();
        lumo::core::slice::Slice<lumo::u8> b = name.as_bytes();
        // The bytes come with a length, so the precision bounds the print instead of a terminator.
        printf("name %.*s\n", static_cast<int>(b.len()), reinterpret_cast<const char*>(b.data()));
        return 0;
    }
    return 2;
}
