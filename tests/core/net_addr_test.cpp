// IP and socket addresses: the strict parsers (accepted and rejected texts, the error of each
// type), the RFC 5952 printer, padding of the whole text, and parse/print round trips against
// the C library's inet_pton / inet_ntop on random addresses.
#include <lumo/core/net/socket_addr.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <random>
#include <string>

#include "support/sink.hpp"

using lumo::u16;
using lumo::u32;
using lumo::u8;
using lumo::core::net::AddrKind;
using lumo::core::net::AddrParseError;
using lumo::core::net::IpAddr;
using lumo::core::net::Ipv4Addr;
using lumo::core::net::Ipv6Addr;
using lumo::core::net::SocketAddr;
using lumo::core::net::SocketAddrV4;
using lumo::core::net::SocketAddrV6;
using lumo_test::fmt;

namespace {

// Uses the string's size and not a NUL search. The view borrows the characters, so the string has
// to outlive it.
lumo::Str S(const std::string& s) { return lumo::Str(s.data(), s.size()); }

// Folds parsing and printing into one comparable text: the printed value, or "err " followed by
// the error's message. The unchecked accessors are fine here because is_err() has already decided
// which side is present.
template <class T>
std::string parse_show(const std::string& text) {
    auto r = T::from_str(S(text));
    if (r.is_err()) return "err " + fmt<"{}">(r.error_unchecked());
    return fmt<"{}">(r.value_unchecked());
}

struct ParseCase {
    const char* text;
    // The word "err" stands for the message of the type being parsed; the table loop expands it.
    const char* v4;      // as Ipv4Addr: the printed value or "err"
    const char* v6;      // as Ipv6Addr
    const char* ip;      // as IpAddr
};

TEST(NetAddrParse, AddressTable) {
    const ParseCase cases[] = {
        {"127.0.0.1", "127.0.0.1", "err", "127.0.0.1"},
        {"0.0.0.0", "0.0.0.0", "err", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255", "err", "255.255.255.255"},
        {"127.0.0.01", "err", "err", "err"},  // leading zero
        {"00.0.0.0", "err", "err", "err"},
        {"256.0.0.1", "err", "err", "err"},
        {"1.2.3.0004", "err", "err", "err"},  // four digits
        {"1.2.3.004", "err", "err", "err"},
        {"1.2.3", "err", "err", "err"},
        {"1.2.3.4.5", "err", "err", "err"},
        {"1.2.3.4 ", "err", "err", "err"},
        {" 1.2.3.4", "err", "err", "err"},
        {"+1.2.3.4", "err", "err", "err"},
        {"1..2.3", "err", "err", "err"},
        {"", "err", "err", "err"},
        {"0000:0000:0000:0000:0000:0000:0000:0001", "err", "::1", "::1"},
        {"1:2:3:4:5:6:7::", "err", "1:2:3:4:5:6:7:0", "1:2:3:4:5:6:7:0"},
        {"::1:2:3:4:5:6:7", "err", "0:1:2:3:4:5:6:7", "0:1:2:3:4:5:6:7"},
        {"::", "err", "::", "::"},
        {":::", "err", "err", "err"},
        {"1::2::3", "err", "err", "err"},
        {"::1.2.3.4", "err", "::102:304", "::102:304"},
        {"::ffff:1.2.3.4", "err", "::ffff:1.2.3.4", "::ffff:1.2.3.4"},
        {"1.2.3.4::", "err", "err", "err"},  // IPv4 part before ::
        {"1:2:3:4:5:6:1.2.3.4", "err", "1:2:3:4:5:6:102:304", "1:2:3:4:5:6:102:304"},
        {"1:2:3:4:5:6:7:1.2.3.4", "err", "err", "err"},  // nine segments
        {"1:2:3:4:5:1.2.3.4", "err", "err", "err"},      // seven segments without ::
        {"12345::", "err", "err", "err"},                // five hex digits
        {"ABCD:ef01::", "err", "abcd:ef01::", "abcd:ef01::"},
        {"1:2:3:4:5:6:7:8:9", "err", "err", "err"},
        {"1:2:3:4:5:6:7:8::", "err", "err", "err"},
        {"::1:2:3:4:5:6:7:8", "err", "err", "err"},
        {"1:2:3:4:5:6:7", "err", "err", "err"},
        {"[::1]", "err", "err", "err"},
        {"fe80::1%2", "err", "err", "err"},
        {"g::", "err", "err", "err"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Turns the table's "err" into the full text for one type: with kind "IPv4" it becomes
        // "err invalid IPv4 address syntax". Other entries pass through unchanged. This also pins
        // that each parser reports its own kind.
        auto expect = [](const char* want, const char* kind) {
            return std::string(want) == "err" ? std::string("err invalid ") + kind + " address syntax"
                                              : std::string(want);
        };
        // The same text goes through all three parsers, so a row also shows that the general one
        // accepts exactly what one of the two specific ones does and prints it alike.
        EXPECT_EQ(parse_show<Ipv4Addr>(c.text), expect(c.v4, "IPv4"));
        EXPECT_EQ(parse_show<Ipv6Addr>(c.text), expect(c.v6, "IPv6"));
        EXPECT_EQ(parse_show<IpAddr>(c.text), expect(c.ip, "IP"));
    }
}

TEST(NetAddrParse, Ipv4RejectsLongInputBeforeParsing) {
    // 16 bytes is refused whatever it holds; 15 is parsed.
    EXPECT_TRUE(Ipv4Addr::from_str("001.002.003.004").is_err());
    // Seven characters and nine spaces make 16. The text above has 15 and fails on its leading
    // zeros, while the next one has 15 and parses.
    EXPECT_TRUE(Ipv4Addr::from_str("1.2.3.4         ").is_err());
    EXPECT_EQ(parse_show<Ipv4Addr>("100.200.255.254"), "100.200.255.254");
}

TEST(NetAddrParse, SocketTable) {
    struct Case {
        const char* text;
        const char* v4;
        const char* v6;
        const char* any;
    };
    // Ports differ from octets in that leading zeros are allowed, so ":080" reads as 80, but a
    // sign is not. A scope id of 0 is accepted and then left out when printed, and 4294967295 is
    // the largest that fits 32 bits.
    const Case cases[] = {
        {"1.2.3.4:80", "1.2.3.4:80", "err", "1.2.3.4:80"},
        {"1.2.3.4:080", "1.2.3.4:80", "err", "1.2.3.4:80"},
        {"1.2.3.4:0", "1.2.3.4:0", "err", "1.2.3.4:0"},
        {"1.2.3.4:65535", "1.2.3.4:65535", "err", "1.2.3.4:65535"},
        {"1.2.3.4:65536", "err", "err", "err"},
        {"1.2.3.4:", "err", "err", "err"},
        {"1.2.3.4", "err", "err", "err"},
        {"1.2.3.4:+80", "err", "err", "err"},
        {"[::1]:80", "err", "[::1]:80", "[::1]:80"},
        {"[fe80::1%2]:80", "err", "[fe80::1%2]:80", "[fe80::1%2]:80"},
        {"[fe80::1%0]:80", "err", "[fe80::1]:80", "[fe80::1]:80"},
        {"[::1%4294967295]:1", "err", "[::1%4294967295]:1", "[::1%4294967295]:1"},
        {"[::1%4294967296]:80", "err", "err", "err"},  // scope id overflow
        {"[::1%]:80", "err", "err", "err"},
        {"[::1]", "err", "err", "err"},
        {"::1:80", "err", "err", "err"},
        {"[1.2.3.4]:80", "err", "err", "err"},
        {"[::1]:80 ", "err", "err", "err"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Here `kind` brings its own trailing space, so an empty kind gives "invalid socket
        // address syntax" without a double space.
        auto expect = [](const char* want, const char* kind) {
            return std::string(want) == "err" ? std::string("err invalid ") + kind + "socket address syntax"
                                              : std::string(want);
        };
        EXPECT_EQ(parse_show<SocketAddrV4>(c.text), expect(c.v4, "IPv4 "));
        EXPECT_EQ(parse_show<SocketAddrV6>(c.text), expect(c.v6, "IPv6 "));
        EXPECT_EQ(parse_show<SocketAddr>(c.text), expect(c.any, ""));
    }
    // Printing alone would not show how the parts are stored, so the fields are read directly. The
    // text has no place for a flow label, so it comes out as 0.
    auto v6 = SocketAddrV6::from_str("[fe80::1%2]:80");
    ASSERT_TRUE(v6.is_ok());
    EXPECT_EQ(v6.value_unchecked().scope_id(), 2u);
    EXPECT_EQ(v6.value_unchecked().flowinfo(), 0u);
    EXPECT_EQ(v6.value_unchecked().port(), 80);
}

TEST(NetAddrParse, ErrorMessagesAndForms) {
    struct Case {
        AddrKind kind;
        const char* message;
        const char* debug;
    };
    const Case cases[] = {
        {AddrKind::Ip, "invalid IP address syntax", "AddrParseError(Ip)"},
        {AddrKind::Ipv4, "invalid IPv4 address syntax", "AddrParseError(Ipv4)"},
        {AddrKind::Ipv6, "invalid IPv6 address syntax", "AddrParseError(Ipv6)"},
        {AddrKind::Socket, "invalid socket address syntax", "AddrParseError(Socket)"},
        {AddrKind::SocketV4, "invalid IPv4 socket address syntax", "AddrParseError(SocketV4)"},
        {AddrKind::SocketV6, "invalid IPv6 socket address syntax", "AddrParseError(SocketV6)"},
    };
    for (const Case& c : cases) {
        AddrParseError e(c.kind);
        EXPECT_EQ(fmt<"{}">(e), c.message);
        EXPECT_EQ(fmt<"{:?}">(e), c.debug);
    }
    // Display pads.
    EXPECT_EQ(fmt<"[{:>30}]">(AddrParseError(AddrKind::Ip)), "[     invalid IP address syntax]");
    // Precision cuts the message to its first 7 characters, as it does for a string.
    EXPECT_EQ(fmt<"[{:.7}]">(AddrParseError(AddrKind::Ip)), "[invalid]");
}

TEST(NetAddrPrint, Ipv6Table) {
    struct Case {
        Ipv6Addr addr;
        const char* text;
    };
    // The longest run of zero segments is shortened, wherever it stands: in 1:0:0:1:0:0:0:1 the
    // second run has three zeros against two, so the first run is written out. Runs of equal
    // length go to the first.
    const Case cases[] = {
        {Ipv6Addr(1, 0, 0, 1, 0, 0, 0, 1), "1:0:0:1::1"},
        {Ipv6Addr(1, 0, 0, 2, 0, 0, 3, 4), "1::2:0:0:3:4"},  // first of two equal runs
        {Ipv6Addr(1, 0, 2, 3, 4, 5, 6, 7), "1:0:2:3:4:5:6:7"},  // one zero is not compressed
        {Ipv6Addr(), "::"},
        {Ipv6Addr(0, 0, 0, 0, 0, 0, 0, 1), "::1"},
        {Ipv6Addr(1, 0, 0, 0, 0, 0, 0, 0), "1::"},
        {Ipv6Addr(0, 0, 0, 0, 0, 0xFFFF, 0xC000, 0x201), "::ffff:192.0.2.1"},
        {Ipv6Addr(0, 0, 0, 0, 0, 0, 0xC000, 0x201), "::c000:201"},  // compatible: plain hex
        {Ipv6Addr(0, 0, 0, 0, 1, 0xFFFF, 0xC000, 0x201), "::1:ffff:c000:201"},
        {Ipv6Addr(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF),
         "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {Ipv6Addr(0x2001, 0xdb8, 0, 0, 1, 0, 0, 1), "2001:db8::1:0:0:1"},
        {Ipv6Addr(0x2001, 0xdb8, 0, 0, 0, 1, 0, 0), "2001:db8::1:0:0"},
        {Ipv6Addr(0xabc, 0, 0xd, 0, 0, 0, 0xe, 0), "abc:0:d::e:0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fmt<"{}">(c.addr), c.text);
        // Debug prints the same text as Display, and wrapping the address in IpAddr adds nothing
        // to it.
        EXPECT_EQ(fmt<"{:?}">(c.addr), c.text);
        EXPECT_EQ(fmt<"{}">(IpAddr(c.addr)), c.text);
    }
}

TEST(NetAddrPrint, PaddingAppliesToTheWholeText) {
    Ipv6Addr mapped(0, 0, 0, 0, 0, 0xFFFF, 0xC000, 0x201);
    EXPECT_EQ(fmt<"{:>20}">(mapped), "    ::ffff:192.0.2.1");
    Ipv4Addr v4(1, 2, 3, 4);
    // Seven characters in 20 leave 13 spaces; the odd one goes to the right, giving 6 and 7.
    EXPECT_EQ(fmt<"{:^20}">(v4), "      1.2.3.4       ");
    // The cut counts characters of the finished text, so it can fall between octets.
    EXPECT_EQ(fmt<"{:.3}">(v4), "1.2");
    EXPECT_EQ(fmt<"{:*<12}">(SocketAddrV4(v4, 80)), "1.2.3.4:80**");
    EXPECT_EQ(fmt<"{:>16?}">(IpAddr(v4)), "         1.2.3.4");
    // The longest texts fit their buffers.
    SocketAddrV6 longest(Ipv6Addr(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF), 65535, 7,
                         4294967295u);
    std::string text = "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff%4294967295]:65535";
    // 58 is 39 for the address, 10 for the scope id, 5 for the port, and 4 for the brackets, "%"
    // and ":".
    EXPECT_EQ(text.size(), 58u);
    // Without an alignment the text goes to the left, so the 2 missing characters follow it.
    EXPECT_EQ(fmt<"{:60}">(longest), text + "  ");
    // A width smaller than the text leaves it whole.
    EXPECT_EQ(fmt<"{:1}">(Ipv4Addr::BROADCAST), "255.255.255.255");
}

TEST(NetAddrPrint, SocketForms) {
    SocketAddrV6 a(Ipv6Addr::LOCALHOST, 8080, 0, 0);
    SocketAddrV6 b(Ipv6Addr::LOCALHOST, 8080, 12345, 0);  // the flow label is never printed
    SocketAddrV6 c(Ipv6Addr(0xfe80, 0, 0, 0, 0, 0, 0, 1), 80, 0, 3);
    EXPECT_EQ(fmt<"{}">(a), "[::1]:8080");
    EXPECT_EQ(fmt<"{}">(b), fmt<"{}">(a));
    EXPECT_EQ(fmt<"{}">(c), "[fe80::1%3]:80");
    // The general type prints like the one it holds, also under Debug.
    EXPECT_EQ(fmt<"{:?}">(SocketAddr(c)), "[fe80::1%3]:80");
    EXPECT_EQ(fmt<"{}">(SocketAddr(IpAddr(Ipv4Addr::LOCALHOST), 1)), "127.0.0.1:1");
    EXPECT_EQ(fmt<"{}">(SocketAddr(IpAddr(Ipv6Addr::UNSPECIFIED), 0)), "[::]:0");
}

TEST(NetAddrPrint, AFailingSinkReportsTheError) {
    lumo_test::FailingSink sink(3);
    // The sink's refusal has to come back from write; an address printer that dropped it would
    // make a cut text look complete.
    EXPECT_TRUE(lumo::core::fmt::write(sink, lumo::core::fmt::format_args<"{}">(Ipv4Addr(1, 2, 3, 4))).is_err());
}

TEST(NetAddrValues, BitsOrderAndBitwiseAssignments) {
    Ipv4Addr a(192, 168, 1, 77);
    // The mask clears the last octet, 77 & 0 = 0, and the or below sets all its bits.
    a &= Ipv4Addr(255, 255, 255, 0);
    EXPECT_EQ(a, Ipv4Addr(192, 168, 1, 0));
    a |= Ipv4Addr(0, 0, 0, 255);
    EXPECT_EQ(a, Ipv4Addr(192, 168, 1, 255));
    // The first octet is the most significant byte: 0x7F is 127.
    EXPECT_EQ(Ipv4Addr::from_bits(0x7F000001), Ipv4Addr::LOCALHOST);
    // Ordering runs from the first octet on: the third one decides, 3 < 4, although the last is
    // larger on the left side.
    EXPECT_LT(Ipv4Addr(1, 2, 3, 4), Ipv4Addr(1, 2, 4, 0));

    Ipv6Addr m(0x2001, 0xdb8, 0x1234, 0x5678, 1, 2, 3, 4);
    // Keeps the first three segments, 48 bits, and clears the rest.
    m &= Ipv6Addr(0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0);
    EXPECT_EQ(m, Ipv6Addr(0x2001, 0xdb8, 0x1234, 0, 0, 0, 0, 0));
    m |= Ipv6Addr(0, 0, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(fmt<"{}">(m), "2001:db8:1234::1");
    EXPECT_EQ(Ipv6Addr::from_bits(1), Ipv6Addr::LOCALHOST);
    EXPECT_EQ(m.segment(1), 0xdb8);

    // The largest IPv4 address against the smallest IPv6 one: the family decides before the value
    // does.
    EXPECT_LT(IpAddr(Ipv4Addr::BROADCAST), IpAddr(Ipv6Addr::UNSPECIFIED));
    // Both hold the number 1, yet addresses of different families are unequal.
    EXPECT_NE(IpAddr(Ipv4Addr(0, 0, 0, 1)), IpAddr(Ipv6Addr::LOCALHOST));
    EXPECT_EQ(Ipv4Addr(1, 2, 3, 4).to_ipv6_mapped().to_ipv4_mapped().unwrap(), Ipv4Addr(1, 2, 3, 4));
    // Only addresses under ::ffff:0:0/96 convert back, so the loopback address gives none.
    EXPECT_TRUE(Ipv6Addr::LOCALHOST.to_ipv4_mapped().is_none());
    // The flow label takes part in equality although the printed texts of these two are the same.
    EXPECT_NE(SocketAddrV6(Ipv6Addr::LOCALHOST, 1, 5, 0), SocketAddrV6(Ipv6Addr::LOCALHOST, 1, 0, 0));
}

// Random addresses: our text equals inet_ntop's where the two forms agree by definition (IPv4
// always; IPv6 except the C library's special forms), parsing our text and inet_ntop's text
// gives the address back, and inet_pton accepts what we print.
TEST(NetAddrRoundTrip, RandomAddressesAgainstTheCLibrary) {
    // A fixed seed gives the same addresses on each run, so a failure can be repeated.
    std::mt19937_64 rng(20261221);
    for (int n = 0; n < 20000; ++n) {
        u8 o[16];
        for (u8& b : o) {
            // Zero runs are where the printer's choices are.
            u32 r = static_cast<u32>(rng());
            // The two low bits decide and bits 8 to 15 give the value, so the choice does not
            // colour the byte. About three bytes in four become zero.
            b = (r & 3) == 0 ? static_cast<u8>(r >> 8) : 0;
        }
        // Every seventh address becomes an IPv4-mapped one, which random bytes would hardly
        // produce. The commas keep both assignments and the memset under the one if; the last four
        // octets stay random.
        if (n % 7 == 0) o[10] = o[11] = 0xFF, std::memset(o, 0, 10);
        Ipv6Addr a = Ipv6Addr::from_octets(o);
        std::string ours = fmt<"{}">(a);
        char theirs[INET6_ADDRSTRLEN];
        ASSERT_NE(inet_ntop(AF_INET6, o, theirs, sizeof theirs), nullptr);
        u8 back[16];
        // inet_pton reads up to a NUL, hence c_str() and not a view.
        ASSERT_EQ(inet_pton(AF_INET6, ours.c_str(), back), 1) << ours;
        ASSERT_EQ(std::memcmp(back, o, 16), 0) << ours;
        auto p1 = Ipv6Addr::from_str(S(ours));
        ASSERT_TRUE(p1.is_ok()) << ours;
        ASSERT_EQ(p1.value_unchecked(), a);
        // The C library may spell the same address in another way, so its text is compared by
        // parsed value and not by characters.
        auto p2 = Ipv6Addr::from_str(lumo::Str(theirs));
        ASSERT_TRUE(p2.is_ok()) << theirs;
        ASSERT_EQ(p2.value_unchecked(), a);

        // Three octets reuse the mostly zero bytes above and the third is drawn fresh, which mixes
        // zeros with one-, two- and three-digit octets.
        Ipv4Addr v4(o[12], o[13], static_cast<u8>(rng()), o[15]);
        std::string t4 = fmt<"{}">(v4);
        char c4[INET_ADDRSTRLEN];
        ASSERT_NE(inet_ntop(AF_INET, v4.octets(), c4, sizeof c4), nullptr);
        ASSERT_EQ(t4, c4);
        ASSERT_EQ(Ipv4Addr::from_str(S(t4)).unwrap(), v4);
    }
}

// Ipv6Addr::from_str and IpAddr::from_str (IPv4 first, then the IPv6 reader from the same
// start) must agree on every text that is no IPv4 address: what is accepted and its value. The
// texts are built from the grammar's pieces and its near misses.
TEST(NetAddrParse, Ipv6EntryPointsAgreeOnGrammarTexts) {
    std::mt19937_64 rng(5952);
    const char* odd[] = {":::", ".", "1.2.3.4", "255.0.0.1", "01.2.3.4", "%1", "]", ""};
    // Indexes 0 to 21 are hex digits of both cases, and index 22 is the "g" that no group may
    // contain.
    const char hex[] = "0123456789abcdefABCDEFg";
    int accepted = 0;
    for (int n = 0; n < 60000; ++n) {
        // Groups of 1 to 4 digits (now and then none, five or a non-digit) joined by ":", one
        // "::" now and then, and now and then a piece that belongs elsewhere.
        std::string t;
        // From 0 to 9 groups, which lands on both sides of the eight segments of a full address.
        int groups = static_cast<int>(rng() % 10);
        if (rng() % 4 == 0) t += "::";
        for (int k = 0; k < groups; ++k) {
            if (k > 0) t += rng() % 6 == 0 ? "::" : ":";
            int digits = 1 + static_cast<int>(rng() % 4);
            // One group in sixteen has 0 or 5 digits, just outside the allowed 1 to 4.
            if (rng() % 16 == 0) digits = static_cast<int>(rng() % 2) * 5;
            // Modulus 22 stays within the hex digits; one draw in sixteen uses 23 and can then
            // reach the "g".
            for (int d = 0; d < digits; ++d) t += hex[rng() % (rng() % 16 == 0 ? 23 : 22)];
            if (rng() % 24 == 0) t += odd[rng() % (sizeof odd / sizeof *odd)];
        }
        if (rng() % 4 == 0) t += "::";
        // Such a text is left out because the general parser accepts it as IPv4 while the IPv6 one
        // refuses it.
        if (Ipv4Addr::from_str(S(t)).is_ok()) continue;
        auto v6 = Ipv6Addr::from_str(S(t));
        auto general = IpAddr::from_str(S(t));
        ASSERT_EQ(v6.is_ok(), general.is_ok()) << t;
        if (v6.is_ok()) {
            ++accepted;
            ASSERT_TRUE(general.value_unchecked().is_ipv6()) << t;
            ASSERT_EQ(v6.value_unchecked(), general.value_unchecked().v6_unchecked()) << t;
        }
    }
    EXPECT_GT(accepted, 1000);  // the generator reaches the accepting forms
}

// Ipv4Addr::from_str (which refuses long texts before parsing), IpAddr::from_str and inet_pton
// (the same strict grammar: four decimal octets, no leading zeros) agree on grammar texts.
TEST(NetAddrParse, Ipv4WholeTextAgreesWithInetPtonAndTheGeneralReader) {
    std::mt19937_64 rng(791);
    // Ten of the 13 entries are a plain dot, so most joins are right and a fair share of the texts
    // stays valid.
    const char* seps[] = {".", ".", ".", ".", ".", ".", ".", ".", ".", ".", "..", ":", ""};
    int accepted = 0;
    for (int n = 0; n < 60000; ++n) {
        std::string t;
        // Three texts in four have four octets; the others have 1 to 5.
        int octets = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % 5) : 4;
        for (int k = 0; k < octets; ++k) {
            if (k > 0) t += seps[rng() % (sizeof seps / sizeof *seps)];
            int digits = rng() % 8 == 0 ? static_cast<int>(rng() % 5) : 1 + static_cast<int>(rng() % 3);
            // Writes a number up to 299, so 256 to 299 test the range without leading zeros. The
            // digit-by-digit branch can yield leading zeros, empty octets and four digits.
            if (digits != 0 && rng() % 2 == 0) t += std::to_string(rng() % 300);
            else for (int d = 0; d < digits; ++d) t += static_cast<char>('0' + rng() % 10);
        }
        auto ours = Ipv4Addr::from_str(S(t));
        auto general = IpAddr::from_str(S(t));
        in_addr c;
        // inet_pton returns 1 for a valid text and 0 for an invalid one.
        bool theirs = inet_pton(AF_INET, t.c_str(), &c) == 1;
        ASSERT_EQ(ours.is_ok(), theirs) << t;
        // The general parser may also accept a text as IPv6, which counts as a refusal in this
        // comparison.
        ASSERT_EQ(ours.is_ok(), general.is_ok() && general.value_unchecked().is_ipv4()) << t;
        if (ours.is_ok()) {
            ++accepted;
            // in_addr holds network byte order, the same order as the octets, so the raw bytes can
            // be compared.
            ASSERT_EQ(std::memcmp(ours.value_unchecked().octets(), &c, 4), 0) << t;
            ASSERT_EQ(ours.value_unchecked(), general.value_unchecked().v4_unchecked()) << t;
        }
    }
    // Guards against a generator that makes nothing but invalid texts, where both sides would
    // agree by refusing.
    EXPECT_GT(accepted, 1000);
}

}  // namespace
