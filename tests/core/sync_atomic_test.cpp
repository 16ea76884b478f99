// Atomic values print their current value exactly as the plain value's Debug does, options
// included.
#include <lumo/core/sync/atomic.hpp>

#include <gtest/gtest.h>

#include "support/sink.hpp"

namespace {

namespace atomic = lumo::core::sync::atomic;
using lumo_test::fmt;

// Compares the wrapped value with the bare one under plain, alternate hexadecimal, and padded
// upper-case hexadecimal Debug, so an option dropped on the way to the inner value shows up as a
// difference.
template <class T>
void expect_same_debug(T v) {
    atomic::Atomic<T> a(v);
    EXPECT_EQ(fmt<"{:?}">(a), fmt<"{:?}">(v));
    EXPECT_EQ(fmt<"{:#x?}">(a), fmt<"{:#x?}">(v));
    EXPECT_EQ(fmt<"{:>8X?}">(a), fmt<"{:>8X?}">(v));
}

}  // namespace

TEST(AtomicDebug, PrintsAsThePlainValueForEveryWidth) {
    // Values at or near the limits, and negative ones, exercise sign and width in hexadecimal.
    expect_same_debug<lumo::i8>(-128);
    expect_same_debug<lumo::u8>(255);
    expect_same_debug<lumo::i16>(-300);
    expect_same_debug<lumo::u16>(65535);
    expect_same_debug<lumo::i32>(-5);
    expect_same_debug<lumo::u32>(0xDEADBEEF);
    expect_same_debug<lumo::i64>(-9'000'000'000'000'000'000);
    expect_same_debug<lumo::u64>(18'446'744'073'709'551'615u);
    expect_same_debug<lumo::usize>(42);
    expect_same_debug<lumo::isize>(-42);
    // Fixed texts are used here, so a mistake shared by both sides of the comparison above would
    // still be noticed.
    atomic::AtomicBool t(true), f(false);
    EXPECT_EQ(fmt<"{:?}">(t), "true");
    EXPECT_EQ(fmt<"{:?}">(f), "false");
    atomic::AtomicI32 n(-17);
    EXPECT_EQ(fmt<"{:?}">(n), "-17");
    EXPECT_EQ(fmt<"{:x?}">(atomic::AtomicU32(255)), "ff");
}
