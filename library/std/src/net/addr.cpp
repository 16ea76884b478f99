// Texts and (host, port) pairs to socket addresses.
#include <lumo/std/net/addr.hpp>
#include <lumo/std/sys/net/lookup.hpp>

namespace lumo::inline LUMO_ABI::std::net {

using core::result::Err;
using core::result::Ok;

namespace detail {
// Turns a "host:port" text, or a host with a separate port, into a list of socket addresses. Both
// to_socket_addrs overloads first try to read their text as a literal address, which gives a list
// of one with no lookup. If that fails, the host goes to resolve, which copies the lookup's
// results into a list.
const core::io::SimpleMessage NO_ADDRESSES{Str("could not resolve to any addresses"), core::io::ErrorKind::InvalidInput};
}  // namespace detail

namespace {

core::io::Result<SocketAddrs> resolve(Str host, u16 port) {
    sys::net::connection::socket::LookupHost h = LUMO_TRY(sys::net::connection::socket::lookup_host(host, port));
    SocketAddrs v;
    for (const SocketAddr& a : h) v.push(a);
    return Ok(static_cast<SocketAddrs&&>(v));
}

// A port: an optional "+", then one or more decimal digits, at most 65535.
core::option::Option<u16> parse_port(Str s) {
    const u8* p = s.as_bytes().data();
    usize n = s.len(), i = 0;
    if (n > 0 && p[0] == '+') i = 1;
    // Rejects both an empty text and a lone "+".
    if (i == n) return core::option::None;
    u32 v = 0;
    for (; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return core::option::None;
        v = v * 10 + (p[i] - '0');
        // Tested after each digit, so v is at most 65535 before the next step and the u32 can't
        // overflow: "65536" fails when 6553 * 10 + 6 is reached.
        if (v > 0xFFFF) return core::option::None;
    }
    return static_cast<u16>(v);
}

}  // namespace

core::io::Result<SocketAddrs> to_socket_addrs(Str host_port) {
    auto literal = SocketAddr::parse_ascii(host_port.as_bytes());
    if (literal.is_ok()) return detail::one(literal.value_unchecked());
    const u8* p = host_port.as_bytes().data();
    // The scan runs back from the end, so the last colon splits: "a:b:80" stops with colon at 4,
    // giving the host "a:b" and the port "80". Zero means there is no colon.
    usize colon = host_port.len();
    while (colon > 0 && p[colon - 1] != ':') --colon;
    if (colon == 0) return Err(core::io::Error(core::io::const_error::INVALID_SOCKET_ADDRESS));
    // Both halves split at an ASCII byte, so they are texts.
    Str host(reinterpret_cast<const char*>(p), colon - 1);
    Str port_text(reinterpret_cast<const char*>(p + colon), host_port.len() - colon);
    core::option::Option<u16> port = parse_port(port_text);
    if (!port.is_some()) return Err(core::io::Error(core::io::const_error::INVALID_PORT));
    return resolve(host, port.unwrap_unchecked());
}

core::io::Result<SocketAddrs> to_socket_addrs(Str host, u16 port) {
    auto ip = IpAddr::parse_ascii(host.as_bytes());
    if (ip.is_ok()) return detail::one(SocketAddr(ip.value_unchecked(), port));
    return resolve(host, port);
}

}  // namespace lumo::std::net
