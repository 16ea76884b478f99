// The strict address parsers. Every reader is atomic: on failure it puts the position back where
// it started, so that alternatives can be tried from the same place.
#include <lumo/core/net/parser.hpp>
#include <lumo/core/net/socket_addr.hpp>
#include <lumo/core/panicking.hpp>

namespace lumo::inline LUMO_ABI::core::net {

namespace {

// HEX_VALUE: the value of a hexadecimal digit, 0xFF for every other byte.
constexpr struct HexTable {
    u8 v[256];
    constexpr HexTable() : v() {
        for (usize i = 0; i < 256; ++i) v[i] = 0xFF;
        for (usize i = 0; i < 10; ++i) v['0' + i] = static_cast<u8>(i);
        for (usize i = 0; i < 6; ++i) v['a' + i] = v['A' + i] = static_cast<u8>(10 + i);
    }
    constexpr u8 operator[](u8 c) const { return v[c]; }
} HEX_VALUE;

class Parser {
public:
    Parser(const u8* p, usize n) : p_(p), end_(p + n) {}

    bool at_end() const { return p_ == end_; }

    // read_char(): consumes `c` if it is next.
    bool read_char(u8 c) {
        if (p_ != end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }

    // read_decimal(): at least one decimal digit, at most `max_digits` (0: unlimited; one more
    // digit fails the number), at most `max`; with `no_leading_zero` a number of two or more
    // digits may not start with 0.
    bool read_decimal(u32 max_digits, u64 max, bool no_leading_zero, u64& out) {
        const u8* start = p_;
        u64 v = 0;
        u32 digits = 0;
        while (p_ != end_) {
            u32 d = static_cast<u32>(*p_) - '0';
            if (d > 9) break;
            if (max_digits != 0 && digits == max_digits) return fail(start);
            v = v * 10 + d;
            if (v > max) return fail(start);
            ++digits;
            ++p_;
        }
        if (digits == 0 || (no_leading_zero && digits > 1 && *start == '0')) return fail(start);
        out = v;
        return true;
    }

    // read_hex_segment(): 1 to 4 hexadecimal digits (a fifth fails the segment).
    bool read_hex_segment(u16& out) {
        const u8* q = p_;
        u32 v = 0;
        usize digits = 0;
        while (q != end_) {
            u8 d = HEX_VALUE[*q];
            if (d > 15) break;
            if (digits == 4) return false;
            v = (v << 4) | d;
            ++digits;
            ++q;
        }
        if (digits == 0) return false;
        out = static_cast<u16>(v);
        p_ = q;
        return true;
    }

    // read_octet(): 1 to 3 decimal digits (a fourth fails it), no leading zero unless alone,
    // at most 255.
    bool read_octet(u8& out) {
        if (p_ == end_) return false;
        u32 v = static_cast<u32>(*p_) - '0';
        if (v > 9) return false;
        const u8* q = p_ + 1;
        if (q != end_ && static_cast<u32>(*q) - '0' <= 9) {
            if (v == 0) return false;
            v = v * 10 + (*q++ - '0');
            if (q != end_ && static_cast<u32>(*q) - '0' <= 9) {
                v = v * 10 + (*q++ - '0');
                if (v > 255 || (q != end_ && static_cast<u32>(*q) - '0' <= 9)) return false;
            }
        }
        out = static_cast<u8>(v);
        p_ = q;
        return true;
    }

    bool read_ipv4(u8 (&o)[4]) {
        const u8* start = p_;
        if (!read_octet(o[0])) return false;
        for (usize i = 1; i < 4; ++i)
            if (!(read_char('.') && read_octet(o[i]))) return fail(start);
        return true;
    }

    // read_groups(): up to `limit` groups, each a segment or, when two slots remain, an
    // embedded IPv4 address that ends the run; the ones after the first need a ":" before them.
    // Returns the number of segments filled and whether an IPv4 address ended the run.
    //
    // The segment is read first: an IPv4 address can only start where a segment read stops in
    // front of a ".", so only then is the IPv4 form tried (and preferred) from the same place.
    usize read_groups(u16* groups, usize limit, bool& ipv4_ended) {
        ipv4_ended = false;
        for (usize i = 0; i < limit; ++i) {
            const u8* start = p_;
            if (i > 0 && !read_char(':')) return i;
            const u8* group = p_;
            u16 seg;
            bool have_seg = read_hex_segment(seg);
            if (have_seg && p_ != end_ && *p_ == '.' && i + 1 < limit) {
                const u8* after_seg = p_;
                p_ = group;
                u8 o[4];
                if (read_ipv4(o)) {
                    groups[i] = static_cast<u16>((o[0] << 8) | o[1]);
                    groups[i + 1] = static_cast<u16>((o[2] << 8) | o[3]);
                    ipv4_ended = true;
                    return i + 2;
                }
                p_ = after_seg;
            }
            if (!have_seg) {
                p_ = start;
                return i;
            }
            groups[i] = seg;
        }
        return limit;
    }

    bool read_ipv6(Ipv6Addr& out) {
        const u8* start = p_;
        u16 head[8] = {};
        bool ipv4_ended;
        usize head_len = read_groups(head, 8, ipv4_ended);
        if (head_len == 8) {
            out = Ipv6Addr::from_segments(head);
            return true;
        }
        // An IPv4 part is only allowed at the very end.
        if (ipv4_ended) return fail(start);
        if (!(read_char(':') && read_char(':'))) return fail(start);
        u16 tail[7] = {};
        usize tail_len = read_groups(tail, 7 - head_len, ipv4_ended);
        u16 segs[8] = {};
        for (usize i = 0; i < head_len; ++i) segs[i] = head[i];
        for (usize i = 0; i < tail_len; ++i) segs[8 - tail_len + i] = tail[i];
        out = Ipv6Addr::from_segments(segs);
        return true;
    }

    bool read_port(u16& port) {
        const u8* start = p_;
        u64 v;
        if (!(read_char(':') && read_decimal(0, 0xFFFF, false, v))) return fail(start);
        port = static_cast<u16>(v);
        return true;
    }

    bool read_socket_v4(Ipv4Addr& ip, u16& port) {
        const u8* start = p_;
        u8 o[4];
        if (!(read_ipv4(o) && read_port(port))) return fail(start);
        ip = Ipv4Addr::from_octets(o);
        return true;
    }

    bool read_socket_v6(Ipv6Addr& ip, u32& scope_id, u16& port) {
        const u8* start = p_;
        if (!(read_char('[') && read_ipv6(ip))) return fail(start);
        scope_id = 0;
        {
            const u8* at = p_;
            u64 v;
            if (read_char('%')) {
                if (!read_decimal(0, 0xFFFFFFFFu, false, v)) return fail(start);
                scope_id = static_cast<u32>(v);
            } else {
                p_ = at;
            }
        }
        if (!(read_char(']') && read_port(port))) return fail(start);
        return true;
    }

private:
    bool fail(const u8* start) {
        p_ = start;
        return false;
    }

    const u8* p_;
    const u8* end_;
};

template <class T>
using ParseResult = result::Result<T, AddrParseError>;

// ipv4_whole(): the whole-text IPv4 parser; longer texts are refused before parsing.
ParseResult<Ipv4Addr> ipv4_whole(const u8* p, usize n, AddrKind kind) {
    if (n > 15) return result::Err(AddrParseError(kind));
    Parser ps(p, n);
    u8 o[4];
    if (ps.read_ipv4(o) && ps.at_end()) return result::Ok(Ipv4Addr::from_octets(o));
    return result::Err(AddrParseError(kind));
}

}  // namespace

Str AddrParseError::description() const {
    switch (kind_) {
        case AddrKind::Ip: return "invalid IP address syntax";
        case AddrKind::Ipv4: return "invalid IPv4 address syntax";
        case AddrKind::Ipv6: return "invalid IPv6 address syntax";
        case AddrKind::Socket: return "invalid socket address syntax";
        case AddrKind::SocketV4: return "invalid IPv4 socket address syntax";
        case AddrKind::SocketV6: return "invalid IPv6 socket address syntax";
    }
    // Only a byte forged outside the six values gets here.
    panicking::panic("internal error: entered unreachable code", LUMO_HERE);
}

ParseResult<Ipv4Addr> Ipv4Addr::parse_ascii(slice::Slice<u8> b) { return ipv4_whole(b.data(), b.len(), AddrKind::Ipv4); }

ParseResult<Ipv6Addr> Ipv6Addr::parse_ascii(slice::Slice<u8> b) {
    Parser ps(b.data(), b.len());
    Ipv6Addr a;
    if (ps.read_ipv6(a) && ps.at_end()) return result::Ok(a);
    return result::Err(AddrParseError(AddrKind::Ipv6));
}

ParseResult<IpAddr> IpAddr::parse_ascii(slice::Slice<u8> b) {
    Parser ps(b.data(), b.len());
    u8 o[4];
    if (ps.read_ipv4(o)) {
        if (ps.at_end()) return result::Ok(IpAddr(Ipv4Addr::from_octets(o)));
        return result::Err(AddrParseError(AddrKind::Ip));
    }
    Ipv6Addr a;
    if (ps.read_ipv6(a) && ps.at_end()) return result::Ok(IpAddr(a));
    return result::Err(AddrParseError(AddrKind::Ip));
}

ParseResult<SocketAddrV4> SocketAddrV4::parse_ascii(slice::Slice<u8> b) {
    Parser ps(b.data(), b.len());
    Ipv4Addr ip;
    u16 port;
    if (ps.read_socket_v4(ip, port) && ps.at_end()) return result::Ok(SocketAddrV4(ip, port));
    return result::Err(AddrParseError(AddrKind::SocketV4));
}

ParseResult<SocketAddrV6> SocketAddrV6::parse_ascii(slice::Slice<u8> b) {
    Parser ps(b.data(), b.len());
    Ipv6Addr ip;
    u32 scope;
    u16 port;
    if (ps.read_socket_v6(ip, scope, port) && ps.at_end()) return result::Ok(SocketAddrV6(ip, port, 0, scope));
    return result::Err(AddrParseError(AddrKind::SocketV6));
}

ParseResult<SocketAddr> SocketAddr::parse_ascii(slice::Slice<u8> b) {
    Parser ps(b.data(), b.len());
    Ipv4Addr ip4;
    u16 port;
    if (ps.read_socket_v4(ip4, port)) {
        if (ps.at_end()) return result::Ok(SocketAddr(SocketAddrV4(ip4, port)));
        return result::Err(AddrParseError(AddrKind::Socket));
    }
    Ipv6Addr ip6;
    u32 scope;
    if (ps.read_socket_v6(ip6, scope, port) && ps.at_end())
        return result::Ok(SocketAddr(SocketAddrV6(ip6, port, 0, scope)));
    return result::Err(AddrParseError(AddrKind::Socket));
}

}  // namespace lumo::core::net

namespace lumo::inline LUMO_ABI::core::fmt {

Result Display<core::net::AddrParseError>::fmt(const core::net::AddrParseError& e, Formatter& f) {
    return f.pad(e.description());
}

Result Debug<core::net::AddrKind>::fmt(core::net::AddrKind k, Formatter& f) {
    switch (k) {
        case core::net::AddrKind::Ip: return f.write_str("Ip");
        case core::net::AddrKind::Ipv4: return f.write_str("Ipv4");
        case core::net::AddrKind::Ipv6: return f.write_str("Ipv6");
        case core::net::AddrKind::Socket: return f.write_str("Socket");
        case core::net::AddrKind::SocketV4: return f.write_str("SocketV4");
        case core::net::AddrKind::SocketV6: return f.write_str("SocketV6");
    }
    panicking::panic("internal error: entered unreachable code", LUMO_HERE);
}

Result Debug<core::net::AddrParseError>::fmt(const core::net::AddrParseError& e, Formatter& f) {
    return f.debug_tuple_field1_finish("AddrParseError", DebugRef(e.kind()));
}

}  // namespace lumo::core::fmt
