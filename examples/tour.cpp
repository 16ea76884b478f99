// A short tour of the library: formatted printing of integers, texts, buffers and debug forms.
#include <lumo/interop/std.hpp>  // opt-in: std::string, std::string_view and std::span format too
#include <lumo/prelude.hpp>

#include <string>
#include <string_view>

using namespace lumo::prelude;

namespace {

struct Point {
    i32 x;
    i32 y;
};

// A type gets its Debug form from a function next to it, found by argument-dependent lookup
// (lumo_display gives Display, and so on).
lumo::fmt::Result lumo_debug(const Point& p, lumo::fmt::Formatter& f) {
    return f.debug_struct("Point").field("x", p.x).field("y", p.y).finish();
}

}  // namespace

int main() {
    println<"== integers in every radix ==">();
    u32 n = 48879;
    println<"decimal {} hex {:x} {:X} octal {:o} binary {:b}">(n, n, n, n, n);
    println<"alternate: {:#x} {:#o} {:#b}">(n, n, n);
    println<"exponent: {:e} {:.2e} {:E}">(n, n, u64(1200));
    println<"[{:>10}] [{:<10}] [{:^10}]">(n, n, n);
    println<"[{:*>10}] [{:-<10}] [{:~^10}]">(n, n, n);
    println<"signs: {:+} {:+} {}">(i32(42), i32(-42), i64(-9223372036854775807 - 1));
    println<"zero fill: {:08} {:+08} {:#010x} {:#06b}">(i32(-42), i32(42), n, u8(5));
    println<"widths from arguments: [{:>1$}] [{2:.3$}]">(n, 12, Str("truncated"), 3);
    println<"128 bits: {} {:#x}">(~u128(0), ~u128(0));
    println<"debug hex: {:x?} {:#X?}">(u8(255), u8(255));
    println<"parsed: {} {:?} {:?}">(lumo::core::num::from_str_radix<u32>("beef", 16).unwrap(),
                                    lumo::core::num::from_str<u8>("256").unwrap_err(),
                                    lumo::core::num::from_str<i32>("-12x").unwrap_err());

    println<"== texts and characters ==">();
    println<"[{:>8}] [{:.3}] [{:^9}] [{}]">(Str("right"), Str("precision"), Str("h\u00e9llo"), Char(U'\u00e9'));

    println<"== debug forms ==">();
    Point p{3, -4};
    println<"{:?}">(p);
    println<"{:#?}">(p);

    println<"== growable buffers ==">();
    Vec<u64> v;
    for (u64 i = 1; i <= 5; ++i) v.push(i * i);
    println<"len {} capacity {} first {} last {}">(v.len(), v.capacity(), v[0], v[v.len() - 1]);
    String s = format<"{}-{:03}-{:x}">(Str("id"), 7, 255);
    println<"formatted into a String: {} ({} bytes)">(s.as_str(), s.len());

    println<"== assertions and the C++ library ==">();
    // On failure: the caller's position, both sides' Debug forms and the message.
    assert_eq(s.as_str(), Str("id-007-ff"), "formatting {:?}", p);
    std::string from_cpp = "caf\xC3\xA9 \xFF";  // the last byte is not UTF-8: shown as U+FFFD
    println<"std::string {} and {:?}">(from_cpp, std::string_view("view"));
    return 0;
}
