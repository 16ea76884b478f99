// The personality on real frames whose LSDAs are written by hand (below): what each phase
// does with a cleanup, a filter and a call that no region covers, in a normal and in a
// forced unwind.
#include <lumo/panic_unwind/panic_unwind.hpp>
#include <lumo/std/panicking/panicking.hpp>

#include <support/child.hpp>

#include <gtest/gtest.h>

#include <unwind.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>

extern "C" {
// Each calls fn(arg) and returns 0, under a frame whose personality is lumo_eh_personality:
// frame_cleanup's landing pad counts and resumes unwinding; frame_filter's (a filter: a list of the
// exceptions the frame lets through) counts and returns 2; frame_gap's LSDA does not cover its call.
int lumo_test_frame_cleanup(void (*fn)(void*), void* arg);
int lumo_test_frame_filter(void (*fn)(void*), void* arg);
int lumo_test_frame_gap(void (*fn)(void*), void* arg);
void lumo_test_landed(int which);
}

namespace {
int landed[2];  // cleanup pads, filter pads
}  // namespace

extern "C" void lumo_test_landed(int which) { ++landed[which]; }

// Landing pads receive the exception in rax (register 0). The cleanup pad keeps it in its
// frame slot across the count.
asm(R"(
    .text
    .globl lumo_test_frame_cleanup
    .type lumo_test_frame_cleanup, @function
lumo_test_frame_cleanup:
    .cfi_startproc
    .cfi_personality 0x9b, DW.ref.lumo_eh_personality
    .cfi_lsda 0x1b, .Llt_cleanup_lsda
    subq $8, %rsp
    .cfi_adjust_cfa_offset 8
    movq %rdi, %rax
    movq %rsi, %rdi
.Llt_cleanup_call:
    call *%rax
.Llt_cleanup_call_end:
    xorl %eax, %eax
    addq $8, %rsp
    .cfi_adjust_cfa_offset -8
    ret
    .cfi_adjust_cfa_offset 8
.Llt_cleanup_pad:
    movq %rax, (%rsp)
    xorl %edi, %edi
    call lumo_test_landed@PLT
    movq (%rsp), %rdi
    call _Unwind_Resume@PLT
.Llt_cleanup_end:
    .cfi_endproc
    .size lumo_test_frame_cleanup, .-lumo_test_frame_cleanup

    .globl lumo_test_frame_filter
    .type lumo_test_frame_filter, @function
lumo_test_frame_filter:
    .cfi_startproc
    .cfi_personality 0x9b, DW.ref.lumo_eh_personality
    .cfi_lsda 0x1b, .Llt_filter_lsda
    subq $8, %rsp
    .cfi_adjust_cfa_offset 8
    movq %rdi, %rax
    movq %rsi, %rdi
.Llt_filter_call:
    call *%rax
.Llt_filter_call_end:
    xorl %eax, %eax
    addq $8, %rsp
    .cfi_adjust_cfa_offset -8
    ret
    .cfi_adjust_cfa_offset 8
.Llt_filter_pad:
    movl $1, %edi
    call lumo_test_landed@PLT
    movl $2, %eax
    addq $8, %rsp
    .cfi_adjust_cfa_offset -8
    ret
    .cfi_endproc
    .size lumo_test_frame_filter, .-lumo_test_frame_filter

    .globl lumo_test_frame_gap
    .type lumo_test_frame_gap, @function
lumo_test_frame_gap:
    .cfi_startproc
    .cfi_personality 0x9b, DW.ref.lumo_eh_personality
    .cfi_lsda 0x1b, .Llt_gap_lsda
    subq $8, %rsp
    .cfi_adjust_cfa_offset 8
    movq %rdi, %rax
    movq %rsi, %rdi
.Llt_gap_covered_end:
    call *%rax
    xorl %eax, %eax
    addq $8, %rsp
    .cfi_adjust_cfa_offset -8
    ret
    .cfi_endproc
    .size lumo_test_frame_gap, .-lumo_test_frame_gap

    .section .gcc_except_table,"a",@progbits
.Llt_cleanup_lsda:
    .byte 0xff, 0xff, 0x01
    .uleb128 .Llt_cleanup_cs_end - .Llt_cleanup_cs
.Llt_cleanup_cs:
    .uleb128 .Llt_cleanup_call - lumo_test_frame_cleanup
    .uleb128 .Llt_cleanup_call_end - .Llt_cleanup_call
    .uleb128 .Llt_cleanup_pad - lumo_test_frame_cleanup
    .uleb128 0
    # The pad's own calls, _Unwind_Resume included, pass with no landing pad.
    .uleb128 .Llt_cleanup_pad - lumo_test_frame_cleanup
    .uleb128 .Llt_cleanup_end - .Llt_cleanup_pad
    .uleb128 0
    .uleb128 0
.Llt_cleanup_cs_end:

.Llt_filter_lsda:
    .byte 0xff, 0xff, 0x01
    .uleb128 .Llt_filter_cs_end - .Llt_filter_cs
.Llt_filter_cs:
    .uleb128 .Llt_filter_call - lumo_test_frame_filter
    .uleb128 .Llt_filter_call_end - .Llt_filter_call
    .uleb128 .Llt_filter_pad - lumo_test_frame_filter
    .uleb128 1
.Llt_filter_cs_end:
    .byte 0x7f, 0x00

.Llt_gap_lsda:
    .byte 0xff, 0xff, 0x01
    .uleb128 .Llt_gap_cs_end - .Llt_gap_cs
.Llt_gap_cs:
    .uleb128 0
    .uleb128 .Llt_gap_covered_end - lumo_test_frame_gap
    .uleb128 0
    .uleb128 0
.Llt_gap_cs_end:

    .hidden DW.ref.lumo_eh_personality
    .weak DW.ref.lumo_eh_personality
    .section .data.rel.local.DW.ref.lumo_eh_personality,"awG",@progbits,DW.ref.lumo_eh_personality,comdat
    .p2align 3
    .type DW.ref.lumo_eh_personality, @object
    .size DW.ref.lumo_eh_personality, 8
DW.ref.lumo_eh_personality:
    .quad lumo_eh_personality
    .text
)");

namespace {

// An exception of no runtime: nothing to clean up, the class is never looked at.
struct Raised {
    _Unwind_Exception ex{};
    _Unwind_Reason_Code code = _URC_NO_REASON;
    Raised() { std::memcpy(&ex.exception_class, "LUMOTEST", 8); }
};

void raise_it(void* p) {
    auto* r = static_cast<Raised*>(p);
    r->code = _Unwind_RaiseException(&r->ex);
}
void cleanup_then_raise(void* p) { (void)lumo_test_frame_cleanup(&raise_it, p); }

struct PhasesTest : ::testing::Test {
    void SetUp() override { landed[0] = landed[1] = 0; }
};

// A filter catches in a normal unwind: the search phase stops there, and the cleanup below it
// runs in the second phase.
TEST_F(PhasesTest, FilterStopsANormalUnwindAfterTheCleanupsBelowIt) {
    Raised r;
    EXPECT_EQ(lumo_test_frame_filter(&cleanup_then_raise, &r), 2);
    EXPECT_EQ(landed[0], 1);
    EXPECT_EQ(landed[1], 1);
}

// A call that no region covers must not unwind: the search phase fails with 3 and nothing
// has run; _Unwind_RaiseException returns that code.
TEST_F(PhasesTest, UncoveredCallStopsTheSearchPhase) {
    Raised r;
    EXPECT_EQ(lumo_test_frame_filter(
                  [](void* p) { (void)lumo_test_frame_gap(&cleanup_then_raise, p); }, &r),
              0);
    EXPECT_EQ(r.code, _URC_FATAL_PHASE1_ERROR);
    EXPECT_EQ(landed[0], 0);
    EXPECT_EQ(landed[1], 0);
}

// A forced unwind (thread cancellation) passes exception filters and still runs
// cleanups. The stop function ends it at the test's own frame.
struct Forced {
    _Unwind_Exception ex{};
    std::jmp_buf back;
    std::uintptr_t stop_above;
    int frames = 0;
};
_Unwind_Reason_Code stop(int, _Unwind_Action actions, _Unwind_Exception_Class, _Unwind_Exception* ex,
                         _Unwind_Context* ctx, void* arg) {
    auto* f = static_cast<Forced*>(arg);
    (void)ex;
    ++f->frames;
    if ((actions & _UA_END_OF_STACK) != 0 || _Unwind_GetCFA(ctx) > f->stop_above) std::longjmp(f->back, 1);
    return _URC_NO_REASON;
}
void force(void* p) {
    auto* f = static_cast<Forced*>(p);
    _Unwind_ForcedUnwind(&f->ex, &stop, f);
}
void cleanup_then_force(void* p) { (void)lumo_test_frame_cleanup(&force, p); }

TEST_F(PhasesTest, ForcedUnwindPassesFiltersAndRunsCleanups) {
    static Forced f;
    std::memcpy(&f.ex.exception_class, "LUMOTEST", 8);
    volatile int here = 0;
    f.stop_above = reinterpret_cast<std::uintptr_t>(&here);
    if (setjmp(f.back) == 0) {
        (void)lumo_test_frame_filter(&cleanup_then_force, &f);
        ADD_FAILURE() << "the forced unwind came back";
    }
    EXPECT_EQ(landed[0], 1);
    EXPECT_EQ(landed[1], 0);
    EXPECT_GE(f.frames, 4);
}

// The decision does not depend on the exception's class: a C++ exception runs the cleanup of
// a frame under this personality and reaches its own catch intact.
TEST_F(PhasesTest, ForeignExceptionRunsCleanupsOnItsWay) {
    int got = 0;
    try {
        (void)lumo_test_frame_cleanup([](void*) { throw 42; }, nullptr);
    } catch (int v) {
        got = v;
    }
    EXPECT_EQ(got, 42);
    EXPECT_EQ(landed[0], 1);
}

// The same through the library's raise: its code reaches the fatal report.
TEST(StartPanic, ReportsTheCodeWhenTheSearchFails) {
    auto r = lumo_test::run_child([] {
        (void)lumo_test_frame_gap(
            [](void*) {
                lumo::std::panicking::RewrapBox p(lumo::alloc::boxed::BoxAny::new_<int>(1));
                __lumoc::lumo_panic(&p);
            },
            nullptr);
    });
    EXPECT_TRUE(r.signaled());
    EXPECT_EQ(r.err, "fatal runtime error: failed to initiate panic, error 3, aborting\n");
}

}  // namespace
