// Demangling of both schemes: the entry (tails, suffixes, recognition), the legacy elements and
// escapes, the v0 grammar in plain and alternate form, errors while printing, the depth and
// size limits.
#include <lumo/demangle/demangle.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"

namespace dm = lumo::demangle;
using lumo::Str;

namespace {

Str S(const std::string& s) { return Str(s.data(), s.size()); }

std::string plain(const std::string& sym) { return lumo_test::fmt<"{}">(dm::demangle(S(sym))); }
std::string alt(const std::string& sym) { return lumo_test::fmt<"{:#}">(dm::demangle(S(sym))); }

bool recognised(const std::string& sym) { return dm::try_demangle(S(sym)).is_ok(); }

// One row of a display table: the input, its plain display, and its alternate display
// (nullptr: the same as the plain one).
struct Row {
    const char* input;
    const char* display;
    const char* alternate;
};

void check_rows(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        EXPECT_EQ(plain(r.input), r.display) << r.input;
        EXPECT_EQ(alt(r.input), r.alternate ? r.alternate : r.display) << r.input << " {:#}";
    }
}

// A base-62 integer as the v0 grammar writes it: "_" for 0, else the digits of n - 1 and "_".
std::string b62(size_t n) {
    if (n == 0) return "_";
    const char* alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    size_t v = n - 1;
    std::string d;
    do {
        d.insert(d.begin(), alphabet[v % 62]);
        v /= 62;
    } while (v != 0);
    return d + "_";
}

// ---------------------------------------------------------------------------------------------
// Legacy scheme

TEST(DemangleLegacy, DisplayTable) {
    check_rows({
        {"_ZN4testE", "test", nullptr},
        {"_ZN3foo3barE", "foo::bar", nullptr},
        {"_ZN3foo17h05af221e174051e9E", "foo::h05af221e174051e9", "foo"},
        {"_ZN11$LT$foo$GT$3barE", "<foo>::bar", nullptr},
        {"_ZN4a..b3fooE", "a::b::foo", nullptr},
        {"_ZN12_$LT$i32$GT$E", "<i32>", nullptr},
        {"_ZN3fooE.llvm.1A2B", "foo", nullptr},
        {"_ZN3fooE.llvm.1a2b", "foo.llvm.1a2b", nullptr},
        {"_ZN3fooE.isra.0", "foo.isra.0", nullptr},
        {"_ZN3fooEbar", "_ZN3fooEbar", nullptr},
        {"_ZN3fooE.a b", "_ZN3fooE.a b", nullptr},
        {"_ZNE", "", nullptr},
        {"_ZN3fo", "_ZN3fo", nullptr},
        {"_ZN6a$XY$bE", "a$XY$b", nullptr},
        {"_ZN6a$u7e$E", "a~", nullptr},
        {"_ZN6a$u7E$E", "a$u7E$", nullptr},
        {"_ZN13_$LT$i32$GT$E", "_ZN13_$LT$i32$GT$E", nullptr},
        {"bar.llvm.1A2B", "bar", nullptr},
    });
}

TEST(DemangleLegacy, RecognitionOfTheTableRows) {
    EXPECT_TRUE(recognised("_ZNE"));
    EXPECT_TRUE(recognised("_ZN3fooE.isra.0"));
    EXPECT_FALSE(recognised("_ZN3fooEbar"));
    EXPECT_FALSE(recognised("_ZN3fooE.a b"));
    EXPECT_FALSE(recognised("_ZN3fo"));
    EXPECT_FALSE(recognised("_ZN13_$LT$i32$GT$E"));
    EXPECT_FALSE(recognised("bar.llvm.1A2B"));
}

TEST(DemangleLegacy, PrefixesAndEnvelope) {
    check_rows({
        {"ZN3foo3barE", "foo::bar", nullptr},
        {"__ZN3foo3barE", "foo::bar", nullptr},
        {"_ZN3fooE", "foo", nullptr},
        {"_ZN", "_ZN", nullptr},                // nothing after the prefix
        {"_ZN3foo", "_ZN3foo", nullptr},        // no closing E
        {"_ZNx3fooE", "_ZNx3fooE", nullptr},    // an element must start with a digit
        {"_ZN99999999999999999999999fooE", "_ZN99999999999999999999999fooE", nullptr},  // length overflows
        {"_Z3foo", "_Z3foo", nullptr},          // not the nested-name envelope
        {"_ZN3foo3barE.cold", "foo::bar.cold", nullptr},
        {"_ZN3foo3barE.", "foo::bar.", nullptr},
        {"_ZN3foo3barE..", "foo::bar..", nullptr},
    });
    // Only as many elements as counted are printed; what follows the E is the suffix.
    EXPECT_EQ(plain("_ZN1a1bE.x.y"), "a::b.x.y");
}

TEST(DemangleLegacy, NonAsciiAfterThePrefixPrintsUnchanged) {
    const std::string sym = "_ZN5f\xc3\xb6oo3barE";
    EXPECT_FALSE(recognised(sym));
    EXPECT_EQ(plain(sym), sym);
    EXPECT_FALSE(recognised("_ZN3fooE\xc3\xb6"));
}

TEST(DemangleLegacy, Escapes) {
    check_rows({
        {"_ZN4$SP$E", "@", nullptr},
        {"_ZN4$BP$E", "*", nullptr},
        {"_ZN4$RF$E", "&", nullptr},
        {"_ZN4$LT$E", "<", nullptr},
        {"_ZN4$GT$E", ">", nullptr},
        {"_ZN4$LP$E", "(", nullptr},
        {"_ZN4$RP$E", ")", nullptr},
        {"_ZN3$C$E", ",", nullptr},
        {"_ZN5$u20$E", " ", nullptr},
        {"_ZN7$u00e9$E", "\xc3\xa9", nullptr},
        {"_ZN8$u1f600$E", "\xf0\x9f\x98\x80", nullptr},
        {"_ZN5$u0a$E", "$u0a$", nullptr},        // a control character
        {"_ZN5$u7f$E", "$u7f$", nullptr},        // DEL
        {"_ZN5$u9f$E", "$u9f$", nullptr},        // C1 control
        {"_ZN5$ua0$E", "\xc2\xa0", nullptr},     // the first character after the C1 controls
        {"_ZN7$ud800$E", "$ud800$", nullptr},    // a surrogate
        {"_ZN9$u110000$E", "$u110000$", nullptr},  // beyond U+10FFFF
        {"_ZN12$u100000000$E", "$u100000000$", nullptr},  // more than 32 bits
        {"_ZN12$u000000041$E", "A", nullptr},    // leading zeros still fit
        {"_ZN3$u$E", "$u$", nullptr},            // no digits
        {"_ZN5$ug1$E", "$ug1$", nullptr},        // not a hexadecimal digit
        {"_ZN4$Lt$E", "$Lt$", nullptr},
        {"_ZN2$$E", "$$", nullptr},              // an empty escape
        {"_ZN4a$LTE", "a$LT", nullptr},          // no closing sign: the rest as it is
        {"_ZN15a$LT$b$XX$c$GT$E", "a<b$XX$c$GT$", nullptr},
        {"_ZN10$LT$$GT$..E", "<>::", nullptr},
        {"_ZN3a.bE", "a.b", nullptr},
        {"_ZN2a.E", "a.", nullptr},
        {"_ZN5a...bE", "a::.b", nullptr},
        {"_ZN2_$E", "$", nullptr},               // "_$" loses its underscore
        {"_ZN4_$C$E", ",", nullptr},
        {"_ZN2_aE", "_a", nullptr},
    });
}

TEST(DemangleLegacy, HashElement) {
    check_rows({
        {"_ZN3foo1hE", "foo::h", "foo"},                        // a lone h is a hash
        {"_ZN3foo5hABCDE", "foo::hABCD", "foo"},                // upper-case digits too
        {"_ZN3foo5hxyzwE", "foo::hxyzw", nullptr},              // not hexadecimal
        {"_ZN17h05af221e174051e93fooE", "h05af221e174051e9::foo", nullptr},  // only the last element
        {"_ZN17h05af221e174051e9E", "h05af221e174051e9", ""},
        {"_ZN3foo17h05af221e174051e9E.llvm.12AB", "foo::h05af221e174051e9", "foo"},
        {"_ZN3foo17h05af221e174051e9E.cold.1", "foo::h05af221e174051e9.cold.1", "foo.cold.1"},
    });
}

// ---------------------------------------------------------------------------------------------
// The entry

TEST(Demangle, LlvmTail) {
    // Only digits, A-F and '@' qualify, after the first ".llvm.".
    EXPECT_EQ(plain("_ZN3fooE.llvm."), "foo");
    EXPECT_EQ(plain("_ZN3fooE.llvm.0123456789ABCDEF@"), "foo");
    EXPECT_EQ(plain("_ZN3fooE.llvm.12G"), "foo.llvm.12G");
    EXPECT_EQ(plain("_ZN3fooE.llvm.1.llvm.2"), "foo.llvm.1.llvm.2");
    EXPECT_EQ(plain("x.llvm.99"), "x");
    EXPECT_EQ(dm::demangle(Str("_ZN3fooE.llvm.1A2B")).as_str(), Str("_ZN3fooE"));
    EXPECT_EQ(dm::demangle(Str("_ZN3fooE.llvm.1a2b")).suffix(), Str(".llvm.1a2b"));
}

TEST(Demangle, SuffixMustBeDotAndPrintableAscii) {
    EXPECT_EQ(plain("_ZN3fooE.a~!"), "foo.a~!");
    EXPECT_EQ(plain("_ZN3fooE.a\tb"), "_ZN3fooE.a\tb");
    EXPECT_EQ(plain("_ZN3fooE.a\x7f"), "_ZN3fooE.a\x7f");
    EXPECT_EQ(plain("_RNvC3foo3bar.constprop.0"), "foo::bar.constprop.0");
    EXPECT_EQ(alt("_RNvCs0_3foo3bar.cold"), "foo::bar.cold");
}

TEST(Demangle, NotMangledPrintsUnchanged) {
    for (const char* s : {"", "main", "_Z3foov", "_R", "R", "__R", "_RX", "_Rn", "foo::bar", "_ZN"}) {
        EXPECT_FALSE(recognised(s)) << s;
        EXPECT_EQ(plain(s), s);
        EXPECT_EQ(alt(s), s);
    }
}

TEST(Demangle, TryDemangleAndAccessors) {
    auto r = dm::try_demangle(Str("_RNvC3foo3bar"));
    ASSERT_TRUE(r.is_ok());
    const dm::Demangle& d = r.value_unchecked();
    ASSERT_TRUE(d.style().is_some());
    EXPECT_EQ(d.style()->kind(), dm::DemangleStyle::Kind::V0);
    EXPECT_EQ(d.style()->as_v0()->inner(), Str("NvC3foo3bar"));
    EXPECT_TRUE(d.style()->as_legacy().is_none());

    auto l = dm::try_demangle(Str("_ZN3foo3barE.x"));
    ASSERT_TRUE(l.is_ok());
    EXPECT_EQ(l.value_unchecked().style()->as_legacy()->elements(), 2u);
    EXPECT_EQ(l.value_unchecked().suffix(), Str(".x"));

    auto e = dm::try_demangle(Str("main"));
    ASSERT_TRUE(e.is_err());
    EXPECT_EQ(lumo_test::fmt<"{:?}">(e.error_unchecked()), "TryDemangleError");
    // Debug is the same as Display.
    EXPECT_EQ(lumo_test::fmt<"{:?}">(dm::demangle(Str("_ZN3foo3barE"))), "foo::bar");
    EXPECT_EQ(lumo_test::fmt<"{:#?}">(dm::demangle(Str("_ZN3foo1hE"))), "foo");
}

TEST(Demangle, SinkFailurePropagates) {
    // Whatever budget the sink has, a refusal comes back as the error, and what it took is the
    // start of the full display.
    for (const char* sym : {"_ZN3foo3barE", "_RINvC3foo3barhE", "main", "_ZN3fooE.cold"}) {
        const std::string full = plain(sym);
        for (size_t budget = 0; budget < full.size(); ++budget) {
            lumo_test::FailingSink sink(budget);
            lumo::core::fmt::Formatter f(sink);
            EXPECT_TRUE(lumo::core::fmt::Display<dm::Demangle>::fmt(dm::demangle(Str(sym)), f).is_err()) << sym << " " << budget;
            EXPECT_EQ(full.compare(0, sink.text.size(), sink.text), 0) << sym << " " << budget;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// v0 scheme

TEST(DemangleV0, DisplayTable) {
    check_rows({
        {"_RNvCs0_3foo3bar", "foo[2]::bar", "foo::bar"},
        {"_RC3foo", "foo", nullptr},
        {"_RNvC3foo3bar.llvm.ABC", "foo::bar", nullptr},
        {"_RINvC3foo3barhE", "foo::bar::<u8>", nullptr},
        {"_RNCNvC3foo3bar0", "foo::bar::{closure#0}", nullptr},
        {"_RINvC3foo3barKj5_E", "foo::bar::<5usize>", "foo::bar::<5>"},
        {"_RINvC3foo3barKb1_E", "foo::bar::<true>", nullptr},
        {"_RINvC3foo3barKc61_E", "foo::bar::<'a'>", nullptr},
        {"_RINvC3foo3barTmmEE", "foo::bar::<(u32, u32)>", nullptr},
        {"_RINvC3foo3barThEE", "foo::bar::<(u8,)>", nullptr},
        {"_RINvC3foo3barRShE", "foo::bar::<&[u8]>", nullptr},
        {"_RNvC3foo3barx", "_RNvC3foo3barx", nullptr},
        {"_RNvC3foo3barX", "_RNvC3foo3barX", nullptr},
        {"_RNCNvC3foo3bars_1a", "foo::bar::{closure:a#1}", nullptr},
        {"_RNSNvC3foo3bar0", "foo::bar::{shim#0}", nullptr},
        {"_RNvC3foou8gdel_5qa", "foo::g\xc3\xb6" "del", nullptr},
        {"_RINvC3foo3barFG_RL0_hEuE", "foo::bar::<for<'a> fn(&'a u8)>", nullptr},
        {"_RINvC3foo3barFUKCEuE", "foo::bar::<unsafe extern \"C\" fn()>", nullptr},
        {"_RINvC3foo3barFK5sys_vEuE", "foo::bar::<extern \"sys-v\" fn()>", nullptr},
        {"_RINvC3foo3barAhj4_E", "foo::bar::<[u8; 4usize]>", "foo::bar::<[u8; 4]>"},
        {"_RINvC3foo3barDNvC3foo5Traitp4ItemhEL_E", "foo::bar::<dyn foo::Trait<Item = u8>>", nullptr},
        {"_RINvC3foo3barQL_hE", "foo::bar::<&mut u8>", nullptr},
        {"_RINvC3foo3barKRe616263_E", "foo::bar::<\"abc\">", nullptr},
        {"_RINvC3foo3barKAj1_j2_EE", "foo::bar::<{[1usize, 2usize]}>", "foo::bar::<{[1, 2]}>"},
        {"_RINvC3foo3barKVNvC3foo1SS1xj1_EE", "foo::bar::<{foo::S { x: 1usize }}>", "foo::bar::<{foo::S { x: 1 }}>"},
        {"_RINvC3foo3barKy112233445566778899_E", "foo::bar::<0x112233445566778899u64>", "foo::bar::<0x112233445566778899>"},
        {"_RINvC3foo3barKpE", "foo::bar::<_>", nullptr},
        {"_RINvC3foo3barWmONRm1_m9_EE", "foo::bar::<u32 is !null | 1u32..=9u32>", "foo::bar::<u32 is !null | 1..=9>"},
        {"_RINvC3foo3barwTmEE", "foo::bar::<#[splat] (u32,)>", nullptr},
        {"_RINvC3foo3barB0_E", "foo::bar::<foo::bar>", nullptr},
    });
}

TEST(DemangleV0, PrefixesAndInstantiatingPackage) {
    check_rows({
        {"RNvC3foo3bar", "foo::bar", nullptr},
        {"__RNvC3foo3bar", "foo::bar", nullptr},
        // A second path names the instantiating package: validated, not printed.
        {"_RNvC3foo3barC4core", "foo::bar", nullptr},
        {"_RNvC3foo3barC4core.cold", "foo::bar.cold", nullptr},
        {"_RNvC3foo3barC4core4rest", "_RNvC3foo3barC4core4rest", nullptr},
        {"_RNvC3foo3barC", "_RNvC3foo3barC", nullptr},
        {"_RnvC3foo3bar", "_RnvC3foo3bar", nullptr},  // a lower-case letter after the prefix
        {"_RNvC3f\xc3\xb6o3bar", "_RNvC3f\xc3\xb6o3bar", nullptr},
    });
}

TEST(DemangleV0, Paths) {
    check_rows({
        {"_RCs_3foo", "foo[1]", "foo"},
        {"_RCsa_3foo", "foo[c]", "foo"},
        {"_RCsZ_3foo", "foo[3f]", "foo"},
        {"_RNvC3foo0", "foo", nullptr},                              // an empty lower-case name is left out
        {"_RNvNtC3std3fmt5write", "std::fmt::write", nullptr},
        {"_RNCNCNvC3foo3bar00", "foo::bar::{closure#0}::{closure#0}", nullptr},
        {"_RNCNvC3foo3bars0_0", "foo::bar::{closure#2}", nullptr},
        {"_RNXNvC3foo3bar1x", "foo::bar::{X:x#0}", nullptr},      // another upper-case namespace
        {"_RNSNvC3foo3bar4vtbl", "foo::bar::{shim:vtbl#0}", nullptr},
        {"_RNvMNtC3foo3barNtB2_3Baz3new", "<foo::bar::Baz>::new", nullptr},
        {"_RNvXNtC3foo3barNtB2_3BazNtNtC4core3fmt7Display3fmt",
         "<foo::bar::Baz as core::fmt::Display>::fmt", nullptr},
        {"_RNvYNtC3foo3BazNtC3foo5Trait4call", "<foo::Baz as foo::Trait>::call", nullptr},
        {"_RINvC3foo3barmmE", "foo::bar::<u32, u32>", nullptr},
        {"_RINvC3foo3barEB0_", "foo::bar::<>", nullptr},
        // Generic arguments of a path in type position print without "::".
        {"_RINvC3foo3barINtC3foo3VechEE", "foo::bar::<foo::Vec<u8>>", nullptr},
    });
    // The '_' after a decimal length separates an identifier that starts with a digit or '_'.
    // The length does not count the separator.
    EXPECT_EQ(plain("_RNvC3foo4_1bar"), "foo::1bar");
    EXPECT_EQ(plain("_RNvC3foo3__ab"), "foo::_ab");
    EXPECT_FALSE(recognised("_RNvC3foo5_1bar"));
    EXPECT_EQ(plain("_RC0_"), "");
}

TEST(DemangleV0, BasicTypes) {
    const char* letters = "abcdefhijlmnopstuvxyz";
    const char* names[] = {"i8",   "bool", "char", "f64", "str",  "f32", "u8",  "isize", "usize", "i32", "u32",
                           "i128", "u128", "_",    "i16", "u16",  "()",  "...", "i64",   "u64",   "!"};
    for (int i = 0; letters[i]; ++i) {
        const std::string sym = std::string("_RINvC1f1g") + letters[i] + "E";
        EXPECT_EQ(plain(sym), std::string("f::g::<") + names[i] + ">") << sym;
    }
    // g, k, q and r are no basic types, so they start a path, which they are not either.
    for (const char* bad : {"g", "k", "q", "r"}) EXPECT_FALSE(recognised(std::string("_RINvC1f1g") + bad + "E")) << bad;
}

TEST(DemangleV0, Types) {
    check_rows({
        {"_RINvC1f1gPhE", "f::g::<*const u8>", nullptr},
        {"_RINvC1f1gOhE", "f::g::<*mut u8>", nullptr},
        {"_RINvC1f1gRhE", "f::g::<&u8>", nullptr},
        {"_RINvC1f1gQhE", "f::g::<&mut u8>", nullptr},
        {"_RINvC1f1gTEE", "f::g::<()>", nullptr},
        {"_RINvC1f1gTmhlEE", "f::g::<(u32, u8, i32)>", nullptr},
        {"_RINvC1f1gSReE", "f::g::<[&str]>", nullptr},
        {"_RINvC1f1gFEuE", "f::g::<fn()>", nullptr},
        {"_RINvC1f1gFhmEyE", "f::g::<fn(u8, u32) -> u64>", nullptr},
        {"_RINvC1f1gFKCEuE", "f::g::<extern \"C\" fn()>", nullptr},
        {"_RINvC1f1gFUEuE", "f::g::<unsafe fn()>", nullptr},
        {"_RINvC1f1gFK3a_bEuE", "f::g::<extern \"a-b\" fn()>", nullptr},
        {"_RINvC1f1gFEFEuE", "f::g::<fn() -> fn()>", nullptr},
        {"_RINvC1f1gDEL_E", "f::g::<dyn >", nullptr},
        {"_RINvC1f1gDNvC1f1ANvC1f1BEL_E", "f::g::<dyn f::A + f::B>", nullptr},
        {"_RINvC1f1gDINvC1f1AhEEL_E", "f::g::<dyn f::A<u8>>", nullptr},
        {"_RINvC1f1gDINvC1f1AhEp1Xmp1YKj3_EL_E", "f::g::<dyn f::A<u8, X = u32, Y = 3usize>>",
         "f::g::<dyn f::A<u8, X = u32, Y = 3>>"},
        {"_RINvC1f1gWmNE", "f::g::<u32 is !null>", nullptr},
        {"_RINvC1f1gWmRm1_m2_E", "f::g::<u32 is 1u32..=2u32>", "f::g::<u32 is 1..=2>"},
        {"_RINvC1f1gwhE", "f::g::<#[splat] u8>", nullptr},
        {"_RINvC1f1gAhKpE", "_RINvC1f1gAhKpE", nullptr},   // K is no constant tag
        {"_RINvC1f1gAhpE", "f::g::<[u8; _]>", nullptr},
        {"_RINvC1f1gAhj100_E", "f::g::<[u8; 256usize]>", "f::g::<[u8; 256]>"},
    });
    // A fn type whose return type is u prints neither arrow nor return type.
    EXPECT_EQ(plain("_RINvC1f1gFhEuE"), "f::g::<fn(u8)>");
    EXPECT_EQ(plain("_RINvC1f1gFhEThEE"), "f::g::<fn(u8) -> (u8,)>");
    // The ABI must be C or a plain, non-empty identifier.
    EXPECT_FALSE(recognised("_RINvC1f1gFK0EuE"));
    EXPECT_FALSE(recognised("_RINvC1f1gFKu3a_bEuE"));
    // After the bounds of a dyn type a lifetime must follow.
    EXPECT_FALSE(recognised("_RINvC1f1gDNvC1f1AEE"));
}

TEST(DemangleV0, LifetimesAndBinders) {
    check_rows({
        {"_RINvC1f1gL_E", "f::g::<'_>", nullptr},                        // index 0
        {"_RINvC1f1gRL_hE", "f::g::<&u8>", nullptr},                      // erased: not printed
        {"_RINvC1f1gFG_RL0_hEuE", "f::g::<for<'a> fn(&'a u8)>", nullptr},  // index 1 in for<'a>
        {"_RINvC1f1gFG0_RL1_hRL0_hEuE", "f::g::<for<'a, 'b> fn(&'a u8, &'b u8)>", nullptr},
        {"_RINvC1f1gFG_FG_RL1_hRL0_hEuEuE", "f::g::<for<'a> fn(for<'b> fn(&'a u8, &'b u8))>", nullptr},
        {"_RINvC1f1gDG_NvC1f1TEL_E", "f::g::<dyn for<'a> f::T>", nullptr},
        // The lifetime after the bounds is outside the dyn type's own binder.
        {"_RINvC1f1gFG_DNvC1f1TEL0_EuE", "f::g::<for<'a> fn(dyn f::T + 'a)>", nullptr},
        {"_RINvC1f1gFG_QL0_hEuE", "f::g::<for<'a> fn(&'a mut u8)>", nullptr},
    });
    // Past 26 bound lifetimes the name is '_ and the depth in decimal.
    EXPECT_EQ(plain("_RINvC1f1gFGp_RL0_hEuE"),
              "f::g::<for<'a, 'b, 'c, 'd, 'e, 'f, 'g, 'h, 'i, 'j, 'k, 'l, 'm, 'n, 'o, 'p, 'q, 'r, 's, 't, 'u, "
              "'v, 'w, 'x, 'y, 'z, '_26> fn(&'_26 u8)>");
    // An index beyond the bound lifetimes validates (validation counts no binders) but does
    // not print.
    EXPECT_TRUE(recognised("_RINvC1f1gL0_E"));
    EXPECT_EQ(plain("_RINvC1f1gL0_E"), "f::g::<'{invalid syntax}>");
    EXPECT_EQ(plain("_RINvC1f1gFG_RL1_hEuE"), "f::g::<for<'a> fn(&'{invalid syntax} ?)>");
    EXPECT_EQ(plain("_RINvC1f1gDG_NvC1f1TEL0_E"), "f::g::<dyn for<'a> f::T + '{invalid syntax}>");
}

TEST(DemangleV0, Constants) {
    check_rows({
        {"_RINvC1f1gKh0_E", "f::g::<0u8>", "f::g::<0>"},
        {"_RINvC1f1gKh_E", "f::g::<0u8>", "f::g::<0>"},
        {"_RINvC1f1gKtff_E", "f::g::<255u16>", "f::g::<255>"},
        {"_RINvC1f1gKm00000001_E", "f::g::<1u32>", "f::g::<1>"},
        {"_RINvC1f1gKyffffffffffffffff_E", "f::g::<18446744073709551615u64>", "f::g::<18446744073709551615>"},
        {"_RINvC1f1gKo0000ffffffffffffffff_E", "f::g::<18446744073709551615u128>", "f::g::<18446744073709551615>"},
        {"_RINvC1f1gKo10000000000000000_E", "f::g::<0x10000000000000000u128>", "f::g::<0x10000000000000000>"},
        {"_RINvC1f1gKan1_E", "f::g::<-1i8>", "f::g::<-1>"},
        {"_RINvC1f1gKs7fff_E", "f::g::<32767i16>", "f::g::<32767>"},
        {"_RINvC1f1gKln80000000_E", "f::g::<-2147483648i32>", "f::g::<-2147483648>"},
        {"_RINvC1f1gKx2a_E", "f::g::<42i64>", "f::g::<42>"},
        {"_RINvC1f1gKn2a_E", "f::g::<42i128>", "f::g::<42>"},
        {"_RINvC1f1gKi2a_E", "f::g::<42isize>", "f::g::<42>"},
        {"_RINvC1f1gKb0_E", "f::g::<false>", nullptr},
        {"_RINvC1f1gKb_E", "f::g::<false>", nullptr},
        {"_RINvC1f1gKc27_E", "f::g::<'\\''>", nullptr},       // the single quote is escaped
        {"_RINvC1f1gKc22_E", "f::g::<'\"'>", nullptr},        // the double quote is not
        {"_RINvC1f1gKca_E", "f::g::<'\\n'>", nullptr},
        {"_RINvC1f1gKce9_E", "f::g::<'\xc3\xa9'>", nullptr},
        {"_RINvC1f1gKc200b_E", "f::g::<'\\u{200b}'>", nullptr},
        {"_RINvC1f1gKRe_E", "f::g::<\"\">", nullptr},
        {"_RINvC1f1gKRe2227_E", "f::g::<\"\\\"'\">", nullptr},  // the double quote escaped, the single not
        {"_RINvC1f1gKRe0a5c_E", "f::g::<\"\\n\\\\\">", nullptr},
        {"_RINvC1f1gKRec3a9e282acf09f9880_E", "f::g::<\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\">", nullptr},
        {"_RINvC1f1gKe616263_E", "f::g::<{*\"abc\"}>", nullptr},
        {"_RINvC1f1gKRj1_E", "f::g::<{&1usize}>", "f::g::<{&1}>"},
        {"_RINvC1f1gKQj1_E", "f::g::<{&mut 1usize}>", "f::g::<{&mut 1}>"},
        {"_RINvC1f1gKRRe61_E", "f::g::<{&\"a\"}>", nullptr},
        {"_RINvC1f1gKAEE", "f::g::<{[]}>", nullptr},
        {"_RINvC1f1gKTEE", "f::g::<{()}>", nullptr},
        {"_RINvC1f1gKTh1_EE", "f::g::<{(1u8,)}>", "f::g::<{(1,)}>"},
        {"_RINvC1f1gKTh1_b1_EE", "f::g::<{(1u8, true)}>", "f::g::<{(1, true)}>"},
        {"_RINvC1f1gKVNvC1f4NoneUE", "f::g::<{f::None}>", nullptr},
        {"_RINvC1f1gKVNvC1f4SomeTh1_EE", "f::g::<{f::Some(1u8)}>", "f::g::<{f::Some(1)}>"},
        {"_RINvC1f1gKVNvC1f1SSs_1ab1_1bKpEE", "_RINvC1f1gKVNvC1f1SSs_1ab1_1bKpEE", nullptr},  // K inside a field
        {"_RINvC1f1gKVNvC1f1SSs_1ab1_1bpEE", "f::g::<{f::S { a: true, b: _ }}>", nullptr},
        {"_RINvC1f1gKVINvC1f1SjEUE", "f::g::<{f::S::<usize>}>", nullptr},  // the path in value position
        // Array lengths are in value position: no braces.
        {"_RINvC1f1gAhKj4_E", "_RINvC1f1gAhKj4_E", nullptr},
    });
    // Invalid constants do not validate.
    for (const char* bad : {"_RINvC1f1gKb2_E", "_RINvC1f1gKcd800_E", "_RINvC1f1gKc110000_E", "_RINvC1f1gKRe6_E",
                            "_RINvC1f1gKRe80_E", "_RINvC1f1gKRec3_E", "_RINvC1f1gKRec0af_E", "_RINvC1f1gKRexx_E",
                            "_RINvC1f1gKRed800_E", "_RINvC1f1gKVNvC1f1SXE",
                            "_RINvC1f1gKhA_E", "_RINvC1f1gKh1E", "_RINvC1f1gKzE", "_RINvC1f1gKc11111111111111111_E"})
        EXPECT_FALSE(recognised(bad)) << bad;
    EXPECT_FALSE(recognised("_RINvC1f1gKReeda080_E"));  // an encoded surrogate
}

TEST(DemangleV0, Numbers) {
    // Base 62: 0-9, a-z, A-Z, then "_"; the value plus one.
    EXPECT_EQ(plain("_RCs9_1f"), "f[b]");
    EXPECT_EQ(plain("_RCs10_1f"), "f[40]");     // 1*62 + 0 + 1 + 1 = 64
    // The largest disambiguator that fits: "s" + integer u64::MAX - 1 -> u64::MAX - 1 + 1.
    EXPECT_EQ(plain("_RCslYGhA16ahyd_1f"), "f[ffffffffffffffff]");
    EXPECT_FALSE(recognised("_RCslYGhA16ahye_1f"));   // the tag's plus one overflows
    EXPECT_FALSE(recognised("_RCslYGhA16ahyf_1f"));   // the integer's plus one overflows
    EXPECT_FALSE(recognised("_RCslYGhA16ahyg_1f"));   // the digits overflow
    EXPECT_FALSE(recognised("_RCsZZZZZZZZZZZZ_1f"));  // the multiplication overflows
    EXPECT_FALSE(recognised("_RCs-_1f"));
    EXPECT_FALSE(recognised("_RCs0"));
    // Decimal lengths overflow u64.
    EXPECT_FALSE(recognised("_RC99999999999999999999a"));
    EXPECT_FALSE(recognised("_RC5abc"));                 // runs past the end
    EXPECT_EQ(plain("_RC01"), "_RC01");                  // length 0 reads no more digits: "1" is left over
}

TEST(DemangleV0, Punycode) {
    // The encoded part ends inside a number: printed encoded.
    EXPECT_EQ(plain("_RNvC3foou3a_b"), "foo::punycode{a-b}");
    // No '_' in a punycode identifier: all of it is encoded.
    EXPECT_EQ(plain("_RNvC1fu3tda"), "f::\xc3\xbc");
    EXPECT_EQ(plain("_RNvC1fu3_tda"), "f::\xc3\xbc");
    // The standard examples decode.
    EXPECT_EQ(plain("_RNvC1fu10mnchen_3ya"), "f::m\xc3\xbc" "nchen");
    EXPECT_EQ(plain("_RNvC1fu9bcher_kva"), "f::b\xc3\xbc" "cher");
    // An empty encoded part is invalid.
    EXPECT_FALSE(recognised("_RNvC1fu4abc_"));
    // A digit outside a-z 0-9 fails to decode and prints encoded.
    EXPECT_EQ(plain("_RNvC1fu4ab_Z"), "f::punycode{ab-Z}");
}

TEST(DemangleV0, LongPunycodePrintsEncoded) {
    // 128 ASCII characters and one encoded one: the 129th character does not fit.
    const std::string ascii(128, 'a');
    const std::string ident = ascii + "_5qa";
    const std::string fits = std::string(127, 'a') + "_5qa";
    // The separator keeps an identifier that starts with a digit apart from its length.
    auto sym = [](const std::string& id) { return "_RNvC1fu" + std::to_string(id.size()) + "_" + id; };
    ASSERT_TRUE(recognised(sym(ident)));
    EXPECT_EQ(plain(sym(ident)), "f::punycode{" + ascii + "-5qa}");
    // 127 + 1 decode.
    const std::string decoded = plain(sym(fits));
    EXPECT_EQ(decoded.substr(0, 3), "f::");
    EXPECT_EQ(decoded.size(), 3 + 127 + 2);
    // Only encoded characters: "5qa" repeated inserts one more U+00F6 each; 128 fit, 129 not.
    auto repeated = [](int n) {
        std::string s = "5qa";
        for (int i = 1; i < n; ++i) s += "a";
        return s;
    };
    const std::string ok = plain(sym(repeated(128)));
    EXPECT_EQ(ok.find("punycode"), std::string::npos) << ok;
    EXPECT_EQ(ok.size(), 3 + 2 * 128u);
    EXPECT_EQ(plain(sym(repeated(129))), "f::punycode{" + repeated(129) + "}");
}

TEST(DemangleV0, BackReferences) {
    check_rows({
        {"_RINvC3foo3barB0_E", "foo::bar::<foo::bar>", nullptr},
        {"_RINvC3foo3barNvB2_3bazE", "foo::bar::<foo::baz>", nullptr},
        {"_RINvC1f1gTRhB8_EE", "f::g::<(&u8, &u8)>", nullptr},       // a type back-reference
        {"_RINvC1f1gKj1_KB8_E", "f::g::<1usize, 1usize>", "f::g::<1, 1>"},  // a constant one
    });
    // A reference to its own position, or forward, is invalid.
    EXPECT_FALSE(recognised("_RINvC3foo3barBc_E"));   // B at 12, "c_" = 13
    EXPECT_FALSE(recognised("_RINvC3foo3barBb_E"));   // "b_" = 12: the B itself
    EXPECT_TRUE(recognised("_RINvC3foo3barBa_E"));    // "a_" = 11: just before it
    // A reference to the start of the symbol from inside it validates, and printing it
    // recurses into itself until the depth limit.
    ASSERT_TRUE(recognised("_RNvB_3foo"));
    EXPECT_EQ(plain("_RNvB_3foo"), "{recursion limit reached}");
}

TEST(DemangleV0, ValidationDoesNotFollowBackReferences) {
    // The target does not start a type: validation accepts, printing says so.
    EXPECT_TRUE(recognised("_RINvC3foo3barB3_E"));
    EXPECT_EQ(plain("_RINvC3foo3barB3_E"), "foo::bar::<{invalid syntax}>");
    // The walk stays in error after the back-reference: the rest is "?".
    EXPECT_EQ(plain("_RINvC3foo3barB3_hE"), "foo::bar::<{invalid syntax}>");
    EXPECT_EQ(plain("_RINvC1f1gTB3_hEE"), "f::g::<({invalid syntax},)>");
}

TEST(DemangleV0, PrintReportsHowTheWalkEnded) {
    auto outcome = [](const char* sym, std::string& text) {
        auto parsed = dm::v0::demangle(Str(sym));
        EXPECT_TRUE(parsed.is_ok()) << sym;
        lumo_test::StringSink sink;
        lumo::core::fmt::Formatter f(sink);
        auto r = dm::v0::print(parsed.value_unchecked().name, f);
        EXPECT_TRUE(r.is_ok());
        text = sink.text;
        return r.value_unchecked();
    };
    std::string text;
    EXPECT_TRUE(outcome("_RINvC3foo3barB0_E", text).is_none());
    EXPECT_EQ(text, "foo::bar::<foo::bar>");
    EXPECT_EQ(outcome("_RINvC3foo3barB3_E", text), lumo::core::option::Option<dm::v0::ParseError>(dm::v0::ParseError::Invalid));
    EXPECT_EQ(outcome("_RINvC1f1gL0_E", text), lumo::core::option::Option<dm::v0::ParseError>(dm::v0::ParseError::Invalid));
    EXPECT_EQ(outcome("_RNvB_3foo", text), lumo::core::option::Option<dm::v0::ParseError>(dm::v0::ParseError::RecursedTooDeep));
    // An identifier may spell the error text itself; the outcome tells them apart.
    EXPECT_TRUE(outcome("_RC16{invalid syntax}", text).is_none());
    EXPECT_EQ(text, "{invalid syntax}");
    lumo_test::FailingSink failing(2);
    lumo::core::fmt::Formatter g(failing);
    EXPECT_TRUE(dm::v0::print(dm::v0::demangle(Str("_RC3foo")).value_unchecked().name, g).is_err());
}

TEST(DemangleV0, HugeBinderStopsAtTheSizeLimit) {
    // 2^40 bound lifetimes validate; printing writes lifetimes until the limit.
    const std::string sym = "_RINvC1f1gFG" + b62(size_t{1} << 40).substr(0, b62(size_t{1} << 40).size() - 1) + "_EuE";
    ASSERT_TRUE(recognised(sym));
    const std::string out = plain(sym);
    EXPECT_EQ(out.substr(0, 24), "f::g::<for<'a, 'b, 'c, '");
    EXPECT_EQ(out.substr(out.size() - 20), "{size limit reached}");
    EXPECT_LE(out.size(), dm::MAX_SIZE + 20);
}

TEST(DemangleV0, DeepNestingValidatesAsTooDeep) {
    // 600 nested N paths.
    std::string sym = "_R";
    for (int i = 0; i < 600; ++i) sym += "Nv";
    sym += "C1a";
    for (int i = 0; i < 600; ++i) sym += "1b";
    auto r = dm::v0::demangle(S(sym));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error_unchecked(), dm::v0::ParseError::RecursedTooDeep);
    EXPECT_EQ(plain(sym), sym);
    // 499 nested N paths and the crate: 500 levels, the most that fit.
    std::string ok = "_R";
    for (int i = 0; i < 499; ++i) ok += "Nv";
    ok += "C1a";
    for (int i = 0; i < 499; ++i) ok += "1b";
    ASSERT_TRUE(recognised(ok));
    std::string expect = "a";
    for (int i = 0; i < 499; ++i) expect += "::b";
    EXPECT_EQ(plain(ok), expect);
    std::string over = "_RNv" + ok.substr(2) + "1b";
    EXPECT_EQ(dm::v0::demangle(S(over)).error_unchecked(), dm::v0::ParseError::RecursedTooDeep);
    EXPECT_EQ(lumo_test::fmt<"{:?}">(dm::v0::ParseError::RecursedTooDeep), "RecursedTooDeep");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(dm::v0::ParseError::Invalid), "Invalid");
}

TEST(DemangleV0, BackReferencesNestingTooDeepWhenPrinted) {
    // Each tuple holds the one before it by back-reference: validation is linear and accepts;
    // printing follows the chain past 500 levels.
    std::string body = "INvC1f1g";
    size_t prev = body.size();
    body += "TuE";
    for (int i = 0; i < 300; ++i) {
        const size_t here = body.size();
        body += "TB" + b62(prev) + "E";
        prev = here;
    }
    body += "E";
    const std::string sym = "_R" + body;
    ASSERT_TRUE(recognised(sym));
    const std::string out = plain(sym);
    EXPECT_NE(out.find("{recursion limit reached}"), std::string::npos);
    EXPECT_EQ(out.find("{invalid syntax}"), std::string::npos);
    EXPECT_EQ(out.substr(0, 24), "f::g::<((),), (((),),), ");
}

TEST(DemangleV0, ErrorsWhilePrintingLeaveQuestionMarks) {
    // Back-references that validation accepted but whose targets do not parse: the first
    // error's text, then "?" for every later path, type or constant.
    // Inside generic arguments the list stops at the error; the closing ">" stays.
    EXPECT_EQ(plain("_RINvC1f1gB3_mmE"), "f::g::<{invalid syntax}>");
    // A tuple: the error ends the list, the ")" stays.
    EXPECT_EQ(plain("_RINvC1f1gTmB3_mEE"), "f::g::<(u32, {invalid syntax})>");
    // An array: "; ?" after a bad element type.
    EXPECT_EQ(plain("_RINvC1f1gAB3_j1_E"), "f::g::<[{invalid syntax}; ?]>");
    // Or-patterns write the error again at the top of their loop.
    EXPECT_EQ(plain("_RINvC1f1gWmORB3_m1_EE"), "f::g::<u32 is {invalid syntax}..=?{invalid syntax}>");
}

TEST(DemangleV0, SizeLimit) {
    // Each tuple holds the one before it twice: the last of 24 would print far beyond the limit.
    std::string body = "INvC1f1g";
    size_t prev = body.size();
    body += "TuE";
    for (int i = 0; i < 24; ++i) {
        const size_t here = body.size();
        body += "TB" + b62(prev) + "B" + b62(prev) + "E";
        prev = here;
    }
    body += "E";
    const std::string sym = "_R" + body + ".cold";
    ASSERT_TRUE(recognised(sym));
    const std::string mark = "{size limit reached}";
    for (const std::string& out : {plain(sym), alt(sym)}) {
        ASSERT_GE(out.size(), mark.size() + 5);
        EXPECT_EQ(out.substr(out.size() - mark.size() - 5), mark + ".cold");
        const size_t path = out.size() - mark.size() - 5;
        EXPECT_LE(path, dm::MAX_SIZE);
        EXPECT_GT(path, dm::MAX_SIZE - 100);
        EXPECT_EQ(out.substr(0, 36), "f::g::<((),), (((),), ((),)), ((((),");
    }
}

// ---------------------------------------------------------------------------------------------
// The size-limited adapter

TEST(SizeLimitedFmtAdapter, CountsBytesAndStaysExhausted) {
    lumo_test::StringSink sink;
    lumo::core::fmt::Formatter f(sink);
    dm::SizeLimitedFmtAdapter a(f, 6);
    EXPECT_TRUE(a.write_str(Str("abc")).is_ok());
    EXPECT_EQ(a.remaining().value_unchecked(), 3u);
    EXPECT_TRUE(a.write_char(U'\u00e9').is_ok());  // two bytes
    EXPECT_EQ(a.remaining().value_unchecked(), 1u);
    EXPECT_TRUE(a.write_char(U'\u20ac').is_err());  // three bytes do not fit
    EXPECT_TRUE(a.remaining().is_err());
    EXPECT_TRUE(a.write_str(Str("")).is_err());     // exhausted stays exhausted
    EXPECT_EQ(sink.text, "abc\xc3\xa9");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(a.remaining().error_unchecked()), "SizeLimitExhausted");

    dm::SizeLimitedFmtAdapter exact(f, 2);
    EXPECT_TRUE(exact.write_str(Str("xy")).is_ok());  // a piece as long as what remains fits
    EXPECT_EQ(exact.remaining().value_unchecked(), 0u);
}

lumo::core::fmt::Result write_n(const void* n, lumo::core::fmt::Formatter& f) {
    for (int i = 0; i < *static_cast<const int*>(n); ++i) LUMO_TRY(f.write_str(Str("ab")));
    return lumo::core::result::Ok();
}
lumo::core::fmt::Result swallow(const void* n, lumo::core::fmt::Formatter& f) {
    (void)write_n(n, f);
    return lumo::core::result::Ok();
}
lumo::core::fmt::Result alternate_flag(const void*, lumo::core::fmt::Formatter& f) {
    return f.write_str(f.alternate() ? Str("alt") : Str("plain"));
}

TEST(SizeLimitedFmtAdapter, FmtSizeLimited) {
    int n = 3;
    lumo_test::StringSink sink;
    lumo::core::fmt::Formatter f(sink);
    EXPECT_TRUE(dm::fmt_size_limited(f, 6, &write_n, &n).is_ok());
    EXPECT_EQ(sink.text, "ababab");
    sink.text.clear();
    n = 4;
    EXPECT_TRUE(dm::fmt_size_limited(f, 7, &write_n, &n).is_ok());
    EXPECT_EQ(sink.text, "ababab{size limit reached}");
    // A failure of the sink with budget left is returned.
    lumo_test::FailingSink failing(3);
    lumo::core::fmt::Formatter g(failing);
    EXPECT_TRUE(dm::fmt_size_limited(g, 100, &write_n, &n).is_err());
    // The alternate flag is passed on.
    sink.text.clear();
    lumo::core::fmt::Formatter h(sink, lumo::core::fmt::FormattingOptions().alternate(true));
    EXPECT_TRUE(dm::fmt_size_limited(h, 100, &alternate_flag, nullptr).is_ok());
    EXPECT_TRUE(dm::fmt_size_limited(f, 100, &alternate_flag, nullptr).is_ok());
    EXPECT_EQ(sink.text, "altplain");
}

TEST(SizeLimitedFmtAdapter, DiscardedErrorPanics) {
    EXPECT_EQ(lumo_test::panic_message([] {
                  int n = 10;
                  lumo_test::StringSink sink;
                  lumo::core::fmt::Formatter f(sink);
                  (void)dm::fmt_size_limited(f, 5, &swallow, &n);
              }),
              "`fmt::Error` from `SizeLimitedFmtAdapter` was discarded");
}

// ---------------------------------------------------------------------------------------------
// No allocation

TEST(Demangle, AllocatesNothing) {
    // tests/programs/demangle_no_alloc demangles and prints names of every kind (the size limit
    // included) with libc's allocation functions interposed, and reports the calls.
    std::string path = LUMO_TEST_PROGRAMS_DIR "/demangle_no_alloc";
    lumo_test::ChildResult r = lumo_test::run_child([&] {
        char* argv[] = {path.data(), nullptr};
        execv(path.c_str(), argv);
        _exit(127);
    });
    ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.status << " " << r.err;
    if (r.out.rfind("LUMO-SKIP", 0) == 0) GTEST_SKIP() << r.out;
    int calls[6] = {-1, -1, -1, -1, -1, -1};
    int names = 0;
    size_t bytes = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(),
                          "malloc=%d calloc=%d realloc=%d free=%d posix_memalign=%d aligned_alloc=%d names=%d bytes=%zu",
                          &calls[0], &calls[1], &calls[2], &calls[3], &calls[4], &calls[5], &names, &bytes),
              8)
        << r.out;
    for (int c : calls) EXPECT_EQ(c, 0) << r.out;
    EXPECT_EQ(names, 21);
    // The size-limited name alone passes on a million bytes in each form.
    EXPECT_GT(bytes, 2 * dm::MAX_SIZE);
}

}  // namespace
