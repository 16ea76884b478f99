// Conversions of what programs pass to networking calls into lists of socket addresses, and
// the loop that tries each of them in turn.
//
//   auto addrs = LUMO_TRY(lumo::std::net::to_socket_addrs("localhost:8080"));
//   auto stream = LUMO_TRY(lumo::std::net::TcpStream::connect("localhost", 8080));
//
// Literal addresses never reach the resolver: "127.0.0.1:80", "[::1]:443" and (ip, port)
// pairs are parsed; only host names are looked up.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/string/string.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/net/socket_addr.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/str_type.hpp>

#include <concepts>
#include <type_traits>
#include <utility>

namespace lumo::inline LUMO_ABI::std::net {

using core::net::IpAddr;
using core::net::Ipv4Addr;
using core::net::Ipv6Addr;
using core::net::SocketAddr;
using core::net::SocketAddrV4;
using core::net::SocketAddrV6;

using SocketAddrs = ::lumo::alloc::vec::Vec<SocketAddr>;

// to_socket_addrs("host:port"): one address when the whole text is a socket address;
// otherwise the text is split at its last ":" ("invalid socket address" without one), the
// part after it must be a decimal port with an optional "+" ("invalid port value"), and the
// part before it is looked up (lookup_host()), every address in the resolver's order.
LUMO_API core::io::Result<SocketAddrs> to_socket_addrs(Str host_port);
// to_socket_addrs(host, port): the address when the host is an IP address (an IPv6 one with
// flow label and scope id 0); otherwise every address the lookup of the host gives.
LUMO_API core::io::Result<SocketAddrs> to_socket_addrs(Str host, u16 port);

namespace detail {
inline core::io::Result<SocketAddrs> one(const SocketAddr& a) {
    SocketAddrs v;
    v.push(a, LUMO_HERE);
    return core::result::Ok(static_cast<SocketAddrs&&>(v));
}
// "could not resolve to any addresses" (InvalidInput): a list without any address.
LUMO_API extern const core::io::SimpleMessage NO_ADDRESSES;
}  // namespace detail

// Addresses that need no lookup.
inline core::io::Result<SocketAddrs> to_socket_addrs(const SocketAddr& a) { return detail::one(a); }
inline core::io::Result<SocketAddrs> to_socket_addrs(const SocketAddrV4& a) { return detail::one(SocketAddr(a)); }
inline core::io::Result<SocketAddrs> to_socket_addrs(const SocketAddrV6& a) { return detail::one(SocketAddr(a)); }
inline core::io::Result<SocketAddrs> to_socket_addrs(const IpAddr& ip, u16 port) {
    return detail::one(SocketAddr(ip, port));
}
inline core::io::Result<SocketAddrs> to_socket_addrs(core::slice::Slice<SocketAddr> list) {
    SocketAddrs v;
    for (const SocketAddr& a : list) v.push(a, LUMO_HERE);
    return core::result::Ok(static_cast<SocketAddrs&&>(v));
}
// A growable string, alone or with a port, as its text (templates so that a literal goes to
// the Str forms).
template <class S>
    requires ::std::same_as<S, ::lumo::alloc::string::String>
core::io::Result<SocketAddrs> to_socket_addrs(const S& host_port) {
    return to_socket_addrs(host_port.as_str());
}
template <class S>
    requires ::std::same_as<S, ::lumo::alloc::string::String>
core::io::Result<SocketAddrs> to_socket_addrs(const S& host, u16 port) {
    return to_socket_addrs(host.as_str(), port);
}

// ToSocketAddrs<A...>: to_socket_addrs(a...) is defined for these arguments.
template <class... A>
concept ToSocketAddrs = requires(const A&... a) {
    { to_socket_addrs(a...) } -> ::std::same_as<core::io::Result<SocketAddrs>>;
};

// each_addr(): f(addr) for each address of to_socket_addrs(args...) until one succeeds; the
// error of the conversion, else the last address's error, else "could not resolve to any
// addresses" when there was none.
template <class F, class... A>
    requires ToSocketAddrs<A...>
auto each_addr(F&& f, const A&... args) -> decltype(f(::std::declval<const SocketAddr&>())) {
    auto addrs = to_socket_addrs(args...);
    if (addrs.is_err()) return core::result::Err(static_cast<decltype(addrs)&&>(addrs).error_unchecked());
    core::io::Error last(detail::NO_ADDRESSES);
    for (const SocketAddr& a : addrs.value_unchecked()) {
        auto r = f(a);
        if (r.is_ok()) return r;
        last = static_cast<decltype(r)&&>(r).error_unchecked();
    }
    return core::result::Err(static_cast<core::io::Error&&>(last));
}

}  // namespace lumo::std::net

#pragma pop_macro("None")
