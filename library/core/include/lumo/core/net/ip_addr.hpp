// IP addresses: Ipv4Addr (4 octets), Ipv6Addr (16 octets, read as eight big-endian 16-bit
// segments) and IpAddr (either). Plain values in network order, compared field by field, with
// strict parsers and the RFC 5952 text form.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/net/parser.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/str.hpp>

#include <compare>

namespace lumo::inline LUMO_ABI::core::net {

class Ipv6Addr;

class Ipv4Addr {
public:
    static const Ipv4Addr LOCALHOST;    // 127.0.0.1
    static const Ipv4Addr UNSPECIFIED;  // 0.0.0.0
    static const Ipv4Addr BROADCAST;    // 255.255.255.255

    constexpr Ipv4Addr() : o_{0, 0, 0, 0} {}
    constexpr Ipv4Addr(u8 a, u8 b, u8 c, u8 d) : o_{a, b, c, d} {}
    // from_bits(): the address whose octets are `bits` big-endian (0x7F000001 is 127.0.0.1).
    static constexpr Ipv4Addr from_bits(u32 bits) {
        return Ipv4Addr(static_cast<u8>(bits >> 24), static_cast<u8>(bits >> 16), static_cast<u8>(bits >> 8),
                        static_cast<u8>(bits));
    }
    static constexpr Ipv4Addr from_octets(const u8 (&o)[4]) { return Ipv4Addr(o[0], o[1], o[2], o[3]); }

    constexpr u32 to_bits() const {
        return (u32{o_[0]} << 24) | (u32{o_[1]} << 16) | (u32{o_[2]} << 8) | u32{o_[3]};
    }
    constexpr u8 octet(usize i) const { return o_[i]; }
    constexpr const u8 (&octets() const LUMO_LIFETIMEBOUND)[4] { return o_; }

    constexpr bool is_unspecified() const { return to_bits() == 0; }
    constexpr bool is_loopback() const { return o_[0] == 127; }
    constexpr bool is_private() const {
        return o_[0] == 10 || (o_[0] == 172 && (o_[1] & 0xF0) == 16) || (o_[0] == 192 && o_[1] == 168);
    }
    constexpr bool is_link_local() const { return o_[0] == 169 && o_[1] == 254; }
    constexpr bool is_multicast() const { return (o_[0] & 0xF0) == 224; }
    constexpr bool is_broadcast() const { return to_bits() == 0xFFFFFFFFu; }
    // to_ipv6_mapped(): ::ffff:a.b.c.d; to_ipv6_compatible(): ::a.b.c.d.
    constexpr Ipv6Addr to_ipv6_mapped() const;
    constexpr Ipv6Addr to_ipv6_compatible() const;

    // parse_ascii(): exactly four decimal octets separated by "." (no leading zeros, at most
    // 15 bytes in all); anything else is AddrParseError(Ipv4).
    LUMO_API static result::Result<Ipv4Addr, AddrParseError> parse_ascii(slice::Slice<u8> bytes);
    static result::Result<Ipv4Addr, AddrParseError> from_str(Str s) { return parse_ascii(s.as_bytes()); }

    constexpr Ipv4Addr& operator&=(const Ipv4Addr& o) {
        for (usize i = 0; i < 4; ++i) o_[i] &= o.o_[i];
        return *this;
    }
    constexpr Ipv4Addr& operator|=(const Ipv4Addr& o) {
        for (usize i = 0; i < 4; ++i) o_[i] |= o.o_[i];
        return *this;
    }
    friend constexpr Ipv4Addr operator&(Ipv4Addr a, const Ipv4Addr& b) { return a &= b; }
    friend constexpr Ipv4Addr operator|(Ipv4Addr a, const Ipv4Addr& b) { return a |= b; }
    friend constexpr Ipv4Addr operator~(const Ipv4Addr& a) { return from_bits(~a.to_bits()); }

    constexpr bool operator==(const Ipv4Addr& o) const { return to_bits() == o.to_bits(); }
    constexpr ::std::strong_ordering operator<=>(const Ipv4Addr& o) const { return to_bits() <=> o.to_bits(); }

private:
    u8 o_[4];
};
static_assert(sizeof(Ipv4Addr) == 4);

inline constexpr Ipv4Addr Ipv4Addr::LOCALHOST = Ipv4Addr(127, 0, 0, 1);
inline constexpr Ipv4Addr Ipv4Addr::UNSPECIFIED = Ipv4Addr(0, 0, 0, 0);
inline constexpr Ipv4Addr Ipv4Addr::BROADCAST = Ipv4Addr(255, 255, 255, 255);

class Ipv6Addr {
public:
    static const Ipv6Addr LOCALHOST;    // ::1
    static const Ipv6Addr UNSPECIFIED;  // ::

    constexpr Ipv6Addr() : o_{} {}
    constexpr Ipv6Addr(u16 a, u16 b, u16 c, u16 d, u16 e, u16 f, u16 g, u16 h) : o_{} {
        const u16 s[8] = {a, b, c, d, e, f, g, h};
        for (usize i = 0; i < 8; ++i) set_segment(i, s[i]);
    }
    static constexpr Ipv6Addr from_octets(const u8 (&o)[16]) {
        Ipv6Addr a;
        for (usize i = 0; i < 16; ++i) a.o_[i] = o[i];
        return a;
    }
    static constexpr Ipv6Addr from_segments(const u16 (&s)[8]) {
        Ipv6Addr a;
        for (usize i = 0; i < 8; ++i) a.set_segment(i, s[i]);
        return a;
    }
    static constexpr Ipv6Addr from_bits(u128 bits) {
        Ipv6Addr a;
        for (usize i = 0; i < 16; ++i) a.o_[i] = static_cast<u8>(bits >> (8 * (15 - i)));
        return a;
    }

    constexpr u128 to_bits() const {
        u128 v = 0;
        for (usize i = 0; i < 16; ++i) v = (v << 8) | o_[i];
        return v;
    }
    constexpr u16 segment(usize i) const { return static_cast<u16>((u16{o_[2 * i]} << 8) | o_[2 * i + 1]); }
    constexpr void set_segment(usize i, u16 v) {
        o_[2 * i] = static_cast<u8>(v >> 8);
        o_[2 * i + 1] = static_cast<u8>(v);
    }
    constexpr u8 octet(usize i) const { return o_[i]; }
    constexpr const u8 (&octets() const LUMO_LIFETIMEBOUND)[16] { return o_; }

    constexpr bool is_unspecified() const { return to_bits() == 0; }
    constexpr bool is_loopback() const { return to_bits() == 1; }
    constexpr bool is_multicast() const { return o_[0] == 0xFF; }
    constexpr bool is_unicast_link_local() const { return o_[0] == 0xFE && (o_[1] & 0xC0) == 0x80; }
    constexpr bool is_unique_local() const { return (o_[0] & 0xFE) == 0xFC; }
    // to_ipv4_mapped(): a.b.c.d of ::ffff:a.b.c.d, else None.
    constexpr option::Option<Ipv4Addr> to_ipv4_mapped() const {
        for (usize i = 0; i < 10; ++i)
            if (o_[i] != 0) return option::None;
        if (o_[10] != 0xFF || o_[11] != 0xFF) return option::None;
        return Ipv4Addr(o_[12], o_[13], o_[14], o_[15]);
    }
    // to_ipv4(): the mapped form, or a.b.c.d of the compatible form ::a.b.c.d.
    constexpr option::Option<Ipv4Addr> to_ipv4() const {
        for (usize i = 0; i < 10; ++i)
            if (o_[i] != 0) return option::None;
        if ((o_[10] == 0 && o_[11] == 0) || (o_[10] == 0xFF && o_[11] == 0xFF))
            return Ipv4Addr(o_[12], o_[13], o_[14], o_[15]);
        return option::None;
    }

    // parse_ascii(): eight hexadecimal segments of 1 to 4 digits separated by ":", with one
    // "::" standing for one or more zero segments and an IPv4 address allowed as the last two;
    // anything else is AddrParseError(Ipv6).
    LUMO_API static result::Result<Ipv6Addr, AddrParseError> parse_ascii(slice::Slice<u8> bytes);
    static result::Result<Ipv6Addr, AddrParseError> from_str(Str s) { return parse_ascii(s.as_bytes()); }

    constexpr Ipv6Addr& operator&=(const Ipv6Addr& o) {
        for (usize i = 0; i < 16; ++i) o_[i] &= o.o_[i];
        return *this;
    }
    constexpr Ipv6Addr& operator|=(const Ipv6Addr& o) {
        for (usize i = 0; i < 16; ++i) o_[i] |= o.o_[i];
        return *this;
    }
    friend constexpr Ipv6Addr operator&(Ipv6Addr a, const Ipv6Addr& b) { return a &= b; }
    friend constexpr Ipv6Addr operator|(Ipv6Addr a, const Ipv6Addr& b) { return a |= b; }

    constexpr bool operator==(const Ipv6Addr& o) const {
        for (usize i = 0; i < 16; ++i)
            if (o_[i] != o.o_[i]) return false;
        return true;
    }
    constexpr ::std::strong_ordering operator<=>(const Ipv6Addr& o) const {
        for (usize i = 0; i < 16; ++i)
            if (o_[i] != o.o_[i]) return o_[i] <=> o.o_[i];
        return ::std::strong_ordering::equal;
    }

private:
    u8 o_[16];
};
static_assert(sizeof(Ipv6Addr) == 16);

inline constexpr Ipv6Addr Ipv6Addr::LOCALHOST = Ipv6Addr(0, 0, 0, 0, 0, 0, 0, 1);
inline constexpr Ipv6Addr Ipv6Addr::UNSPECIFIED = Ipv6Addr();

constexpr Ipv6Addr Ipv4Addr::to_ipv6_mapped() const {
    return Ipv6Addr(0, 0, 0, 0, 0, 0xFFFF, static_cast<u16>((o_[0] << 8) | o_[1]), static_cast<u16>((o_[2] << 8) | o_[3]));
}
constexpr Ipv6Addr Ipv4Addr::to_ipv6_compatible() const {
    return Ipv6Addr(0, 0, 0, 0, 0, 0, static_cast<u16>((o_[0] << 8) | o_[1]), static_cast<u16>((o_[2] << 8) | o_[3]));
}

// IpAddr: V4 or V6. Every V4 address orders before every V6 address.
class IpAddr {
public:
    enum class Kind : u8 { V4, V6 };

    constexpr IpAddr(const Ipv4Addr& a) : kind_(Kind::V4), v4_(a) {}  // NOLINT: an address is an IpAddr
    constexpr IpAddr(const Ipv6Addr& a) : kind_(Kind::V6), v6_(a) {}  // NOLINT

    constexpr Kind kind() const { return kind_; }
    constexpr bool is_ipv4() const { return kind_ == Kind::V4; }
    constexpr bool is_ipv6() const { return kind_ == Kind::V6; }
    // as_v4() / as_v6(): the address of that kind, or None.
    constexpr option::Option<Ipv4Addr> as_v4() const {
        if (kind_ == Kind::V4) return v4_;
        return option::None;
    }
    constexpr option::Option<Ipv6Addr> as_v6() const {
        if (kind_ == Kind::V6) return v6_;
        return option::None;
    }
    // The unchecked accessors: the caller knows the kind.
    constexpr const Ipv4Addr& v4_unchecked() const LUMO_LIFETIMEBOUND { return v4_; }
    constexpr const Ipv6Addr& v6_unchecked() const LUMO_LIFETIMEBOUND { return v6_; }

    constexpr bool is_unspecified() const { return is_ipv4() ? v4_.is_unspecified() : v6_.is_unspecified(); }
    constexpr bool is_loopback() const { return is_ipv4() ? v4_.is_loopback() : v6_.is_loopback(); }
    constexpr bool is_multicast() const { return is_ipv4() ? v4_.is_multicast() : v6_.is_multicast(); }

    // parse_ascii(): an IPv4 address, else an IPv6 address; AddrParseError(Ip) otherwise.
    LUMO_API static result::Result<IpAddr, AddrParseError> parse_ascii(slice::Slice<u8> bytes);
    static result::Result<IpAddr, AddrParseError> from_str(Str s) { return parse_ascii(s.as_bytes()); }

    constexpr bool operator==(const IpAddr& o) const {
        if (kind_ != o.kind_) return false;
        return is_ipv4() ? v4_ == o.v4_ : v6_ == o.v6_;
    }
    constexpr ::std::strong_ordering operator<=>(const IpAddr& o) const {
        if (kind_ != o.kind_) return kind_ <=> o.kind_;
        return is_ipv4() ? v4_ <=> o.v4_ : v6_ <=> o.v6_;
    }

private:
    Kind kind_;
    union {
        Ipv4Addr v4_;
        Ipv6Addr v6_;
    };
};

}  // namespace lumo::core::net

namespace lumo::inline LUMO_ABI::core::fmt {

// Display: dotted decimal; RFC 5952 for IPv6 (longest zero run, the first of equal runs,
// compressed when longer than one segment; ::ffff:a.b.c.d for mapped addresses). With a width
// or precision the whole text is padded as one unit. Debug is the same text.
template <>
struct Display<core::net::Ipv4Addr> {
    LUMO_API static Result fmt(const core::net::Ipv4Addr& a, Formatter& f);
};
template <>
struct Display<core::net::Ipv6Addr> {
    LUMO_API static Result fmt(const core::net::Ipv6Addr& a, Formatter& f);
};
template <>
struct Display<core::net::IpAddr> {
    static Result fmt(const core::net::IpAddr& a, Formatter& f) {
        return a.is_ipv4() ? Display<core::net::Ipv4Addr>::fmt(a.v4_unchecked(), f)
                           : Display<core::net::Ipv6Addr>::fmt(a.v6_unchecked(), f);
    }
};
template <>
struct Debug<core::net::Ipv4Addr> : Display<core::net::Ipv4Addr> {};
template <>
struct Debug<core::net::Ipv6Addr> : Display<core::net::Ipv6Addr> {};
template <>
struct Debug<core::net::IpAddr> : Display<core::net::IpAddr> {};

}  // namespace lumo::core::fmt

#pragma pop_macro("None")
