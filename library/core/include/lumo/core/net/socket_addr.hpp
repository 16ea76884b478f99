// Socket addresses: an IP address with a port (SocketAddrV4), an IPv6 address with a port, a
// flow label and a scope id (SocketAddrV6), and SocketAddr (either). Plain values compared
// field by field; converting them to the kernel's structures is the sockets' business.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/net/ip_addr.hpp>

namespace lumo::inline LUMO_ABI::core::net {

class SocketAddrV4 {
public:
    constexpr SocketAddrV4(const Ipv4Addr& ip, u16 port) : ip_(ip), port_(port) {}

    constexpr const Ipv4Addr& ip() const LUMO_LIFETIMEBOUND { return ip_; }
    constexpr u16 port() const { return port_; }
    constexpr void set_ip(const Ipv4Addr& ip) { ip_ = ip; }
    constexpr void set_port(u16 port) { port_ = port; }

    // parse_ascii(): an IPv4 address, ":", a decimal port; AddrParseError(SocketV4) otherwise.
    LUMO_API static result::Result<SocketAddrV4, AddrParseError> parse_ascii(slice::Slice<u8> bytes);
    static result::Result<SocketAddrV4, AddrParseError> from_str(Str s) { return parse_ascii(s.as_bytes()); }

    constexpr bool operator==(const SocketAddrV4&) const = default;
    constexpr ::std::strong_ordering operator<=>(const SocketAddrV4&) const = default;

private:
    Ipv4Addr ip_;
    u16 port_;
};

class SocketAddrV6 {
public:
    constexpr SocketAddrV6(const Ipv6Addr& ip, u16 port, u32 flowinfo = 0, u32 scope_id = 0)
        : ip_(ip), port_(port), flowinfo_(flowinfo), scope_id_(scope_id) {}

    constexpr const Ipv6Addr& ip() const LUMO_LIFETIMEBOUND { return ip_; }
    constexpr u16 port() const { return port_; }
    constexpr u32 flowinfo() const { return flowinfo_; }
    constexpr u32 scope_id() const { return scope_id_; }
    constexpr void set_ip(const Ipv6Addr& ip) { ip_ = ip; }
    constexpr void set_port(u16 port) { port_ = port; }
    constexpr void set_flowinfo(u32 v) { flowinfo_ = v; }
    constexpr void set_scope_id(u32 v) { scope_id_ = v; }

    // parse_ascii(): "[", an IPv6 address, optionally "%" and a decimal scope id, "]:", a
    // decimal port (the flow label is 0); AddrParseError(SocketV6) otherwise.
    LUMO_API static result::Result<SocketAddrV6, AddrParseError> parse_ascii(slice::Slice<u8> bytes);
    static result::Result<SocketAddrV6, AddrParseError> from_str(Str s) { return parse_ascii(s.as_bytes()); }

    constexpr bool operator==(const SocketAddrV6&) const = default;
    constexpr ::std::strong_ordering operator<=>(const SocketAddrV6&) const = default;

private:
    Ipv6Addr ip_;
    u16 port_;
    u32 flowinfo_;
    u32 scope_id_;
};

// SocketAddr: V4 or V6. Every V4 address orders before every V6 address.
class SocketAddr {
public:
    enum class Kind : u8 { V4, V6 };

    constexpr SocketAddr(const SocketAddrV4& a) : kind_(Kind::V4), v4_(a) {}  // NOLINT: implicit on purpose
    constexpr SocketAddr(const SocketAddrV6& a) : kind_(Kind::V6), v6_(a) {}  // NOLINT
    // SocketAddr(ip, port): the V4 or V6 form of the address, flow label and scope id 0.
    constexpr SocketAddr(const IpAddr& ip, u16 port)
        : SocketAddr(ip.is_ipv4() ? SocketAddr(SocketAddrV4(ip.v4_unchecked(), port))
                                  : SocketAddr(SocketAddrV6(ip.v6_unchecked(), port))) {}

    constexpr Kind kind() const { return kind_; }
    constexpr bool is_ipv4() const { return kind_ == Kind::V4; }
    constexpr bool is_ipv6() const { return kind_ == Kind::V6; }
    constexpr IpAddr ip() const { return is_ipv4() ? IpAddr(v4_.ip()) : IpAddr(v6_.ip()); }
    constexpr u16 port() const { return is_ipv4() ? v4_.port() : v6_.port(); }
    constexpr void set_port(u16 port) {
        if (is_ipv4())
            v4_.set_port(port);
        else
            v6_.set_port(port);
    }
    // set_ip(): keeps the port; changing the kind drops the flow label and scope id.
    constexpr void set_ip(const IpAddr& ip) { *this = SocketAddr(ip, port()); }
    constexpr option::Option<SocketAddrV4> as_v4() const {
        if (is_ipv4()) return v4_;
        return option::None;
    }
    constexpr option::Option<SocketAddrV6> as_v6() const {
        if (is_ipv6()) return v6_;
        return option::None;
    }
    constexpr const SocketAddrV4& v4_unchecked() const LUMO_LIFETIMEBOUND { return v4_; }
    constexpr const SocketAddrV6& v6_unchecked() const LUMO_LIFETIMEBOUND { return v6_; }

    // parse_ascii(): the IPv4 form, else the IPv6 form; AddrParseError(Socket) otherwise.
    LUMO_API static result::Result<SocketAddr, AddrParseError> parse_ascii(slice::Slice<u8> bytes);
    static result::Result<SocketAddr, AddrParseError> from_str(Str s) { return parse_ascii(s.as_bytes()); }

    constexpr bool operator==(const SocketAddr& o) const {
        if (kind_ != o.kind_) return false;
        return is_ipv4() ? v4_ == o.v4_ : v6_ == o.v6_;
    }
    constexpr ::std::strong_ordering operator<=>(const SocketAddr& o) const {
        if (kind_ != o.kind_) return kind_ <=> o.kind_;
        return is_ipv4() ? v4_ <=> o.v4_ : v6_ <=> o.v6_;
    }

private:
    Kind kind_;
    union {
        SocketAddrV4 v4_;
        SocketAddrV6 v6_;
    };
};

}  // namespace lumo::core::net

namespace lumo::inline LUMO_ABI::core::fmt {

// Display: "a.b.c.d:port", "[addr]:port" or "[addr%scope]:port" (the flow label is never
// written); padded as one unit when a width or precision is given. Debug is the same text.
template <>
struct Display<core::net::SocketAddrV4> {
    LUMO_API static Result fmt(const core::net::SocketAddrV4& a, Formatter& f);
};
template <>
struct Display<core::net::SocketAddrV6> {
    LUMO_API static Result fmt(const core::net::SocketAddrV6& a, Formatter& f);
};
template <>
struct Display<core::net::SocketAddr> {
    static Result fmt(const core::net::SocketAddr& a, Formatter& f) {
        return a.is_ipv4() ? Display<core::net::SocketAddrV4>::fmt(a.v4_unchecked(), f)
                           : Display<core::net::SocketAddrV6>::fmt(a.v6_unchecked(), f);
    }
};
template <>
struct Debug<core::net::SocketAddrV4> : Display<core::net::SocketAddrV4> {};
template <>
struct Debug<core::net::SocketAddrV6> : Display<core::net::SocketAddrV6> {};
template <>
struct Debug<core::net::SocketAddr> : Display<core::net::SocketAddr> {};

}  // namespace lumo::core::fmt

#pragma pop_macro("None")
