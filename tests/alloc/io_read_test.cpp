// The reading algorithms over scripted readers that record every call: probe reads, read
// limits with and without a size hint, interruptions, exact reads, text, and reading up to a
// delimiter.
#include <lumo/alloc/io/read.hpp>
#include <lumo/core/fmt/fmt.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"

using lumo::u8;
using lumo::usize;
using lumo::alloc::io::BufRead;
using lumo::alloc::io::Read;
using lumo::alloc::string::String;
using lumo::alloc::vec::Vec;
using lumo::core::io::BorrowedBuf;
using lumo::core::io::Error;
using lumo::core::io::ErrorKind;
using lumo::core::io::IoSliceMut;
using lumo::core::slice::Slice;
using lumo::core::slice::SliceMut;
namespace io = lumo::core::io;
namespace aio = lumo::alloc::io;
namespace result = lumo::core::result;
namespace option = lumo::core::option;

namespace {

// One scripted answer of a read call: at most `limit` bytes (of those asked for and left), or
// fail with `error`.
struct Step {
    // The largest usize value means no limit, since read takes the minimum of this and what is
    // available.
    usize limit = static_cast<usize>(-1);
    ErrorKind error = ErrorKind::Uncategorized;
    bool fails = false;
};
Step upto(usize n) { return Step{n}; }
// The limit of 0 plays no part, because read returns the error before it looks at the limit.
Step fail(ErrorKind k) { return Step{0, k, true}; }

// A reader over `source` that answers from a script (after it: as much as asked) and records
// the length of every buffer it was handed.
class ScriptedReader final : public Read {
public:
    explicit ScriptedReader(std::string source, std::deque<Step> script = {})
        : source_(std::move(source)), script_(std::move(script)) {}

    io::Result<usize> read(SliceMut<u8> buf) override {
        // Recorded before the script is consulted, so calls that fail are counted as well.
        asked.push_back(buf.len());
        usize n = std::min(buf.len(), source_.size() - pos_);
        if (!script_.empty()) {
            Step s = script_.front();
            script_.pop_front();
            // Leaves before the position moves, so a failed call loses no input and a retry sees
            // the same bytes.
            if (s.fails) return result::Err(Error(s.error));
            n = std::min(n, s.limit);
        }
        // At the end of the source n is 0, nothing is copied, and the caller gets Ok(0), the sign
        // for the end of input.
        std::memcpy(buf.data(), source_.data() + pos_, n);
        pos_ += n;
        return result::Ok(n);
    }

    usize position() const { return pos_; }
    std::vector<usize> asked;

private:
    std::string source_;
    std::deque<Step> script_;
    // Grows by n, which is capped by what is left, so it cannot pass the end of the source and the
    // subtraction in read cannot wrap.
    usize pos_ = 0;
};

// A reader that says it read one byte more than it was given room for.
class Boastful final : public Read {
public:
    // Leaves the buffer untouched; only the count is false, for example 33 for a buffer of 32.
    io::Result<usize> read(SliceMut<u8> buf) override { return result::Ok(buf.len() + 1); }
};

// A buffered reader that hands out fixed chunks, one per fill_buf, with scripted interruptions.
class ChunkReader final : public BufRead {
public:
    // The chunks must not be empty, because fill_buf would hand out an empty slice for one and
    // callers would take that for the end of input.
    explicit ChunkReader(std::vector<std::string> chunks, int interrupt_first = 0)
        : chunks_(std::move(chunks)), interrupts_(interrupt_first) {}

    // Copies from the current chunk alone, so a read can be shorter than asked even when more
    // chunks follow. A scripted interruption from fill_buf is passed on to the caller.
    io::Result<usize> read(SliceMut<u8> buf) override {
        auto avail = LUMO_TRY(fill_buf());
        usize n = std::min(avail.len(), buf.len());
        std::memcpy(buf.data(), avail.data(), n);
        consume(n);
        return result::Ok(n);
    }
    io::Result<Slice<u8>> fill_buf() override {
        // Counted before the interruption check, so interrupted calls show up in the total.
        ++fills;
        if (interrupts_ > 0) {
            --interrupts_;
            return result::Err(Error(ErrorKind::Interrupted));
        }
        if (index_ == chunks_.size()) return result::Ok(Slice<u8>());
        const std::string& c = chunks_[index_];
        // Hands out the rest of the current chunk without moving on; calling again without consume
        // gives the same bytes.
        return result::Ok(Slice<u8>(reinterpret_cast<const u8*>(c.data()) + offset_, c.size() - offset_));
    }
    // The count must not exceed what fill_buf last returned: moving to the next chunk depends on
    // the offset meeting the chunk's size exactly. The index check covers a consume(0) after the
    // last chunk.
    void consume(usize n) override {
        consumed += n;
        offset_ += n;
        if (index_ < chunks_.size() && offset_ == chunks_[index_].size()) {
            ++index_;
            offset_ = 0;
        }
    }

    int fills = 0;
    usize consumed = 0;

private:
    std::vector<std::string> chunks_;
    usize index_ = 0;
    usize offset_ = 0;
    int interrupts_;
};

std::string text_of(const Vec<u8>& v) { return std::string(reinterpret_cast<const char*>(v.data()), v.len()); }
std::string text_of(const String& s) { return std::string(s.as_str().data(), s.len()); }

}  // namespace

TEST(ReadToEnd, AnEmptySourceIntoAnEmptyArrayMakesOneProbeAndNoAllocation) {
    ScriptedReader r("");
    Vec<u8> v;
    EXPECT_EQ(r.read_to_end(v).unwrap(), 0u);
    // With no spare capacity the first read goes to a 32-byte side buffer. It finds the end there,
    // so the array does not have to allocate.
    EXPECT_EQ(r.asked, std::vector<usize>({32}));
    EXPECT_EQ(v.capacity(), 0u);
}

TEST(ReadToEnd, AnExactlyFittingArrayIsProbedInsteadOfGrown) {
    std::string source(100, 'x');
    ScriptedReader r(source);
    Vec<u8> v = Vec<u8>::with_capacity(100);
    EXPECT_EQ(r.read_to_end(v).unwrap(), 100u);
    // The first read fills all 100 bytes, which does not yet prove the source is finished. The
    // 32-byte probe settles that without growing a full array.
    EXPECT_EQ(r.asked, std::vector<usize>({100, 32}));
    EXPECT_EQ(v.capacity(), 100u);
    EXPECT_EQ(text_of(v), source);
}

TEST(ReadToEnd, ProbedBytesAreKeptWhenTheSourceGoesOn) {
    // The array fits exactly what it holds: the probe finds more, and the array grows.
    std::string source = "0123456789abcdefghijklmnopqrstuvwxyz-0123456789";
    ScriptedReader r(source);
    Vec<u8> v = Vec<u8>::with_capacity(4);
    // Fills the array to its capacity, so reading starts with a probe although the array is not
    // empty.
    for (u8 b : {'[', '[', '[', '['}) v.push(b);
    EXPECT_EQ(r.read_to_end(v).unwrap(), source.size());
    EXPECT_EQ(text_of(v), "[[[[" + source);
    ASSERT_GE(r.asked.size(), 2u);
    EXPECT_EQ(r.asked[0], 32u);
}

TEST(ReadToEnd, WithoutAHintOnlyTheFirstReadIsLimited) {
    std::string source(100000, 'q');
    ScriptedReader r(source);
    Vec<u8> v = Vec<u8>::with_capacity(40000);
    EXPECT_EQ(r.read_to_end(v).unwrap(), 100000u);
    ASSERT_GE(r.asked.size(), 3u);
    EXPECT_EQ(r.asked[0], 8192u);
    // The second read asks for the whole spare capacity.
    EXPECT_EQ(r.asked[1], 40000u - 8192u);
    EXPECT_EQ(text_of(v), source);
}

TEST(ReadToEnd, WithAHintEveryReadIsLimited) {
    struct Case {
        usize hint;
        usize limit;
    };
    // (hint + 1024) rounded up to 8192; a sum that overflows falls back to 8192.
    const Case cases[] = {{0, 8192}, {10000, 16384}, {7168, 8192}, {7169, 16384}, {static_cast<usize>(-1), 8192},
                          {static_cast<usize>(-1) - 2000, 8192}};
    // 7168 + 1024 is exactly 8192 and stays there, while 7169 gives 8193 and rounds up to 16384.
    // The largest hint overflows in the addition. The last one survives the addition but overflows
    // when rounded up, so it falls back to 8192 too.
    for (const Case& c : cases) {
        std::string source(70000, 'h');
        ScriptedReader r(source);
        // The room far exceeds the 70000 bytes of the source, so the spare capacity does not cap
        // any request and the largest one shows the limit itself.
        Vec<u8> v = Vec<u8>::with_capacity(200000);
        EXPECT_EQ(aio::default_read_to_end(r, v, c.hint).unwrap(), 70000u) << c.hint;
        usize largest = *std::max_element(r.asked.begin(), r.asked.end());
        EXPECT_EQ(largest, c.limit) << c.hint;
        EXPECT_EQ(text_of(v), source);
    }
}

TEST(ReadToEnd, InterruptionsAreRetriedAndOtherErrorsKeepWhatWasRead) {
    // Three bytes, then two, come between the interruptions; with the script used up, the next
    // read delivers the other five.
    ScriptedReader r("abcdefghij", {fail(ErrorKind::Interrupted), upto(3), fail(ErrorKind::Interrupted), upto(2)});
    Vec<u8> v;
    EXPECT_EQ(r.read_to_end(v).unwrap(), 10u);
    EXPECT_EQ(text_of(v), "abcdefghij");

    ScriptedReader broken("abcdefghij", {upto(3), upto(4), fail(ErrorKind::ConnectionReset)});
    Vec<u8> w;
    auto res = broken.read_to_end(w);
    ASSERT_TRUE(res.is_err());
    EXPECT_EQ(std::move(res).unwrap_err().kind(), ErrorKind::ConnectionReset);
    // The 3 + 4 bytes read before the failure stay in the array, although the call returns an
    // error and no count.
    EXPECT_EQ(text_of(w), "abcdefg");
}

TEST(ReadToEnd, AppendsAfterWhatTheArrayHolds) {
    ScriptedReader r("tail");
    Vec<u8> v;
    v.extend_from_slice(Slice<u8>(reinterpret_cast<const u8*>("head "), 5));
    // The result counts the bytes added by this call, not the nine the array then holds.
    EXPECT_EQ(r.read_to_end(v).unwrap(), 4u);
    EXPECT_EQ(text_of(v), "head tail");
}

TEST(ReadToEnd, AReaderClaimingMoreThanItWasGivenPanics) {
    // Two paths have to catch the false count. An empty array reads through the 32-byte probe,
    // where slicing off 33 bytes panics; with spare capacity the read goes through a cursor, which
    // refuses to advance by 65.
    EXPECT_EQ(lumo_test::panic_message([] {
                  Boastful r;
                  Vec<u8> v;
                  (void)r.read_to_end(v);
              }),
              "range end index 33 out of range for slice of length 32");
    EXPECT_EQ(lumo_test::panic_message([] {
                  Boastful r;
                  Vec<u8> v = Vec<u8>::with_capacity(64);
                  (void)r.read_to_end(v);
              }),
              "advancing a BorrowedCursor by 65 bytes past its capacity of 64");
}

TEST(ReadToString, KeepsValidTextAndRefusesInvalidTextWhole) {
    ScriptedReader ok("gr\xc3\xbc\xc3\x9f", {upto(3)});  // the read splits a character
    String s = String::from("say ");
    // The first read ends after the first byte of a two-byte character, so the text can only be
    // checked once the pieces are joined. The result counts bytes: 1 + 1 + 2 + 2 = 6.
    EXPECT_EQ(ok.read_to_string(s).unwrap(), 6u);
    EXPECT_EQ(text_of(s), "say gr\xc3\xbc\xc3\x9f");

    ScriptedReader bad("ok\xff");
    String t = String::from("before");
    auto res = bad.read_to_string(t);
    ASSERT_TRUE(res.is_err());
    Error e = std::move(res).unwrap_err();
    EXPECT_EQ(e.kind(), ErrorKind::InvalidData);
    EXPECT_EQ(lumo_test::fmt<"{}">(e), "stream did not contain valid UTF-8");
    // The valid "ok" before the bad byte is dropped as well: the text is extended by the whole
    // input or by nothing.
    EXPECT_EQ(text_of(t), "before");

    // Invalid text and a read error: the read error wins, the text is still left as it was.
    ScriptedReader both("\xff\xfe", {upto(1), fail(ErrorKind::TimedOut)});
    String u;
    auto res2 = both.read_to_string(u);
    ASSERT_TRUE(res2.is_err());
    EXPECT_EQ(std::move(res2).unwrap_err().kind(), ErrorKind::TimedOut);
    EXPECT_EQ(u.len(), 0u);
}

TEST(ReadExact, FillsTheBufferAcrossShortAndInterruptedReads) {
    // One byte, a retried interruption, four bytes, then the remaining three once the script is
    // empty. The position of 8 checked below shows that nothing past the buffer was taken.
    ScriptedReader r("0123456789", {upto(1), fail(ErrorKind::Interrupted), upto(4)});
    u8 buf[8];
    ASSERT_TRUE(r.read_exact(SliceMut<u8>(buf, 8)).is_ok());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 8), "01234567");
    EXPECT_EQ(r.position(), 8u);
}

TEST(ReadExact, TheEndOfTheInputFailsAfterConsumingWhatThereWas) {
    ScriptedReader r("hello");
    u8 buf[10] = {};
    auto res = r.read_exact(SliceMut<u8>(buf, 10));
    ASSERT_TRUE(res.is_err());
    EXPECT_EQ(res.unwrap_err().kind(), ErrorKind::UnexpectedEof);
    EXPECT_EQ(lumo_test::fmt<"{}">(res.unwrap_err()), "failed to fill whole buffer");
    // There is no way back: the five bytes are gone from the reader even though the call failed.
    EXPECT_EQ(r.position(), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "hello");

    // Any byte already read does not soften a real error; unlike an interruption it ends the call
    // and keeps its own kind.
    ScriptedReader other("abc", {upto(1), fail(ErrorKind::NotConnected)});
    auto res2 = other.read_exact(SliceMut<u8>(buf, 3));
    EXPECT_EQ(res2.unwrap_err().kind(), ErrorKind::NotConnected);
}

TEST(ReadBufExact, FillsTheCursorOrFailsAtTheEnd) {
    u8 storage[6];
    BorrowedBuf full = BorrowedBuf::uninit(storage, 6);
    // Two bytes, a retried interruption, three bytes and a last one fill the six; "gh" stays in
    // the reader.
    ScriptedReader r("abcdefgh", {upto(2), fail(ErrorKind::Interrupted), upto(3)});
    ASSERT_TRUE(r.read_buf_exact(full.unfilled()).is_ok());
    EXPECT_EQ(full.len(), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(storage), 6), "abcdef");

    BorrowedBuf short_buf = BorrowedBuf::uninit(storage, 6);
    ScriptedReader s("xyz");
    auto res = s.read_buf_exact(short_buf.unfilled());
    ASSERT_TRUE(res.is_err());
    EXPECT_EQ(res.unwrap_err().kind(), ErrorKind::UnexpectedEof);
    // The fill level survives the failure, so the caller can still see how many bytes arrived.
    EXPECT_EQ(short_buf.len(), 3u);
}

TEST(ReadSingleCalls, ReturnInterruptionsInsteadOfRetrying) {
    // The methods that loop retry an interruption. A single call hands it back, and the one
    // recorded request shows that no second attempt was made.
    ScriptedReader r("abc", {fail(ErrorKind::Interrupted)});
    u8 storage[4];
    BorrowedBuf buf = BorrowedBuf::uninit(storage, 4);
    auto res = r.read_buf(buf.unfilled());
    ASSERT_TRUE(res.is_err());
    EXPECT_TRUE(res.unwrap_err().is_interrupted());
    EXPECT_EQ(r.asked.size(), 1u);

    ScriptedReader v("abc", {fail(ErrorKind::Interrupted)});
    IoSliceMut slices[] = {IoSliceMut(SliceMut<u8>(storage, 4))};
    auto res2 = v.read_vectored(Slice<IoSliceMut>(slices));
    EXPECT_TRUE(res2.is_err());
    EXPECT_EQ(v.asked.size(), 1u);
}

TEST(ReadDefaults, VectoredReadsFillTheFirstNonEmptySliceAndReadBufZeroesFirst) {
    ScriptedReader r("abcdef");
    u8 a[3], b[3];
    // The empty slice comes first on purpose of the check: reading into it would give 0 and look
    // like the end of input. One call fills one slice, so the result is 3 although six bytes are
    // available.
    IoSliceMut slices[] = {IoSliceMut(), IoSliceMut(SliceMut<u8>(a, 3)), IoSliceMut(SliceMut<u8>(b, 3))};
    EXPECT_EQ(r.read_vectored(Slice<IoSliceMut>(slices)).unwrap(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a), 3), "abc");

    // The default read_buf hands read() zeroed bytes: what it does not overwrite stays zero.
    ScriptedReader short_reader("xy", {upto(2)});
    // The nines make it visible whether bytes that read did not write were zeroed.
    u8 storage[5] = {9, 9, 9, 9, 9};
    BorrowedBuf buf = BorrowedBuf::uninit(storage, 5);
    ASSERT_TRUE(short_reader.read_buf(buf.unfilled()).is_ok());
    EXPECT_EQ(buf.len(), 2u);
    // All five bytes count as initialised although only two are filled; the two states are tracked
    // separately.
    EXPECT_TRUE(buf.is_init());
    EXPECT_EQ(storage[2], 0);
    EXPECT_EQ(storage[4], 0);
}

TEST(ReadUntil, StopsAfterTheDelimiterAcrossChunks) {
    struct Case {
        std::vector<std::string> chunks;
        std::string first;  // what the first read_until(';') appends
        usize fills;
    };
    const std::string long_chunk = "0123456789abcdefghij;rest";  // the word-at-a-time search
    // The last number counts calls to fill_buf. Without a delimiter one extra call is needed to
    // learn that the input has ended, so "abc" takes 2 and no chunks at all takes 1.
    const Case cases[] = {
        {{"ab;cd"}, "ab;", 1},
        {{"ab", "c;d"}, "abc;", 2},
        {{"abc"}, "abc", 2},
        {{}, "", 1},
        {{";"}, ";", 1},
        {{long_chunk}, "0123456789abcdefghij;", 1},
        {{"0123456789abcdefghijklmnop", "q;"}, "0123456789abcdefghijklmnopq;", 2},
    };
    for (const Case& c : cases) {
        ChunkReader r(c.chunks);
        Vec<u8> v;
        EXPECT_EQ(r.read_until(';', v).unwrap(), c.first.size());
        EXPECT_EQ(text_of(v), c.first);
        EXPECT_EQ(r.fills, static_cast<int>(c.fills)) << c.first;
        // Exactly the bytes up to and including the delimiter are consumed; the "cd" after "ab;"
        // stays for the next read.
        EXPECT_EQ(r.consumed, c.first.size());
    }
}

TEST(ReadUntil, RetriesInterruptedFills) {
    ChunkReader r({"x\n", "y\n"}, 2);
    Vec<u8> v;
    EXPECT_EQ(r.read_until('\n', v).unwrap(), 2u);
    EXPECT_EQ(text_of(v), "x\n");
    // Two interrupted calls and one that succeeds; the second line is not fetched.
    EXPECT_EQ(r.fills, 3);
}

TEST(ReadLine, AppendsALineAndLeavesTheTextAsItWasWhenTheLineIsNotUtf8) {
    // The first line spans two chunks, 8 + 3 = 11 bytes. In the third, the byte before the bracket
    // opens a two-byte character that the bracket cannot complete.
    ChunkReader r({"first li", "ne\nsecond\n", "bad \xc3(\n"});
    String s;
    EXPECT_EQ(r.read_line(s).unwrap(), 11u);
    EXPECT_EQ(text_of(s), "first line\n");
    EXPECT_EQ(r.read_line(s).unwrap(), 7u);
    EXPECT_EQ(text_of(s), "first line\nsecond\n");
    auto res = r.read_line(s);
    ASSERT_TRUE(res.is_err());
    EXPECT_EQ(lumo_test::fmt<"{}">(res.unwrap_err()), "stream did not contain valid UTF-8");
    EXPECT_EQ(text_of(s), "first line\nsecond\n");
    // The refused line was consumed all the same, so the reader is now at its end and the bad text
    // does not come back.
    EXPECT_EQ(r.read_line(s).unwrap(), 0u);
}

namespace {
// A reader with its own read_buf that zeroes what is not known initialised (as the default does)
// and counts how often it had to.
class ZeroCounting final : public Read {
public:
    explicit ZeroCounting(usize chunk, usize total) : chunk_(chunk), left_(total) {}
    // Reports the end at once, so the 1000 bytes can reach the array through read_buf alone.
    io::Result<usize> read(SliceMut<u8>) override { return result::Ok(usize{0}); }
    io::Result<void> read_buf(lumo::core::io::BorrowedCursor cursor) override {
        // Has to be asked before ensure_init, which makes the answer true.
        if (!cursor.is_init()) ++zeroings;
        cursor.ensure_init();
        // Once nothing is left, n is 0 and the cursor does not advance, which tells the caller
        // that the input has ended.
        usize n = std::min({chunk_, left_, cursor.capacity()});
        for (usize i = 0; i < n; ++i) cursor.init_mut()[i] = 'z';
        // Comes after the bytes are written, since advancing declares them filled.
        cursor.advance(n);
        left_ -= n;
        return result::Ok();
    }
    int zeroings = 0;

private:
    usize chunk_;
    usize left_;
};
}  // namespace

TEST(ReadToEnd, SpareCapacityIsZeroedOncePerGrowthNotOncePerRead) {
    // 100 reads of 10 bytes into room for 4096 bytes: the spare capacity is zeroed once, not
    // once per read.
    ZeroCounting r(10, 1000);
    Vec<u8> v = Vec<u8>::with_capacity(4096);
    EXPECT_EQ(r.read_to_end(v).unwrap(), 1000u);
    // The first-read limit of 8192 is above the 4096 bytes of room, so the first cursor spans all
    // of it. For the count to stay at 1, read_to_end must carry the knowledge of what is
    // initialised from one read to the next.
    EXPECT_EQ(r.zeroings, 1);
    EXPECT_EQ(v.capacity(), 4096u);
}
