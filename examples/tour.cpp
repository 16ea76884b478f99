// A short tour of the library: formatted printing of integers, texts, buffers and debug forms.
#include <lumo/prelude.hpp>

using namespace lumo::prelude;

namespace {

struct Point {
    i32 x;
    i32 y;
};

}  // namespace

// A type gets its Debug form by specializing the capability.
template <>
struct lumo::core::fmt::Debug<Point> {
    static fmt::Result fmt(const Point& p, fmt::Formatter& f) {
        return f.debug_struct("Point").field("x", p.x).field("y", p.y).finish();
    }
};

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
    return 0;
}
