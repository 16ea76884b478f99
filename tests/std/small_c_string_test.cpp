// The stack C-string conversion: short input on the stack without allocating, long input on the
// heap, a zero byte refused on both paths before the operation runs, and the operation's own
// result passed through unchanged.
#include <lumo/std/sys/helpers/small_c_string.hpp>

#include <gtest/gtest.h>

#include <type_traits>

#include "support/sink.hpp"

#include <cstdio>
#include <cstring>
#include <string>

namespace sc = lumo::std::sys::helpers::small_c_string;
using lumo::u8;
using lumo::usize;
using lumo::core::ffi::CStr;
using lumo::core::slice::Slice;

namespace {

Slice<u8> bytes(const std::string& s) { return Slice<u8>(reinterpret_cast<const u8*>(s.data()), s.size()); }

std::string probe(const std::string& args) {
    std::string cmd = std::string(LUMO_TEST_PROGRAMS_DIR "/c_str_probe ") + args;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return "popen failed";
    char buf[256] = {};
    std::string out;
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    int status = pclose(p);
    if (status != 0) out += " (status " + std::to_string(status) + ")";
    return out;
}

}  // namespace

TEST(SmallCString, BelowTheLimitOnTheStackAtTheLimitOnTheHeap) {
    static_assert(sc::MAX_STACK_ALLOCATION == 384);
    std::string short_path = probe("with_cstr 383");
    if (short_path.find("LUMO-SKIP") != std::string::npos) GTEST_SKIP() << "malloc belongs to the sanitizer";
    EXPECT_EQ(short_path, "malloc=0 realloc=0 free=0 size=0 ran=1 stack=1 nul=0\n");
    EXPECT_EQ(probe("with_cstr 0"), "malloc=0 realloc=0 free=0 size=0 ran=1 stack=1 nul=0\n");
    // 384 bytes: one C string of 385 bytes, released after the operation.
    EXPECT_EQ(probe("with_cstr 384"), "malloc=1 realloc=0 free=1 size=385 ran=1 stack=0 nul=0\n");
    EXPECT_EQ(probe("with_cstr 5000"), "malloc=1 realloc=0 free=1 size=5001 ran=1 stack=0 nul=0\n");
}

TEST(SmallCString, AZeroByteFailsBeforeTheOperationOnBothPaths) {
    std::string stack = probe("with_cstr 383 nul");
    if (stack.find("LUMO-SKIP") != std::string::npos) GTEST_SKIP() << "malloc belongs to the sanitizer";
    EXPECT_EQ(stack, "malloc=0 realloc=0 free=0 size=0 ran=0 stack=0 nul=1\n");
    // The heap path's NulError, and the bytes it holds, are released at once.
    EXPECT_EQ(probe("with_cstr 384 nul"), "malloc=1 realloc=0 free=1 size=385 ran=0 stack=0 nul=1\n");
}

TEST(SmallCString, PassesTheBytesAndTheResultThrough) {
    for (usize n : {usize{0}, usize{1}, usize{382}, usize{383}, usize{384}, usize{1000}}) {
        std::string in(n, 'a');
        for (usize i = 0; i < n; ++i) in[i] = static_cast<char>('a' + i % 26);
        int calls = 0;
        auto r = sc::run_with_cstr(bytes(in), [&](CStr c) {
            ++calls;
            EXPECT_EQ(std::string(c.as_ptr()), in);
            EXPECT_EQ(c.count_bytes(), n);
            return std::string("result of ") + std::to_string(n);
        });
        ASSERT_TRUE(r.is_ok()) << n;
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(r.value_unchecked(), "result of " + std::to_string(n));
        // A zero byte at the start, the middle and the end of the input.
        if (n == 0) continue;
        for (usize at : {usize{0}, n / 2, n - 1}) {
            std::string bad = in;
            bad[at] = '\0';
            bool ran = false;
            auto e = sc::run_with_cstr(bytes(bad), [&](CStr) { ran = true; });
            ASSERT_TRUE(e.is_err()) << n << " at " << at;
            EXPECT_EQ(lumo_test::fmt<"{}">(e.error_unchecked()), "file name contained an unexpected NUL byte");
            EXPECT_EQ(e.error_unchecked().kind(), lumo::core::io::ErrorKind::InvalidInput);
            EXPECT_FALSE(ran);
        }
    }
    // An operation that returns nothing, and one whose result is itself a failure.
    bool ran = false;
    auto v = sc::run_with_cstr(bytes("x"), [&](CStr) { ran = true; });
    EXPECT_TRUE(v.is_ok());
    EXPECT_TRUE(ran);
    auto inner = sc::run_with_cstr(bytes(std::string(500, 'y')), [](CStr) {
        return lumo::core::result::Result<int, int>(lumo::core::result::Err(-7));
    });
    ASSERT_TRUE(inner.is_ok());
    ASSERT_TRUE(inner.value_unchecked().is_err());
    EXPECT_EQ(inner.value_unchecked().error_unchecked(), -7);
    // An operation's own io::Result is returned unchanged, not nested.
    auto io = sc::run_with_cstr(bytes("z"), [](CStr) -> lumo::core::io::Result<int> {
        return lumo::core::result::Err(lumo::core::io::Error(lumo::core::io::ErrorKind::NotFound));
    });
    static_assert(std::is_same_v<decltype(io), lumo::core::io::Result<int>>);
    ASSERT_TRUE(io.is_err());
    EXPECT_EQ(io.error_unchecked().kind(), lumo::core::io::ErrorKind::NotFound);
}
