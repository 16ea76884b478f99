// The text forms of the addresses. Each address is rendered into a small stack buffer and
// written with one call; with a width or precision that text is padded as one unit.
#include <lumo/core/net/display_buffer.hpp>
#include <lumo/core/net/socket_addr.hpp>
#include <lumo/core/panicking.hpp>

namespace lumo::inline LUMO_ABI::core::net {

namespace {

// The longest texts: "255.255.255.255", eight full segments, and the socket forms with the
// longest port and scope id.
constexpr usize IPV4_MAX = 15;
constexpr usize IPV6_MAX = 39;
constexpr usize SOCKET_V4_MAX = 21;
constexpr usize SOCKET_V6_MAX = 58;

// put_dec(): v in decimal without leading zeros; returns the end.
char* put_dec(char* out, u32 v) {
    char tmp[10];
    usize n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n != 0) *out++ = tmp[--n];
    return out;
}

char* put_octet(char* out, u8 v) {
    if (v >= 100) {
        *out++ = static_cast<char>('0' + v / 100);
        v %= 100;
        *out++ = static_cast<char>('0' + v / 10);
        *out++ = static_cast<char>('0' + v % 10);
    } else if (v >= 10) {
        *out++ = static_cast<char>('0' + v / 10);
        *out++ = static_cast<char>('0' + v % 10);
    } else {
        *out++ = static_cast<char>('0' + v);
    }
    return out;
}

char* put_ipv4(char* out, const Ipv4Addr& a) {
    out = put_octet(out, a.octet(0));
    for (usize i = 1; i < 4; ++i) {
        *out++ = '.';
        out = put_octet(out, a.octet(i));
    }
    return out;
}

// put_hex_segment(): lower-case hexadecimal without leading zeros.
char* put_hex_segment(char* out, u16 v) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    int shift = v >= 0x1000 ? 12 : v >= 0x100 ? 8 : v >= 0x10 ? 4 : 0;
    for (; shift >= 0; shift -= 4) *out++ = DIGITS[(v >> shift) & 0xF];
    return out;
}

char* put_ipv6(char* out, const Ipv6Addr& a) {
    u16 s[8];
    for (usize i = 0; i < 8; ++i) s[i] = a.segment(i);
    // IPv4-mapped: ::ffff:a.b.c.d.
    if (s[0] == 0 && s[1] == 0 && s[2] == 0 && s[3] == 0 && s[4] == 0 && s[5] == 0xFFFF) {
        static constexpr char PREFIX[] = "::ffff:";
        for (usize i = 0; i < 7; ++i) *out++ = PREFIX[i];
        return put_ipv4(out, Ipv4Addr(a.octet(12), a.octet(13), a.octet(14), a.octet(15)));
    }
    // The longest run of zero segments, the first among equals.
    usize best_start = 0, best_len = 0;
    for (usize i = 0; i < 8;) {
        if (s[i] != 0) {
            ++i;
            continue;
        }
        usize j = i;
        while (j < 8 && s[j] == 0) ++j;
        if (j - i > best_len) {
            best_start = i;
            best_len = j - i;
        }
        i = j;
    }
    if (best_len > 1) {
        for (usize i = 0; i < best_start; ++i) {
            if (i > 0) *out++ = ':';
            out = put_hex_segment(out, s[i]);
        }
        *out++ = ':';
        *out++ = ':';
        for (usize i = best_start + best_len; i < 8; ++i) {
            if (i > best_start + best_len) *out++ = ':';
            out = put_hex_segment(out, s[i]);
        }
        return out;
    }
    for (usize i = 0; i < 8; ++i) {
        if (i > 0) *out++ = ':';
        out = put_hex_segment(out, s[i]);
    }
    return out;
}

char* put_socket_v4(char* out, const SocketAddrV4& a) {
    out = put_ipv4(out, a.ip());
    *out++ = ':';
    return put_dec(out, a.port());
}

char* put_socket_v6(char* out, const SocketAddrV6& a) {
    *out++ = '[';
    out = put_ipv6(out, a.ip());
    if (a.scope_id() != 0) {
        *out++ = '%';
        out = put_dec(out, a.scope_id());
    }
    *out++ = ']';
    *out++ = ':';
    return put_dec(out, a.port());
}

// emit(): the rendered text, straight to the sink without width or precision, else through a
// DisplayBuffer of the type's longest text and Formatter::pad.
template <usize N>
fmt::Result emit(const char* text, usize len, fmt::Formatter& f) {
    Str s(text, len);
    if (f.width().is_none() && f.precision().is_none()) return f.write_str(s);
    DisplayBuffer<N> buf;
    if (buf.write_str(s).is_err()) [[unlikely]]
        panicking::panic("called `Result::unwrap()` on an `Err` value", LUMO_HERE);
    return f.pad(buf.as_str());
}

}  // namespace

}  // namespace lumo::core::net

namespace lumo::inline LUMO_ABI::core::fmt {

using namespace core::net;

Result Display<Ipv4Addr>::fmt(const Ipv4Addr& a, Formatter& f) {
    char buf[IPV4_MAX];
    return emit<IPV4_MAX>(buf, static_cast<usize>(put_ipv4(buf, a) - buf), f);
}

Result Display<Ipv6Addr>::fmt(const Ipv6Addr& a, Formatter& f) {
    char buf[IPV6_MAX];
    return emit<IPV6_MAX>(buf, static_cast<usize>(put_ipv6(buf, a) - buf), f);
}

Result Display<SocketAddrV4>::fmt(const SocketAddrV4& a, Formatter& f) {
    char buf[SOCKET_V4_MAX];
    return emit<SOCKET_V4_MAX>(buf, static_cast<usize>(put_socket_v4(buf, a) - buf), f);
}

Result Display<SocketAddrV6>::fmt(const SocketAddrV6& a, Formatter& f) {
    char buf[SOCKET_V6_MAX];
    return emit<SOCKET_V6_MAX>(buf, static_cast<usize>(put_socket_v6(buf, a) - buf), f);
}

}  // namespace lumo::core::fmt
