// Address texts on arbitrary bytes: whatever a parser accepts prints back in a canonical form
// that parses to the same value and prints the same again; an accepted IPv6 text is one
// inet_pton accepts too, with the same address; and every address built from the bytes prints
// to a text that parses back to it.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/net/socket_addr.hpp>

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace net = lumo::core::net;
namespace cfmt = lumo::core::fmt;

namespace {

class Sink final : public cfmt::Write {
public:
    std::string text;
    cfmt::Result write_str(lumo::Str s) override {
        text.append(s.data(), s.len());
        return lumo::core::result::Ok();
    }
};

template <class T>
std::string show(const T& v) {
    Sink s;
    if (cfmt::write(s, cfmt::format_args<"{}">(v)).is_err()) std::abort();
    return s.text;
}

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s: \"%s\"\n", what, text.c_str());
    std::abort();
}

// canonical(): a parsed value prints to a text that parses to it and prints the same again.
template <class T>
void canonical(const uint8_t* p, size_t n) {
    auto r = T::parse_ascii(lumo::core::slice::Slice<lumo::u8>(p, n));
    if (r.is_err()) return;
    T v = r.value_unchecked();
    std::string once = show(v);
    auto again = T::from_str(lumo::Str(once.data(), once.size()));
    if (again.is_err()) fail("printed text does not parse", once);
    if (!(again.value_unchecked() == v)) fail("printed text parses to another value", once);
    if (show(again.value_unchecked()) != once) fail("printing is not stable", once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    canonical<net::Ipv4Addr>(data, size);
    canonical<net::Ipv6Addr>(data, size);
    canonical<net::IpAddr>(data, size);
    canonical<net::SocketAddrV4>(data, size);
    canonical<net::SocketAddrV6>(data, size);
    canonical<net::SocketAddr>(data, size);

    // Our IPv6 grammar is a subset of inet_pton's (which allows nothing we refuse to mean
    // something else): what we accept, it accepts with the same address.
    if (size < 64) {
        auto r = net::Ipv6Addr::parse_ascii(lumo::core::slice::Slice<lumo::u8>(data, size));
        if (r.is_ok()) {
            std::string text(reinterpret_cast<const char*>(data), size);
            unsigned char back[16];
            if (inet_pton(AF_INET6, text.c_str(), back) != 1) fail("inet_pton refuses an accepted text", text);
            if (std::memcmp(back, r.value_unchecked().octets(), 16) != 0) fail("inet_pton reads another address", text);
        }
    }

    // Addresses from the bytes themselves print to texts that parse back to them.
    if (size >= 16) {
        lumo::u8 o[16];
        std::memcpy(o, data, 16);
        net::Ipv6Addr a = net::Ipv6Addr::from_octets(o);
        std::string t = show(a);
        auto back = net::Ipv6Addr::from_str(lumo::Str(t.data(), t.size()));
        if (back.is_err() || !(back.value_unchecked() == a)) fail("an address does not survive its text", t);
        lumo::u16 port = static_cast<lumo::u16>(data[0] | (data[1] << 8));
        lumo::u32 scope = data[2] & 1 ? static_cast<lumo::u32>(data[3]) << 24 | data[4] : 0;
        net::SocketAddrV6 s(a, port, 0, scope);
        std::string ts = show(s);
        auto sback = net::SocketAddr::from_str(lumo::Str(ts.data(), ts.size()));
        if (sback.is_err() || !(sback.value_unchecked() == net::SocketAddr(s))) fail("a socket address does not survive", ts);
    }
    return 0;
}
