// RawVecInner: the growth policy, the size limits, what a failed growth leaves behind, and the
// infallible wrappers' panics.
#include <lumo/alloc/raw_vec/raw_vec.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "support/child.hpp"
#include "support/sink.hpp"
#include "support/sanitizer.hpp"

using lumo::u8;
using lumo::usize;
using lumo::alloc::collections::TryReserveError;
using lumo::alloc::collections::TryReserveErrorKind;
using lumo::alloc::raw_vec::AllocInit;
using lumo::alloc::raw_vec::RawVecInner;
using lumo::core::alloc::Layout;

namespace {

// Converting -1 to an unsigned type wraps to the largest value. The tests use it as the count that
// must overflow, and it is also the capacity that zero-sized elements report.
constexpr usize USIZE_MAX = static_cast<usize>(-1);

// The layout of one element of `size` bytes aligned to `align`.
constexpr Layout elem(usize align, usize size) { return Layout::from_size_align_unchecked(size, align); }
// The shift clears the top bit, which leaves the largest signed value of the same width: 2^63 - 1
// with a 64-bit usize.
constexpr usize ISIZE_MAX = USIZE_MAX >> 1;

// A RawVecInner released at the end of the test.
struct Buf {
    // The buffer is told the element layout on every call, so Buf keeps align and size to hand
    // cap() and the destructor the same layout it was made with.
    RawVecInner raw;
    usize align, size;
    // Inside the initializers align and size are the parameters, not the members, so raw can be
    // built first although both members are declared after it.
    Buf(usize align, usize size) : raw(RawVecInner::new_in(elem(align, size))), align(align), size(size) {}
    // Runs on an early return from a failed ASSERT too. A test that holds its buffer in a Buf must
    // not deallocate it as well.
    ~Buf() { raw.deallocate(elem(align, size)); }
    usize cap() const { return raw.capacity(elem(align, size)); }
};

bool aligned(const void* p, usize align) { return reinterpret_cast<std::uintptr_t>(p) % align == 0; }

using lumo_test::REAL_MALLOC;

}  // namespace

TEST(RawVecInner, NewOwnsNothingAndDanglesAtTheAlignment) {
    for (usize align : {usize{1}, usize{8}, usize{64}}) {
        Buf b(align, 4);
        // With no block the pointer is the alignment itself taken as an address, 64 for an
        // alignment of 64: not null, correctly aligned, and not to be read through.
        EXPECT_EQ(reinterpret_cast<usize>(b.raw.ptr()), align);
        EXPECT_EQ(b.cap(), 0u);
    }
}

TEST(RawVecInner, AllocatesExactlyTheRequestedCapacity) {
    // 10 elements of 24 bytes make 240 bytes. The element size is not a multiple of the alignment
    // 32, so the alignment holds for the start of the block, not for each element.
    auto r = RawVecInner::try_allocate_in(10, AllocInit::Zeroed, elem(32, 24));
    ASSERT_TRUE(r.is_ok());
    RawVecInner raw = r.value_unchecked();
    EXPECT_EQ(raw.capacity(elem(32, 24)), 10u);
    EXPECT_TRUE(aligned(raw.ptr(), 32));
    for (usize i = 0; i < 240; ++i) ASSERT_EQ(raw.ptr()[i], 0);
    raw.deallocate(elem(32, 24));

    // Size 0 allocates nothing, whichever factor is 0.
    auto none = RawVecInner::try_allocate_in(0, AllocInit::Uninitialized, elem(8, 8));
    ASSERT_TRUE(none.is_ok());
    EXPECT_EQ(reinterpret_cast<usize>(none.value_unchecked().ptr()), 8u);
    auto zst = RawVecInner::try_allocate_in(1000, AllocInit::Uninitialized, elem(1, 0));
    ASSERT_TRUE(zst.is_ok());
    EXPECT_EQ(reinterpret_cast<usize>(zst.value_unchecked().ptr()), 1u);
    // Elements of size 0 need no room, so the capacity is the largest count there is and not the
    // 1000 asked for.
    EXPECT_EQ(zst.value_unchecked().capacity(elem(1, 0)), USIZE_MAX);
}

TEST(RawVecInner, AllocationSizeLimitIsIsizeMaxLessTheAlignment) {
    struct Case {
        usize capacity, align, elem;
    };
    // One past the limit in each case: a capacity overflow, never an allocation attempt.
    const Case overflow[] = {
        {ISIZE_MAX + 1, 1, 1}, {ISIZE_MAX / 8 + 1, 8, 8}, {USIZE_MAX, 1, 2}, {USIZE_MAX / 3 + 1, 4, 3},
        {(ISIZE_MAX - 63) / 64 + 1, 64, 64},
    };
    // The fourth row shows why the product itself must be checked: (USIZE_MAX / 3 + 1) * 3 wraps
    // to 2, which would pass any limit tested afterwards. In the last row the limit is ISIZE_MAX -
    // 63 because the size must still fit when rounded up to 64.
    for (const Case& c : overflow) {
        auto r = RawVecInner::try_allocate_in(c.capacity, AllocInit::Uninitialized, elem(c.align, c.elem));
        ASSERT_TRUE(r.is_err()) << c.capacity;
        EXPECT_EQ(r.error_unchecked(), TryReserveError::capacity_overflow());
    }
    // The skip comes after the overflow rows, so those are checked under the sanitizer as well.
    if (!REAL_MALLOC) GTEST_SKIP() << "AddressSanitizer aborts on impossible sizes";
    // At the limit the allocator is asked, refuses, and the error carries the layout.
    const Case at_limit[] = {{ISIZE_MAX, 1, 1}, {ISIZE_MAX / 8, 8, 8}, {(ISIZE_MAX - 63) / 64, 64, 64}};
    for (const Case& c : at_limit) {
        auto r = RawVecInner::try_allocate_in(c.capacity, AllocInit::Uninitialized, elem(c.align, c.elem));
        ASSERT_TRUE(r.is_err());
        // Comparing whole errors checks kind, size and alignment together. The unwrap also shows
        // that each size is still a valid layout, such as 2^63 - 8 bytes for the 8-byte row.
        EXPECT_EQ(r.error_unchecked(), TryReserveError::alloc_error(
                                 Layout::from_size_align(c.capacity * c.elem, c.align).unwrap()));
    }
}

TEST(RawVecInner, AmortizedGrowthDoublesWithMinimumCapacities) {
    struct Case {
        usize elem, start_cap, len, additional, expected;
    };
    // The expected capacity is the largest of twice the old capacity, len + additional, and the
    // minimum for the element size. From 8 with 10 more, 16 loses to 18. The last row already has
    // room (2 + 1 <= 4) and still grows to 8: deciding whether growth is needed is left to the
    // caller.
    const Case cases[] = {
        // first growth: the minimum capacity by element size
        {1, 0, 0, 1, 8},
        {2, 0, 0, 1, 4},
        {16, 0, 0, 1, 4},
        {1024, 0, 0, 1, 4},
        {1025, 0, 0, 1, 1},
        {2000, 0, 0, 1, 1},
        // the minimum does not cap a larger request
        {16, 0, 0, 5, 5},
        {1, 0, 0, 9, 9},
        // doubling, unless the request needs more
        {1, 8, 8, 1, 16},
        {1, 8, 8, 10, 18},
        {1, 8, 8, 8, 16},
        {16, 4, 4, 1, 8},
        {2000, 1, 1, 1, 2},
        {1, 5, 5, 1, 10},
        {1, 4, 2, 1, 8},
    };
    for (const Case& c : cases) {
        Buf b(1, c.elem);
        if (c.start_cap) {
            ASSERT_TRUE(b.raw.grow_exact(0, c.start_cap, elem(1, c.elem)).is_ok());
        }
        // The doubling figures only mean something if the exact growth gave precisely start_cap.
        ASSERT_EQ(b.cap(), c.start_cap);
        ASSERT_TRUE(b.raw.grow_amortized(c.len, c.additional, elem(1, c.elem)).is_ok());
        EXPECT_EQ(b.cap(), c.expected) << "elem " << c.elem << " cap " << c.start_cap << " +" << c.additional;
    }
}

TEST(RawVecInner, GrowOneFollowsThePushSequence) {
    const usize bytes[] = {8, 16, 32, 64, 128};
    Buf b(1, 1);
    for (usize expected : bytes) {
        b.raw.grow_one(elem(1, 1));
        EXPECT_EQ(b.cap(), expected);
    }
    // Elements of 1500 bytes are above the 1024 limit, so the first growth gives room for one and
    // doubling goes on from there.
    const usize big[] = {1, 2, 4, 8};
    Buf c(8, 1500);
    for (usize expected : big) {
        c.raw.grow_one(elem(8, 1500));
        EXPECT_EQ(c.cap(), expected);
    }
}

TEST(RawVecInner, GrowthKeepsContentsAndAlignment) {
    Buf b(64, 16);
    ASSERT_TRUE(b.raw.grow_exact(0, 3, elem(64, 16)).is_ok());
    for (usize i = 0; i < 48; ++i) b.raw.ptr()[i] = static_cast<u8>(i);
    // Passing the capacity as the length declares the buffer full, so each round must grow: 3, 6,
    // 12, 24, 48, 96, 192 elements. The alignment of 64 is more than a plain realloc promises, so
    // it is checked after every move.
    for (int round = 0; round < 6; ++round) {
        ASSERT_TRUE(b.raw.grow_amortized(b.cap(), 1, elem(64, 16)).is_ok());
        ASSERT_TRUE(aligned(b.raw.ptr(), 64));
        for (usize i = 0; i < 48; ++i) ASSERT_EQ(b.raw.ptr()[i], static_cast<u8>(i));
    }
}

TEST(RawVecInner, GrowthErrorsAreCapacityOverflowOrTheRefusedLayout) {
    Buf b(8, 8);
    ASSERT_TRUE(b.raw.grow_exact(0, 4, elem(8, 8)).is_ok());
    // Fills the first two of the four elements. The count of 16 leaves out the literal's
    // terminator.
    std::memcpy(b.raw.ptr(), "01234567abcdefgh", 16);
    u8* before = b.raw.ptr();

    // len + additional overflows
    EXPECT_EQ(b.raw.grow_amortized(4, USIZE_MAX, elem(8, 8)).error_unchecked(), TryReserveError::capacity_overflow());
    // The smallest addition that overflows a length of 4: the sum wraps to exactly 0, which
    // unchecked would look like a request already met.
    EXPECT_EQ(b.raw.grow_exact(4, USIZE_MAX - 3, elem(8, 8)).error_unchecked(), TryReserveError::capacity_overflow());
    // bytes pass the limit
    EXPECT_EQ(b.raw.grow_exact(0, ISIZE_MAX / 8 + 1, elem(8, 8)).error_unchecked(), TryReserveError::capacity_overflow());
    // zero-sized elements can never need more
    Buf z(1, 0);
    EXPECT_EQ(z.raw.grow_amortized(0, 1, elem(1, 0)).error_unchecked(), TryReserveError::capacity_overflow());
    EXPECT_EQ(z.raw.grow_exact(0, 1, elem(1, 0)).error_unchecked(), TryReserveError::capacity_overflow());
    // 5 + (USIZE_MAX - 5) is exactly USIZE_MAX, the most that the capacity of zero-sized elements
    // can still cover.
    EXPECT_FALSE(z.raw.needs_to_grow(5, USIZE_MAX - 5, elem(1, 0)));

    if (REAL_MALLOC) {
        // The new capacity is 4 + ISIZE_MAX / 8 - 4, the largest that passes the size limit, so
        // the refusal comes from the allocator. The error carries the layout that was asked for,
        // not that of the present block.
        auto r = b.raw.grow_exact(4, ISIZE_MAX / 8 - 4, elem(8, 8));
        ASSERT_TRUE(r.is_err());
        EXPECT_EQ(r.error_unchecked().kind(), TryReserveErrorKind::AllocError);
        EXPECT_EQ(*r.error_unchecked().layout(), Layout::from_size_align((ISIZE_MAX / 8) * 8, 8).unwrap());
    }
    // Every failure left the block as it was.
    EXPECT_EQ(b.raw.ptr(), before);
    // The capacity must stay true to the block, since Buf's destructor releases it by that figure.
    EXPECT_EQ(b.cap(), 4u);
    EXPECT_EQ(std::memcmp(b.raw.ptr(), "01234567abcdefgh", 16), 0);
}

TEST(RawVecInner, ShrinkReallocatesOrReleases) {
    Buf b(4, 4);
    ASSERT_TRUE(b.raw.grow_exact(0, 100, elem(4, 4)).is_ok());
    // 40 bytes are the 10 elements that outlive the shrink.
    for (usize i = 0; i < 40; ++i) b.raw.ptr()[i] = static_cast<u8>(i);
    ASSERT_TRUE(b.raw.shrink(10, 10, elem(4, 4)).is_ok());
    EXPECT_EQ(b.cap(), 10u);
    for (usize i = 0; i < 40; ++i) ASSERT_EQ(b.raw.ptr()[i], static_cast<u8>(i));
    // Shrinking to 0 gives the block back and returns to the state of a new buffer, with the
    // pointer equal to the alignment.
    ASSERT_TRUE(b.raw.shrink(0, 0, elem(4, 4)).is_ok());
    EXPECT_EQ(b.cap(), 0u);
    EXPECT_EQ(reinterpret_cast<usize>(b.raw.ptr()), 4u);

    // The first growth of 1-byte elements gives a capacity of 8, so a target of 9 is a larger one
    // and panics.
    auto msg = lumo_test::panic_message([] {
        Buf c(1, 1);
        c.raw.grow_one(elem(1, 1));
        (void)c.raw.shrink(9, 0, elem(1, 1));
    });
    EXPECT_EQ(msg, "Tried to shrink to a larger capacity");
}

namespace {
// Elements that must be moved by their move constructor: each knows its own address.
struct SelfRef {
    // A bitwise copy would keep the old address here, so comparing self with the element's place
    // shows how it was moved.
    SelfRef* self;
    int value;
    explicit SelfRef(int v) : self(this), value(v) {}
    // Points self at the new place instead of copying it, and marks the source with -1 so that a
    // moved-from element left in the buffer is noticed.
    SelfRef(SelfRef&& o) noexcept : self(this), value(o.value) { o.value = -1; }
    ~SelfRef() { self = nullptr; }
};
}  // namespace

TEST(RawVecInner, RelocatingGrowthMovesElementsThroughTheirConstructor) {
    static_assert(!lumo::alloc::raw_vec::TRIVIALLY_RELOCATABLE<SelfRef>);
    static_assert(lumo::alloc::raw_vec::TRIVIALLY_RELOCATABLE<int>);
    lumo::alloc::raw_vec::RawVec<SelfRef> v;
    for (usize i = 0; i < 100; ++i) {
        // The pointer is fetched again on every pass because reserve may move the block.
        if (i == v.capacity()) v.reserve(i, 1);
        new (v.ptr() + i) SelfRef(static_cast<int>(i));
    }
    for (usize i = 0; i < 100; ++i) {
        ASSERT_EQ(v.ptr()[i].self, v.ptr() + i);
        ASSERT_EQ(v.ptr()[i].value, static_cast<int>(i));
    }
    v.shrink_to_fit(100, 100);
    for (usize i = 0; i < 100; ++i) ASSERT_EQ(v.ptr()[i].self, v.ptr() + i);
    // The elements were built by placement new in raw storage, so they are destroyed by hand while
    // v still holds the block.
    for (usize i = 0; i < 100; ++i) v.ptr()[i].~SelfRef();
}

TEST(RawVecInner, InfallibleFormsPanicOnCapacityOverflow) {
    struct Case {
        const char* name;
        void (*run)();
    };
    const Case cases[] = {
        {"reserve", [] {
             // 0 + USIZE_MAX does not overflow as a count; the byte size, four times that, does.
             Buf b(4, 4);
             b.raw.do_reserve_and_handle(0, USIZE_MAX, elem(4, 4));
         }},
        {"reserve_exact", [] {
             Buf b(4, 4);
             // (ISIZE_MAX / 4 + 1) * 4 is 2^63 bytes, one past ISIZE_MAX.
             b.raw.reserve_exact(0, ISIZE_MAX / 4 + 1, elem(4, 4));
         }},
        {"with_capacity", [] { (void)RawVecInner::with_capacity_in(USIZE_MAX, AllocInit::Uninitialized, elem(2, 2)); }},
        {"handle_error", [] { lumo::alloc::raw_vec::handle_error(TryReserveError::capacity_overflow()); }},
    };
    for (const Case& c : cases) EXPECT_EQ(lumo_test::panic_message(c.run), "capacity overflow") << c.name;
}

TEST(RawVecInner, CapacityOverflowReportsTheCallersLocation) {
    // The 3 is the distance from this line to the do_reserve_and_handle call below. Adding or
    // removing a line between them breaks the test.
    const int line = __LINE__ + 3;
    auto loc = lumo_test::panic_location([] {
        Buf b(1, 1);
        b.raw.do_reserve_and_handle(0, USIZE_MAX, elem(1, 1));
    });
    ASSERT_TRUE(loc.has_value());
    // The colon after the number stops a longer line number with the same first digits from
    // matching.
    EXPECT_NE(loc->find("raw_vec_test.cpp:" + std::to_string(line) + ":"), std::string::npos) << *loc;
}

TEST(RawVecInner, InfallibleAllocatorFailureEndsTheProcess) {
    if (!REAL_MALLOC) GTEST_SKIP() << "AddressSanitizer aborts on impossible sizes";
    // The failure aborts the process, so it has to happen in a child for the test run to go on.
    lumo_test::ChildResult r = lumo_test::run_child([] {
        unsetenv("LUMO_BACKTRACE");
        (void)RawVecInner::with_capacity_in(ISIZE_MAX / 2, AllocInit::Uninitialized, elem(1, 1));
    });
    EXPECT_TRUE(r.signaled());
    EXPECT_EQ(r.signal(), SIGABRT);
    // ISIZE_MAX / 2 one-byte elements are within the size limit, so this is a refusal by the
    // allocator and not a capacity overflow. rfind from position 0 tests for a prefix; more output
    // may follow.
    EXPECT_EQ(r.err.rfind("memory allocation of 4611686018427387903 bytes failed\n", 0), 0u) << r.err;
}

TEST(TryReserveError, DisplaysAndDebugsItsKind) {
    TryReserveError overflow = TryReserveError::capacity_overflow();
    TryReserveError refused = TryReserveError::alloc_error(Layout::from_size_align(64, 8).unwrap());
    EXPECT_EQ(lumo_test::fmt<"{}">(overflow),
              "memory allocation failed because the computed capacity exceeded the collection's maximum");
    EXPECT_EQ(lumo_test::fmt<"{}">(refused), "memory allocation failed because the memory allocator returned an error");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(overflow), "TryReserveError { kind: CapacityOverflow }");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(refused),
              "TryReserveError { kind: AllocError { layout: Layout { size: 64, align: 8 (1 << 3) }, "
              "non_exhaustive: () } }");
    EXPECT_TRUE(overflow.layout().is_none());
    EXPECT_NE(overflow, refused);
    // Same size, other alignment: equality looks at the whole layout and not just at the kind.
    EXPECT_NE(refused, TryReserveError::alloc_error(Layout::from_size_align(64, 16).unwrap()));
}
