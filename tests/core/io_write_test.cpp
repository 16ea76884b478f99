// The writer capability's algorithms over scripted writers that count their calls, I/O slices
// and the borrowed buffer.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/io/borrowed_buf.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/io/io_slice.hpp>
#include <lumo/core/io/write.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"

using lumo::u8;
using lumo::usize;
using lumo::core::io::BorrowedBuf;
using lumo::core::io::Error;
using lumo::core::io::ErrorKind;
using lumo::core::io::IoSlice;
using lumo::core::io::IoSliceMut;
using lumo::core::slice::Slice;
using lumo::core::slice::SliceMut;
namespace io = lumo::core::io;
namespace fmt = lumo::core::fmt;
namespace result = lumo::core::result;

namespace {

// Length comes from strlen, so the terminator is left out and an embedded NUL would cut the view
// short. The view points at the text itself, which has to outlive it; string literals do.
Slice<u8> bytes(const char* s) { return Slice<u8>(reinterpret_cast<const u8*>(s), std::strlen(s)); }

// One scripted answer of a write call: take up to `take` bytes, or fail with `error`.
struct Step {
    // An upper limit: answer() lowers it to what the call offers, so take(100) on a 1-byte write
    // accepts 1.
    usize take;
    ErrorKind error = ErrorKind::Uncategorized;
    // When set, the step reports `error` and `take` is ignored; none of the offered bytes are
    // kept.
    bool fails = false;
};
Step take(usize n) { return Step{n}; }
Step fail(ErrorKind k) { return Step{0, k, true}; }

// A writer that answers each write() from a script (after the script: take everything) and
// records every call.
class ScriptedWriter final : public io::Write {
public:
    explicit ScriptedWriter(std::deque<Step> script = {}, bool vectored = false)
        : script_(std::move(script)), vectored_(vectored) {}

    // Counts before answering, so refused and zero-byte calls show up in write_calls as well.
    io::Result<usize> write(Slice<u8> buf) override {
        ++write_calls;
        return answer(buf.len(), [&](usize n) { data.append(reinterpret_cast<const char*>(buf.data()), n); });
    }
    io::Result<usize> write_vectored(Slice<IoSlice> bufs) override {
        // The default comes back through this object's write(), so such a call is counted in
        // write_calls and takes its answer from the same script.
        if (!vectored_) return io::default_write_vectored(*this, bufs);
        ++vectored_calls;
        // The script answers for the combined length, which lets one step end in the middle of a
        // slice.
        usize total = 0;
        for (const IoSlice& b : bufs) total += b.len();
        return answer(total, [&](usize n) {
            // Spreads the n accepted bytes over the slices in order. With n = 3 over "ab" and "cd"
            // it copies 2, then 1, and n reaches 0, so later slices add nothing.
            for (const IoSlice& b : bufs) {
                usize k = n < b.len() ? n : b.len();
                data.append(reinterpret_cast<const char*>(b.as_slice().data()), k);
                n -= k;
            }
        });
    }
    bool is_write_vectored() const override { return vectored_; }

    std::string data;
    int write_calls = 0;
    int vectored_calls = 0;

private:
    // Shared by both write forms: uses up one step per call, failing steps included, and runs
    // `keep` with the accepted count before reporting that count. A failing step returns before
    // `keep`, so `data` stays as it was.
    template <class F>
    io::Result<usize> answer(usize offered, F&& keep) {
        usize n = offered;
        if (!script_.empty()) {
            // Copied out because pop_front destroys the element that front() refers to.
            Step s = script_.front();
            script_.pop_front();
            if (s.fails) return result::Err(Error(s.error));
            n = s.take < offered ? s.take : offered;
        }
        keep(n);
        return result::Ok(n);
    }
    std::deque<Step> script_;
    bool vectored_;
};

// A writer whose write() claims more bytes than it was given.
class Boastful final : public io::Write {
public:
    // Breaks the rule that a count is at most the length offered, which the panic tests below rely
    // on.
    io::Result<usize> write(Slice<u8> buf) override { return result::Ok(buf.len() + 1); }
    io::Result<usize> write_vectored(Slice<IoSlice> bufs) override {
        usize total = 0;
        for (const IoSlice& b : bufs) total += b.len();
        return result::Ok(total + 1);
    }
};

// A value whose Display fails on its own, without the sink refusing.
struct Broken {};
// The formatter is left untouched, so the error cannot have come from the writer.
fmt::Result lumo_display(const Broken&, fmt::Formatter&) { return result::Err(fmt::Error{}); }

}  // namespace

TEST(IoWriteAll, RepeatsShortWritesUntilEverythingIsWritten) {
    // The script covers 2 + 1 + 3 = 6 of the 8 bytes; the fourth call finds it empty and takes the
    // last 2.
    ScriptedWriter w({take(2), take(1), take(3)});
    ASSERT_TRUE(w.write_all(bytes("abcdefgh")).is_ok());
    EXPECT_EQ(w.data, "abcdefgh");
    EXPECT_EQ(w.write_calls, 4);
}

TEST(IoWriteAll, AWriterThatTakesNothingFailsWithWriteZero) {
    // After "abc" the writer accepts 0 bytes without failing. Repeating such a call could go on
    // forever, so no progress has to become an error.
    ScriptedWriter w({take(3), take(0)});
    io::Result<void> r = w.write_all(bytes("abcdef"));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.unwrap_err().kind(), ErrorKind::WriteZero);
    EXPECT_EQ(lumo_test::fmt<"{}">(r.unwrap_err()), "failed to write whole buffer");
    // A failure does not undo earlier progress: the bytes accepted before it stay written.
    EXPECT_EQ(w.data, "abc");
    EXPECT_EQ(w.write_calls, 2);
}

TEST(IoWriteAll, InterruptionsAreRetriedAndOtherErrorsReturned) {
    // Calls run: interrupted, "wx", interrupted, then "yz" once the script is empty, which makes
    // 4.
    ScriptedWriter retried({fail(ErrorKind::Interrupted), take(2), fail(ErrorKind::Interrupted)});
    ASSERT_TRUE(retried.write_all(bytes("wxyz")).is_ok());
    EXPECT_EQ(retried.data, "wxyz");
    EXPECT_EQ(retried.write_calls, 4);

    // The take(10) step must stay unused; reaching it would mean that the broken pipe had been
    // retried.
    ScriptedWriter broken({take(1), fail(ErrorKind::BrokenPipe), take(10)});
    io::Result<void> r = broken.write_all(bytes("wxyz"));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.unwrap_err().kind(), ErrorKind::BrokenPipe);
    EXPECT_EQ(broken.data, "w");
    EXPECT_EQ(broken.write_calls, 2);
}

TEST(IoWriteAll, AnEmptyBufferMakesNoCall) {
    ScriptedWriter w;
    ASSERT_TRUE(w.write_all(Slice<u8>()).is_ok());
    EXPECT_EQ(w.write_calls, 0);
}

TEST(IoWriteAll, AWriterClaimingMoreThanItWasGivenPanics) {
    auto msg = lumo_test::panic_message([] {
        Boastful w;
        (void)w.write_all(bytes("abc"));
    });
    // The claimed 4 of 3 bytes is used as the start of the remaining slice, so the bounds check
    // stops it.
    EXPECT_EQ(msg, "range start index 4 out of range for slice of length 3");
}

TEST(IoWriteAllVectored, AdvancesAcrossSlicesInAsFewCallsAsTheWriterTakes) {
    // Three slices of 2 bytes to a writer taking 3 per call: two calls.
    ScriptedWriter w({take(3), take(3)}, true);
    // The array is handed over as mutable because partly written slices are advanced in place. The
    // first call ends after "abc", inside "cd", so the second has to start at "d".
    IoSlice slices[] = {IoSlice(bytes("ab")), IoSlice(bytes("cd")), IoSlice(bytes("ef"))};
    ASSERT_TRUE(w.write_all_vectored(SliceMut<IoSlice>(slices)).is_ok());
    EXPECT_EQ(w.data, "abcdef");
    EXPECT_EQ(w.vectored_calls, 2);
}

TEST(IoWriteAllVectored, SkipsEmptySlicesAndFailsLikeWriteAll) {
    ScriptedWriter none({}, true);
    // Two kinds of empty slice: a default one and one that points at an empty text.
    IoSlice empties[] = {IoSlice(), IoSlice(bytes(""))};
    ASSERT_TRUE(none.write_all_vectored(SliceMut<IoSlice>(empties)).is_ok());
    EXPECT_EQ(none.vectored_calls, 0);

    // The three calls are an interruption, one byte of "ab", and a call that takes nothing.
    ScriptedWriter zero({fail(ErrorKind::Interrupted), take(1), take(0)}, true);
    IoSlice slices[] = {IoSlice(), IoSlice(bytes("ab")), IoSlice(bytes("cd"))};
    io::Result<void> r = zero.write_all_vectored(SliceMut<IoSlice>(slices));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.unwrap_err().kind(), ErrorKind::WriteZero);
    EXPECT_EQ(zero.data, "a");
    EXPECT_EQ(zero.vectored_calls, 3);
}

TEST(IoWriteAllVectored, AWriterClaimingMoreThanTheSlicesHoldPanics) {
    auto msg = lumo_test::panic_message([] {
        Boastful w;
        // The slices hold 3 bytes and the writer claims 4.
        IoSlice slices[] = {IoSlice(bytes("ab")), IoSlice(bytes("c"))};
        (void)w.write_all_vectored(SliceMut<IoSlice>(slices));
    });
    EXPECT_EQ(msg, "advancing io slices beyond their length");
}

TEST(IoWriteVectored, TheDefaultWritesTheFirstNonEmptySlice) {
    ScriptedWriter w;
    EXPECT_FALSE(w.is_write_vectored());
    IoSlice slices[] = {IoSlice(), IoSlice(bytes("first")), IoSlice(bytes("second"))};
    auto n = w.write_vectored(Slice<IoSlice>(slices));
    // A count of 5 tells the caller that "second" is still unwritten.
    EXPECT_EQ(std::move(n).unwrap(), 5u);
    EXPECT_EQ(w.data, "first");
    IoSlice empties[] = {IoSlice(), IoSlice()};
    EXPECT_EQ(w.write_vectored(Slice<IoSlice>(empties)).unwrap(), 0u);
    // Still 1 after the second call: with nothing but empty slices the default returns 0 without
    // reaching write().
    EXPECT_EQ(w.write_calls, 1);
}

TEST(IoWriteFmt, RendersThroughWriteAllAndReturnsTheWriteError) {
    ScriptedWriter ok;
    ASSERT_TRUE(io::write<"{} + {} = {}{}">(ok, 2, 3, 5, lumo::Char(U'\u00e9')).is_ok());
    EXPECT_EQ(ok.data, "2 + 3 = 5\u00e9");

    // The first write error is what comes back; formatting stops there.
    ScriptedWriter failing({take(100), fail(ErrorKind::BrokenPipe)});
    // The first step takes "1" and the second refuses the "-" after it, so 2 and 3 are not
    // written.
    io::Result<void> r = io::write<"{}-{}-{}">(failing, 1, 2, 3);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.unwrap_err().kind(), ErrorKind::BrokenPipe);
    EXPECT_EQ(failing.data, "1");
}

TEST(IoWriteFmt, AFormattingFunctionFailingOnItsOwnPanics) {
    auto msg = lumo_test::panic_message([] {
        ScriptedWriter w;
        (void)io::write<"a{}b">(w, Broken{});
    });
    EXPECT_EQ(msg, "a formatting trait implementation returned an error when the underlying stream did not");
    auto loc = lumo_test::panic_location([] {
        ScriptedWriter w;
        (void)io::write<"{}">(w, Broken{});
    });
    ASSERT_TRUE(loc.has_value());
    // rfind with position 0 is a starts-with test; the part after the colon is left open so that
    // edits to that source do not break it.
    EXPECT_EQ(loc->rfind("library/core/src/io/write.cpp:", 0), 0u) << *loc;
}

TEST(IoSlice, AdvanceMovesTheStartAndRefusesToPassTheEnd) {
    IoSlice s(bytes("hello"));
    s.advance(2);
    EXPECT_EQ(s.len(), 3u);
    EXPECT_EQ(s.as_slice(), bytes("llo"));
    s.advance(3);
    EXPECT_TRUE(s.is_empty());
    EXPECT_EQ(lumo_test::panic_message([] {
                  IoSlice t(bytes("ab"));
                  t.advance(3);
              }),
              "advancing IoSlice beyond its length");
    EXPECT_EQ(lumo_test::panic_message([] {
                  u8 buf[2];
                  IoSliceMut t(SliceMut<u8>(buf, 2));
                  t.advance(3);
              }),
              "advancing IoSlice beyond its length");
}

TEST(IoSlice, AdvanceSlicesDropsWholeSlicesThenAdvancesTheNext) {
    struct Case {
        usize n;
        usize slices_left;
        usize first_len;
    };
    // Slices of 2, 0, 3 and 1 bytes: an empty slice that n reaches goes too.
    const Case cases[] = {{0, 4, 2}, {1, 4, 1}, {2, 2, 3}, {3, 2, 2}, {5, 1, 1}, {6, 0, 0}};
    for (const Case& c : cases) {
        // Rebuilt for each case because advancing changes the slices themselves as well as the
        // view v.
        IoSlice slices[] = {IoSlice(bytes("ab")), IoSlice(), IoSlice(bytes("cde")), IoSlice(bytes("f"))};
        SliceMut<IoSlice> v(slices);
        IoSlice::advance_slices(v, c.n);
        ASSERT_EQ(v.len(), c.slices_left) << c.n;
        // For n = 6 no slice is left, so there is no v[0] to look at.
        if (!v.is_empty()) {
            EXPECT_EQ(v[0].len(), c.first_len) << c.n;
        }
    }
    EXPECT_EQ(lumo_test::panic_message([] {
                  IoSlice slices[] = {IoSlice(bytes("ab")), IoSlice(bytes("c"))};
                  SliceMut<IoSlice> v(slices);
                  IoSlice::advance_slices(v, 4);
              }),
              "advancing io slices beyond their length");
}

TEST(BorrowedBuf, ACursorFillsTheUnfilledPartAndZeroesOnlyWhenNeeded) {
    u8 storage[8];
    // A non-zero fill makes later zeroing visible.
    for (u8& b : storage) b = 0xAA;
    BorrowedBuf buf = BorrowedBuf::uninit(storage, sizeof storage);
    EXPECT_EQ(lumo_test::fmt<"{:?}">(buf), "BorrowedBuf { init: false, filled: 0, capacity: 8 }");
    auto cursor = buf.unfilled();
    cursor.append(bytes("abc"));
    EXPECT_EQ(cursor.written(), 3u);
    EXPECT_EQ(cursor.capacity(), 5u);
    cursor.ensure_init();
    for (usize i = 3; i < 8; ++i) EXPECT_EQ(storage[i], 0) << i;
    EXPECT_TRUE(buf.is_init());
    // A marker in the unfilled part: a second zeroing would wipe it.
    storage[5] = 0x55;
    buf.unfilled().ensure_init();
    EXPECT_EQ(storage[5], 0x55) << "an initialised area is not zeroed again";
    auto next = buf.unfilled();
    // Counts two bytes as filled without writing them, which suits an area that is already
    // initialised: 3 + 2 = 5.
    next.advance(2);
    EXPECT_EQ(buf.len(), 5u);
    // written() counts from where this cursor was made, so the 3 bytes added earlier are not in
    // it.
    EXPECT_EQ(next.written(), 2u);
    EXPECT_EQ(buf.filled(), Slice<u8>(storage, 5));
    EXPECT_EQ(lumo_test::fmt<"{:?}">(buf), "BorrowedBuf { init: true, filled: 5, capacity: 8 }");
    buf.clear();
    EXPECT_EQ(buf.len(), 0u);
    // Clearing resets the fill count and keeps the initialised state, so reuse needs no new
    // zeroing.
    EXPECT_TRUE(buf.is_init());

    EXPECT_EQ(lumo_test::panic_message([] {
                  u8 small[4];
                  BorrowedBuf b(SliceMut<u8>(small, 4));
                  b.unfilled().advance(5);
              }),
              "advancing a BorrowedCursor by 5 bytes past its capacity of 4");
}
