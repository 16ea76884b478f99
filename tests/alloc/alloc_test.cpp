// The allocation entry points and the default allocator: which libc routine serves a request,
// alignment, contents kept across reallocation, and the system allocator.
#include <lumo/alloc/alloc/alloc.hpp>
#include <lumo/core/alloc/layout.hpp>
#include <lumo/std/alloc/alloc.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"
#include "support/sanitizer.hpp"

using lumo::u8;
using lumo::usize;
using lumo::core::alloc::Layout;
using lumo::core::alloc::LayoutError;

namespace {

// Works on the address as an integer, so align must not be zero. A null pointer counts as aligned,
// which is why several tests compare with nullptr first.
bool aligned(const void* p, usize align) { return reinterpret_cast<std::uintptr_t>(p) % align == 0; }

// Bytes 0, 1, 2 get 1, 8, 15, and the values wrap at 256: byte 37 gets 260 - 256 = 4. As 7 is odd,
// the sequence repeats only after 256 bytes, so a copy shifted by less than that does not match.
void fill_pattern(u8* p, usize n) {
    for (usize i = 0; i < n; ++i) p[i] = static_cast<u8>(i * 7 + 1);
}
// Recomputes the sequence of fill_pattern(), so both must use the same formula. With n = 0 it
// returns true; callers pass the smaller of the old and new size, since bytes gained by growing
// have no defined contents.
bool has_pattern(const u8* p, usize n) {
    for (usize i = 0; i < n; ++i)
        if (p[i] != static_cast<u8>(i * 7 + 1)) return false;
    return true;
}

// Runs tests/programs/alloc_probe with the arguments; its one line of counts.
std::string probe(std::vector<std::string> args) {
    std::string path = LUMO_TEST_PROGRAMS_DIR "/alloc_probe";
    lumo_test::ChildResult r = lumo_test::run_child([&] {
        // execv() takes pointers to mutable, null-terminated strings, so argv points into path and
        // args, which both stay alive until the call. The list itself must end in a null pointer.
        std::vector<char*> argv;
        argv.push_back(path.data());
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        // Reached only if execv() fails. _exit() ends the child without running exit handlers or
        // flushing inherited stdio buffers, and the non-zero code turns into the "probe failed"
        // text below.
        _exit(127);
    });
    // A failure comes back as text that matches no expected line, so the caller's comparison fails
    // and shows the status and the child's error output.
    if (!r.exited() || r.exit_code() != 0) return "probe failed: status " + std::to_string(r.status) + " " + r.err;
    if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
}

// rfind() with position 0 can match only at the start, so this is a prefix test.
bool probe_skipped(const std::string& out) { return out.rfind("LUMO-SKIP", 0) == 0; }

}  // namespace

// Which libc routine a request reaches; the probe counts calls to interposed libc functions.
TEST(DefaultAllocator, PicksMallocOnlyForSmallAlignmentsNoLargerThanTheSize) {
    struct Case {
        std::vector<std::string> args;
        const char* expected;
    };
    // The arguments are the operation, the size, the alignment and, for a reallocation, the new
    // size. For {"alloc", "0", "1"} the alignment 1 is above the size 0, so malloc is left;
    // posix_memalign needs a multiple of the pointer size, so 1 is raised to 8. Whole lines are
    // compared, so a stray call to another counted routine fails the case too.
    const Case cases[] = {
        // alignment up to 16 and no larger than the size: the libc routine itself
        {{"alloc", "16", "16"}, "malloc=1 calloc=0 realloc=0 free=0 posix_memalign=0 align=0 size=0"},
        {{"alloc", "100", "8"}, "malloc=1 calloc=0 realloc=0 free=0 posix_memalign=0 align=0 size=0"},
        {{"zeroed", "32", "16"}, "malloc=0 calloc=1 realloc=0 free=0 posix_memalign=0 align=0 size=0"},
        {{"realloc", "16", "8", "64"}, "malloc=0 calloc=0 realloc=1 free=0 posix_memalign=0 align=0 size=64"},
        // alignment above the size: posix_memalign with max(align, 8)
        {{"alloc", "1", "8"}, "malloc=0 calloc=0 realloc=0 free=0 posix_memalign=1 align=8 size=1"},
        {{"alloc", "0", "1"}, "malloc=0 calloc=0 realloc=0 free=0 posix_memalign=1 align=8 size=0"},
        {{"alloc", "0", "16"}, "malloc=0 calloc=0 realloc=0 free=0 posix_memalign=1 align=16 size=0"},
        {{"alloc", "8", "16"}, "malloc=0 calloc=0 realloc=0 free=0 posix_memalign=1 align=16 size=8"},
        {{"zeroed", "8", "32"}, "malloc=0 calloc=0 realloc=0 free=0 posix_memalign=1 align=32 size=8"},
        // alignment above 16
        {{"alloc", "64", "32"}, "malloc=0 calloc=0 realloc=0 free=0 posix_memalign=1 align=32 size=64"},
        // reallocation with a large alignment moves by copy and frees the old block
        {{"realloc", "64", "32", "4096"}, "malloc=0 calloc=0 realloc=0 free=1 posix_memalign=1 align=32 size=4096"},
        {{"realloc", "4096", "64", "16"}, "malloc=0 calloc=0 realloc=0 free=1 posix_memalign=1 align=64 size=16"},
        // shrinking below the alignment leaves realloc
        {{"realloc", "64", "16", "8"}, "malloc=0 calloc=0 realloc=0 free=1 posix_memalign=1 align=16 size=8"},
        // the fallback allocates by the allocate rule: malloc for a small alignment
        {{"fallback", "16", "8", "64"}, "malloc=1 calloc=0 realloc=0 free=1 posix_memalign=0 align=0 size=0"},
        {{"fallback", "64", "32", "128"}, "malloc=0 calloc=0 realloc=0 free=1 posix_memalign=1 align=32 size=128"},
    };
    for (const Case& c : cases) {
        std::string out = probe(c.args);
        // GTEST_SKIP returns from the test, so one skipped probe ends the whole table.
        if (probe_skipped(out)) GTEST_SKIP() << out;
        std::string shown;
        for (auto& a : c.args) shown += a + " ";
        EXPECT_EQ(out, c.expected) << shown;
    }
}

TEST(DefaultAllocator, AllocatesZeroFilledAlignedBlocks) {
    // Together with the sizes this reaches both routes: 16/16 goes to calloc, while 1/4096 and
    // 100/32 go to posix_memalign, which does not clear memory, so there the zeros need a step of
    // their own.
    const usize aligns[] = {1, 2, 8, 16, 32, 64, 4096};
    const usize sizes[] = {1, 7, 16, 100, 4096};
    for (usize align : aligns) {
        for (usize size : sizes) {
            u8* p = __lumoc::__lumo_alloc_zeroed(size, align);
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(aligned(p, align)) << size << "/" << align;
            for (usize i = 0; i < size; ++i) ASSERT_EQ(p[i], 0) << size << "/" << align << " at " << i;
            __lumoc::__lumo_dealloc(p, size, align);
        }
    }
}

TEST(DefaultAllocator, ReallocationKeepsContentsAndAlignment) {
    struct Case {
        usize old_size, align, new_size;
    };
    // The cases grow, shrink and keep the size, with alignments on both sides of 16. {4096, 64,
    // 16} ends with a size below its alignment, and {64, 128, 64} starts that way.
    const Case cases[] = {
        {64, 32, 4096}, {4096, 64, 16}, {16, 8, 64}, {100, 1, 3}, {8, 16, 4096}, {4096, 4096, 8192}, {64, 128, 64},
    };
    for (const Case& c : cases) {
        u8* p = __lumoc::__lumo_alloc(c.old_size, c.align);
        ASSERT_NE(p, nullptr);
        fill_pattern(p, c.old_size);
        // From here p belongs to the allocator again; q is the block to check and to free, and its
        // size is now new_size.
        u8* q = __lumoc::__lumo_realloc(p, c.old_size, c.align, c.new_size);
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(aligned(q, c.align)) << c.old_size << "/" << c.align << " -> " << c.new_size;
        EXPECT_TRUE(has_pattern(q, c.old_size < c.new_size ? c.old_size : c.new_size));
        __lumoc::__lumo_dealloc(q, c.new_size, c.align);
    }
}

TEST(DefaultAllocator, ReportsFailureAsNullAndKeepsTheOldBlock) {
#if defined(LUMO_TEST_SANITIZED_MALLOC)
    GTEST_SKIP() << "AddressSanitizer aborts on impossible sizes instead of returning null";
#else
    // 2^62 bytes is within the isize limit of a Layout but far beyond what the address space can
    // provide, so it is the allocator that has to refuse. The pairs below send it down both
    // routes: alignment 1 to malloc and 64 to posix_memalign, then 8 to calloc and 32 to
    // posix_memalign.
    const usize huge = static_cast<usize>(1) << 62;
    EXPECT_EQ(__lumoc::__lumo_alloc(huge, 1), nullptr);
    EXPECT_EQ(__lumoc::__lumo_alloc(huge, 64), nullptr);
    EXPECT_EQ(__lumoc::__lumo_alloc_zeroed(huge, 8), nullptr);
    EXPECT_EQ(__lumoc::__lumo_alloc_zeroed(huge, 32), nullptr);
    // A non-power-of-two alignment is refused by posix_memalign: null, not a misaligned block.
    EXPECT_EQ(__lumoc::__lumo_alloc(64, 24), nullptr);
    // Alignment 8 fails inside libc's realloc, alignment 64 inside the allocate-and-copy path.
    for (usize align : {usize{8}, usize{64}}) {
        u8* p = __lumoc::__lumo_alloc(32, align);
        ASSERT_NE(p, nullptr);
        fill_pattern(p, 32);
        EXPECT_EQ(__lumoc::__lumo_realloc(p, 32, align, huge), nullptr);
        EXPECT_TRUE(has_pattern(p, 32)) << "the old block is untouched";
        // The argument order differs from __lumo_realloc: here the alignment comes before the old
        // size. Both are usize, so a swap would compile.
        EXPECT_EQ(lumo::std::sys::alloc::realloc_fallback(p, align, 32, huge), nullptr);
        EXPECT_TRUE(has_pattern(p, 32));
        // Neither reallocation succeeded, so p is still owned here and still has its old size of
        // 32.
        __lumoc::__lumo_dealloc(p, 32, align);
    }
#endif
}

TEST(DefaultAllocator, ShimAndDefaultRoutinesAreTheSameAllocator) {
    __lumoc::__lumo_no_alloc_shim_is_unstable_v2();
    // Blocks move freely between the entry points and the default routines.
    u8* p = __lumoc::__rdl_alloc(48, 32);
    ASSERT_TRUE(aligned(p, 32));
    fill_pattern(p, 48);
    p = __lumoc::__lumo_realloc(p, 48, 32, 96);
    ASSERT_TRUE(has_pattern(p, 48));
    // The block is freed with the size it got from the reallocation, 96, and the alignment it has
    // had from the start.
    __lumoc::__rdl_dealloc(p, 96, 32);

    Layout l = Layout::from_size_align(40, 64).unwrap();
    u8* s = lumo::std::alloc::System::alloc_zeroed(l);
    ASSERT_TRUE(aligned(s, 64));
    // realloc() takes the layout the block has now and the new size; the alignment carries over,
    // so the matching layout for the release is 200 bytes at 64.
    s = lumo::std::alloc::System::realloc(s, l, 200);
    ASSERT_TRUE(aligned(s, 64));
    // Byte 39 is the last of the 40 zeroed bytes; those after it are not defined.
    EXPECT_EQ(s[39], 0);
    lumo::std::alloc::System::dealloc(s, Layout::from_size_align(200, 64).unwrap());
}

TEST(ReallocFallback, CopiesTheSmallerSizeIntoAFreshBlock) {
    struct Case {
        usize old_size, align, new_size;
    };
    // {8, 1, 0} shrinks to nothing: no byte is compared, yet the result must be a real block,
    // because a request of size 0 still goes to posix_memalign. The old block is freed by the
    // fallback, so p is not released here.
    const Case cases[] = {{16, 8, 64}, {64, 32, 16}, {4096, 64, 4096}, {8, 1, 0}};
    for (const Case& c : cases) {
        u8* p = __lumoc::__lumo_alloc(c.old_size, c.align);
        fill_pattern(p, c.old_size);
        u8* q = lumo::std::sys::alloc::realloc_fallback(p, c.align, c.old_size, c.new_size);
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(aligned(q, c.align));
        EXPECT_TRUE(has_pattern(q, c.old_size < c.new_size ? c.old_size : c.new_size));
        __lumoc::__lumo_dealloc(q, c.new_size, c.align);
    }
}

TEST(AllocHelpers, AllocateByLayout) {
    namespace heap = lumo::alloc::alloc;
    Layout l = Layout::new_<long double>();
    u8* p = heap::alloc(l);
    ASSERT_TRUE(aligned(p, alignof(long double)));
    p = heap::realloc(p, l, 64);
    heap::dealloc(p, Layout::from_size_align(64, l.align()).unwrap());
    u8* z = heap::alloc_zeroed(Layout::array<int>(100).unwrap());
    // 100 ints of 4 bytes make 400 bytes, so 399 is the last one.
    EXPECT_EQ(z[399], 0);
    heap::dealloc(z, Layout::array<int>(100).unwrap());
}

TEST(AllocHelpers, CtErrorPanicsWithAllocationFailed) {
    // ct_error() ends in a panic, so the test reads the message that panic_message() hands back.
    auto msg = lumo_test::panic_message(
        [] { lumo::alloc::alloc::handle_alloc_error::ct_error(Layout::from_size_align(8, 8).unwrap()); });
    EXPECT_EQ(msg, "allocation failed");
}

// Layout's own rules: power-of-two alignment and the isize limit after rounding.
TEST(Layout, FromSizeAlignChecksAlignmentAndTheSizeLimit) {
    const usize max = static_cast<usize>(PTRDIFF_MAX);
    struct Case {
        usize size, align;
        bool ok;
    };
    // The size is rounded up to the alignment before it is compared with max = 2^63 - 1. At
    // alignment 8, max - 7 is 2^63 - 8, already a multiple, and passes; max - 6 rounds up to 2^63
    // and fails. Likewise size 0 stays 0 at alignment 2^63, but size 1 becomes 2^63. Zero, 3 and
    // 24 are no powers of two.
    const Case cases[] = {
        {0, 1, true},        {16, 8, true},         {1, 4096, true},           {max, 1, true},
        {max - 7, 8, true},  {max - 6, 8, false},   {max + 1, 1, false},       {0, 0, false},
        {8, 3, false},       {8, 24, false},        {0, usize{1} << 63, true}, {1, usize{1} << 63, false},
    };
    for (const Case& c : cases) {
        auto r = Layout::from_size_align(c.size, c.align);
        EXPECT_EQ(r.is_ok(), c.ok) << c.size << "/" << c.align;
        if (r.is_ok()) {
            EXPECT_EQ(r.value_unchecked().size(), c.size);
            EXPECT_EQ(r.value_unchecked().align(), c.align);
        }
    }
    // max / 8 is 2^60 - 1 elements, or 2^63 - 8 bytes; one element more makes 2^63, past the
    // limit. In the last line the product is 2^65 - 8, which does not even fit in 64 bits.
    EXPECT_TRUE(Layout::array<lumo::u64>(max / 8).is_ok());
    EXPECT_TRUE(Layout::array<lumo::u64>(max / 8 + 1).is_err());
    EXPECT_TRUE(Layout::array<lumo::u64>(static_cast<usize>(-1) / 4).is_err());
}

TEST(Layout, ExtendPlacesTheNextFieldAtItsAlignment) {
    // The first field ends at 16 and the next needs alignment 32, so it starts at 32 and ends at
    // 36. The size stays 36 until pad_to_align() rounds it up to 64.
    auto r = Layout::from_size_align(16, 8).unwrap().extend(Layout::from_size_align(4, 32).unwrap());
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value_unchecked().layout.size(), 36u);
    EXPECT_EQ(r.value_unchecked().layout.align(), 32u);
    EXPECT_EQ(r.value_unchecked().offset, 32u);
    EXPECT_EQ(r.value_unchecked().layout.pad_to_align().size(), 64u);
    // Both layouts are valid alone, but 16 + (PTRDIFF_MAX - 8) is 8 past the limit.
    auto big = Layout::from_size_align(16, 8).unwrap().extend(Layout::from_size_align(PTRDIFF_MAX - 8, 8).unwrap());
    EXPECT_TRUE(big.is_err());
}

TEST(Layout, ErrorsDisplayTheirMessages) {
    EXPECT_EQ(lumo_test::fmt<"{}">(LayoutError{}), "invalid parameters to Layout::from_size_align");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(LayoutError{}), "LayoutError");
    EXPECT_EQ(lumo_test::fmt<"{}">(lumo::core::alloc::AllocError{}), "memory allocation failed");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(lumo::core::alloc::AllocError{}), "AllocError");
    // The alignment is printed as a number and as a power of two: 8 is 1 << 3.
    EXPECT_EQ(lumo_test::fmt<"{:?}">(Layout::from_size_align(24, 8).unwrap()), "Layout { size: 24, align: 8 (1 << 3) }");
}
