// Address lookup and the text forms programs pass to networking calls, and the socket
// options as the kernel receives them: what reaches getaddrinfo() and setsockopt() is seen by
// tests/programs/net_calls, which interposes them.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/net/addr.hpp>
#include <lumo/std/net/hostname.hpp>
#include <lumo/std/sys/net/lookup.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "support/child.hpp"
#include "support/sink.hpp"

using lumo::core::io::ErrorKind;
using lumo::core::net::Ipv4Addr;
using lumo::core::net::Ipv6Addr;
using lumo::core::net::SocketAddr;
using lumo::core::net::SocketAddrV4;
using lumo::core::net::SocketAddrV6;
namespace net = lumo::std::net;

namespace {

template <lumo::core::fmt::FixedString S, class... A>
std::string fmt(const A&... a) {
    lumo_test::StringSink s;
    (void)lumo::core::fmt::write<S>(s, a...);
    return s.text;
}

lumo_test::ChildResult net_calls(const std::string& scenario) {
    std::string path = LUMO_TEST_PROGRAMS_DIR "/net_calls";
    return lumo_test::run_child([&] {
        execl(path.c_str(), path.c_str(), scenario.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    });
}

}  // namespace

TEST(ToSocketAddrs, LiteralsNeedNoResolver) {
    auto v4 = net::to_socket_addrs(lumo::Str("127.0.0.1:80"));
    ASSERT_TRUE(v4.is_ok());
    ASSERT_EQ(v4.value_unchecked().len(), 1u);
    EXPECT_EQ(v4.value_unchecked().data()[0], SocketAddr(SocketAddrV4(Ipv4Addr::LOCALHOST, 80)));
    auto v6 = net::to_socket_addrs(lumo::Str("[::1]:443"));
    ASSERT_TRUE(v6.is_ok());
    EXPECT_EQ(v6.value_unchecked().data()[0], SocketAddr(SocketAddrV6(Ipv6Addr::LOCALHOST, 443)));
    // (::1, 80) parses as an address; "::1" alone is no socket address.
    auto pair = net::to_socket_addrs(lumo::Str("::1"), 80);
    ASSERT_TRUE(pair.is_ok());
    EXPECT_EQ(pair.value_unchecked().data()[0], SocketAddr(SocketAddrV6(Ipv6Addr::LOCALHOST, 80)));

    lumo_test::ChildResult r = net_calls("literals");
    EXPECT_EQ(r.exit_code(), 0) << r.err;
    EXPECT_EQ(r.out, "1\n1\n1\n1\n");  // and no getaddrinfo line
}

TEST(ToSocketAddrs, MalformedTextsFailBeforeLookup) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"somehost", "invalid socket address"},
        {"somehost:www", "invalid port value"},
        {"somehost:70000", "invalid port value"},
        {"somehost:", "invalid port value"},
        {"somehost:+", "invalid port value"},
        {"somehost:-80", "invalid port value"},
    };
    for (const auto& c : cases) {
        auto r = net::to_socket_addrs(lumo::Str(c.text));
        ASSERT_TRUE(r.is_err()) << c.text;
        EXPECT_EQ(r.error_unchecked().kind(), ErrorKind::InvalidInput) << c.text;
        EXPECT_EQ(fmt<"{}">(r.error_unchecked()), c.message) << c.text;
    }
}

TEST(ToSocketAddrs, HostNamesGoToTheResolverWithThePort) {
    // "localhost:+80": the "+" is allowed, and every address takes the port.
    auto r = net::to_socket_addrs(lumo::Str("localhost:+80"));
    ASSERT_TRUE(r.is_ok()) << fmt<"{}">(r.error_unchecked());
    ASSERT_GT(r.value_unchecked().len(), 0u);
    for (const SocketAddr& a : r.value_unchecked()) {
        EXPECT_EQ(a.port(), 80);
        EXPECT_TRUE(a.is_ipv4() ? a.v4_unchecked().ip().is_loopback() : a.v6_unchecked().ip().is_loopback());
    }
    // What reaches getaddrinfo: the host alone, SOCK_STREAM hints; entries of other families
    // are skipped, IPv6 entries keep flow label and scope id, and the list is freed once.
    lumo_test::ChildResult c = net_calls("lookup");
    EXPECT_EQ(c.exit_code(), 0) << c.err;
    EXPECT_EQ(c.out,
              "getaddrinfo somehost service (none) socktype 1 family 0 flags 0\n"
              "freeaddrinfo\n"
              "10.1.2.3:80\n"
              "[fe80::1%3]:80 flow 7\n"
              "getaddrinfo otherhost service (none) socktype 1 family 0 flags 0\n"
              "freeaddrinfo\n"
              "10.1.2.3:443\n"
              "[fe80::1%3]:443 flow 7\n");
}

TEST(ToSocketAddrs, ShortResolverEntriesPanic) {
    const std::pair<const char*, const char*> cases[] = {
        {"lookup-short-v4", "assertion failed: len >= size_of::<c::sockaddr_in>()"},
        {"lookup-short-v6", "assertion failed: len >= size_of::<c::sockaddr_in6>()"},
    };
    for (const auto& [scenario, message] : cases) {
        lumo_test::ChildResult c = net_calls(scenario);
        EXPECT_TRUE(c.signaled()) << scenario;
        EXPECT_NE(c.err.find(message), std::string::npos) << scenario << ": " << c.err;
    }
}

TEST(LookupHost, FailuresCarryTheResolverText) {
    // "::1" is split at its last colon: host ":" and port 1, which the resolver refuses.
    auto r = net::to_socket_addrs(lumo::Str("::1"));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error_unchecked().kind(), ErrorKind::Uncategorized);
    std::string text = fmt<"{}">(r.error_unchecked());
    EXPECT_EQ(text.rfind("failed to lookup address information: ", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("failed to lookup address information: ").size());

    const std::string with_nul("local\0host", sizeof "local\0host" - 1);
    auto nul = lumo::std::sys::net::connection::socket::lookup_host(lumo::Str(with_nul.data(), with_nul.size()), 80);
    ASSERT_TRUE(nul.is_err());
    EXPECT_EQ(fmt<"{}">(nul.error_unchecked()), "file name contained an unexpected NUL byte");
}

TEST(Hostname, MatchesTheKernelAndGrowsItsBuffer) {
    char expected[256] = {};
    ASSERT_EQ(gethostname(expected, sizeof expected - 1), 0);
    auto name = net::hostname::hostname();
    ASSERT_TRUE(name.is_ok());
    lumo::core::slice::Slice<lumo::u8> b = name.value_unchecked().as_bytes();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), b.len()), expected);

    // A first buffer of 4 bytes and a name of 100 that comes back cut without a terminator:
    // the buffer doubles until the whole name fits.
    lumo_test::ChildResult c = net_calls("hostname-grow");
    EXPECT_EQ(c.exit_code(), 0) << c.err;
    EXPECT_EQ(c.out, "gethostname 4\ngethostname 8\ngethostname 16\ngethostname 32\ngethostname 64\ngethostname 128\nname " +
                         std::string(100, 'h') + "\n");
}

TEST(SocketOptions, WhatTheKernelIsGiven) {
    const std::pair<const char*, const char*> cases[] = {
        // 1 ns is 1 us; 3.999999999 s keeps whole microseconds; Duration::MAX clamps to the
        // signed maximum; None is {0, 0}; zero never reaches the kernel.
        {"timeouts",
         "setsockopt SO_RCVTIMEO 0 1 len 16\n"
         "setsockopt SO_SNDTIMEO 3 999999 len 16\n"
         "setsockopt SO_RCVTIMEO 9223372036854775807 999999 len 16\n"
         "setsockopt SO_RCVTIMEO 0 0 len 16\n"},
        // Linger drops the sub-second part and clamps to the int maximum; so does deferaccept.
        {"linger",
         "setsockopt SO_LINGER 1 1 len 8\n"
         "setsockopt SO_LINGER 1 2147483647 len 8\n"
         "setsockopt SO_LINGER 0 0 len 8\n"
         "setsockopt TCP 2147483647 len 4\n"},
        {"listen", "setsockopt SO_REUSEADDR 1 len 4\nlisten 128\n"},
        // Unix listeners take the kernel's maximum backlog and set no options.
        {"unix-listen", "listen -1\n"},
        {"multicast-ttl", "256 ok 0\nsetsockopt IP_MULTICAST_TTL 255 len 4\n255 ok 1\n"},
    };
    for (const auto& [scenario, expected] : cases) {
        lumo_test::ChildResult c = net_calls(scenario);
        EXPECT_EQ(c.exit_code(), 0) << scenario << ": " << c.err;
        EXPECT_EQ(c.out, expected) << scenario;
    }
}
