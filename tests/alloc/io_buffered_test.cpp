// Buffered readers and writers over scripted inner readers and writers that record every call:
// when the buffer is bypassed, how many calls a sequence makes, partial and failing writes,
// and a writer that throws in the middle of a call (as a panic unwinding would).
#include <lumo/alloc/io/buffered/bufreader.hpp>
#include <lumo/alloc/io/buffered/bufwriter.hpp>
#include <lumo/alloc/io/buffered/linewriter.hpp>
#include <lumo/core/fmt/fmt.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "support/sink.hpp"

using lumo::u8;
using lumo::usize;
using lumo::alloc::io::buffered::BufReader;
using lumo::alloc::io::buffered::BufWriter;
using lumo::alloc::io::buffered::LineWriter;
using lumo::alloc::io::buffered::WriterPanicked;
using lumo::alloc::string::String;
using lumo::alloc::vec::Vec;
using lumo::core::io::Error;
using lumo::core::io::ErrorKind;
using lumo::core::io::IoSlice;
using lumo::core::io::IoSliceMut;
using lumo::core::slice::Slice;
using lumo::core::slice::SliceMut;
namespace io = lumo::core::io;
namespace result = lumo::core::result;

namespace {

Slice<u8> bytes(const std::string& s) { return Slice<u8>(reinterpret_cast<const u8*>(s.data()), s.size()); }
std::string text(Slice<u8> s) { return std::string(reinterpret_cast<const char*>(s.data()), s.len()); }

// One scripted answer: at most `limit` bytes, or an error of `kind`, or a throw.
struct Step {
    usize limit = static_cast<usize>(-1);
    bool fails = false;
    ErrorKind kind = ErrorKind::Other;
    bool throws = false;
};
Step upto(usize n) { return Step{n}; }
Step fail(ErrorKind k) { return Step{0, true, k}; }
Step boom() { return Step{0, false, ErrorKind::Other, true}; }
struct Thrown {};

// A reader over `source` that answers from a script (after it: as much as asked) and records
// the length asked for by every call.
class ScriptedReader final : public lumo::alloc::io::Read {
public:
    explicit ScriptedReader(std::string source, std::deque<Step> script = {})
        : source_(std::move(source)), script_(std::move(script)) {}
    ScriptedReader(ScriptedReader&&) = default;

    io::Result<usize> read(SliceMut<u8> buf) override {
        asked.push_back(buf.len());
        usize n = std::min(buf.len(), source_.size() - pos_);
        if (!script_.empty()) {
            Step s = script_.front();
            script_.pop_front();
            if (s.fails) return result::Err(Error(s.kind));
            n = std::min(n, s.limit);
        }
        std::memcpy(buf.data(), source_.data() + pos_, n);
        pos_ += n;
        return result::Ok(n);
    }
    io::Result<usize> read_vectored(Slice<IoSliceMut> bufs) override {
        ++vectored_calls;
        usize total = 0;
        for (const IoSliceMut& s : bufs) {
            usize n = std::min(s.len(), source_.size() - pos_);
            std::memcpy(s.as_mut_slice().data(), source_.data() + pos_, n);
            pos_ += n;
            total += n;
        }
        return result::Ok(total);
    }

    std::vector<usize> asked;
    int vectored_calls = 0;

private:
    std::string source_;
    std::deque<Step> script_;
    usize pos_ = 0;
};

// A writer that records every call's bytes (what it accepted), answering from a script.
struct WriteLog {
    std::vector<std::string> writes;   // accepted bytes of each write()/write_vectored() call
    std::vector<usize> offered;        // bytes offered by each call
    int flushes = 0;
    std::string all() const {
        std::string s;
        for (const auto& w : writes) s += w;
        return s;
    }
};
class ScriptedWriter final : public io::Write {
public:
    explicit ScriptedWriter(WriteLog& log, std::deque<Step> script = {}, bool vectored = true)
        : log_(&log), script_(std::move(script)), vectored_(vectored) {}
    ScriptedWriter(ScriptedWriter&&) = default;

    io::Result<usize> write(Slice<u8> buf) override { return accept(buf.data(), buf.len(), [&](usize n) { return text(Slice<u8>(buf.data(), n)); }); }
    io::Result<usize> write_vectored(Slice<IoSlice> bufs) override {
        if (!vectored_) return io::default_write_vectored(*this, bufs);
        std::string joined;
        for (const IoSlice& s : bufs) joined += text(s.as_slice());
        return accept(reinterpret_cast<const u8*>(joined.data()), joined.size(), [&](usize n) { return joined.substr(0, n); });
    }
    bool is_write_vectored() const override { return vectored_; }
    io::Result<void> flush() override {
        ++log_->flushes;
        return result::Ok();
    }

private:
    template <class F>
    io::Result<usize> accept(const u8*, usize len, F&& take) {
        log_->offered.push_back(len);
        usize n = len;
        if (!script_.empty()) {
            Step s = script_.front();
            script_.pop_front();
            if (s.throws) throw Thrown{};
            if (s.fails) return result::Err(Error(s.kind));
            n = std::min(n, s.limit);
        }
        log_->writes.push_back(take(n));
        return result::Ok(n);
    }
    WriteLog* log_;
    std::deque<Step> script_;
    bool vectored_;
};

std::string pattern(usize n) {
    std::string s(n, '\0');
    for (usize i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// BufReader

TEST(BufReader, LargeReadsBypassAnEmptyBufferSmallOnesFillIt) {
    std::string src = pattern(30000);
    BufReader<ScriptedReader> r{ScriptedReader(src)};
    std::vector<u8> big(10000);
    EXPECT_EQ(r.read(SliceMut<u8>(big.data(), big.size())).unwrap(), 10000u);
    EXPECT_EQ(r.get_ref().asked, (std::vector<usize>{10000}));
    u8 small[100];
    EXPECT_EQ(r.read(SliceMut<u8>(small, 100)).unwrap(), 100u);
    EXPECT_EQ(r.get_ref().asked, (std::vector<usize>{10000, 8192}));
    EXPECT_EQ(text(Slice<u8>(small, 100)), src.substr(10000, 100));
    // With data buffered, even a large read is served from the buffer first.
    EXPECT_EQ(r.read(SliceMut<u8>(big.data(), big.size())).unwrap(), 8092u);
    EXPECT_EQ(r.get_ref().asked.size(), 2u);
    EXPECT_EQ(text(Slice<u8>(big.data(), 8092)), src.substr(10100, 8092));
    // One byte at a time comes from the buffer too.
    EXPECT_EQ(r.read(SliceMut<u8>(small, 1)).unwrap(), 1u);
    EXPECT_EQ(small[0], static_cast<u8>(src[18192]));
    EXPECT_EQ(r.get_ref().asked, (std::vector<usize>{10000, 8192, 8192}));
    EXPECT_EQ(r.buffer().len(), 8191u);
}

TEST(BufReader, ReadExactFromTheBufferMakesNoCall) {
    BufReader<ScriptedReader> r(ScriptedReader(pattern(100), {upto(20)}));
    u8 b[10];
    ASSERT_TRUE(r.fill_buf().is_ok());
    EXPECT_EQ(r.buffer().len(), 20u);
    ASSERT_TRUE(r.read_exact(SliceMut<u8>(b, 10)).is_ok());
    ASSERT_TRUE(r.read_exact(SliceMut<u8>(b, 10)).is_ok());
    EXPECT_EQ(r.get_ref().asked.size(), 1u);
    EXPECT_EQ(text(Slice<u8>(b, 10)), pattern(20).substr(10));
    // Beyond the buffer: the general loop, which retries interruptions and reports the end.
    BufReader<ScriptedReader> s(16, ScriptedReader("abcdefgh", {upto(3), fail(ErrorKind::Interrupted)}));
    u8 c[8];
    ASSERT_TRUE(s.read_exact(SliceMut<u8>(c, 8)).is_ok());
    EXPECT_EQ(text(Slice<u8>(c, 8)), "abcdefgh");
    auto eof = s.read_exact(SliceMut<u8>(c, 1));
    ASSERT_TRUE(eof.is_err());
    EXPECT_EQ(lumo_test::fmt<"{}">(eof.error_unchecked()), "failed to fill whole buffer");
}

TEST(BufReader, ReadBufAndVectoredReads) {
    std::string src = pattern(20000);
    BufReader<ScriptedReader> r{ScriptedReader(src)};
    std::vector<u8> store(9000);
    lumo::core::io::BorrowedBuf bb = lumo::core::io::BorrowedBuf::uninit(store.data(), store.size());
    ASSERT_TRUE(r.read_buf(bb.unfilled()).is_ok());
    EXPECT_EQ(bb.len(), 9000u);
    EXPECT_EQ(r.get_ref().asked, (std::vector<usize>{9000}));  // bypassed
    u8 a[3], b[5];
    IoSliceMut small[] = {SliceMut<u8>(a, 3), SliceMut<u8>(b, 5)};
    EXPECT_EQ(r.read_vectored(Slice<IoSliceMut>(small, 2)).unwrap(), 8u);
    EXPECT_EQ(r.get_ref().asked, (std::vector<usize>{9000, 8192}));
    EXPECT_EQ(text(Slice<u8>(a, 3)) + text(Slice<u8>(b, 5)), src.substr(9000, 8));
    // Slices that add up to the capacity bypass only when nothing is buffered.
    std::vector<u8> x(5000), y(5000);
    IoSliceMut large[] = {SliceMut<u8>(x.data(), 5000), SliceMut<u8>(y.data(), 5000)};
    EXPECT_EQ(r.read_vectored(Slice<IoSliceMut>(large, 2)).unwrap(), 8184u);
    EXPECT_EQ(r.get_ref().vectored_calls, 0);
    EXPECT_EQ(r.read_vectored(Slice<IoSliceMut>(large, 2)).unwrap(), 20000u - 17192u);
    EXPECT_EQ(r.get_ref().vectored_calls, 1);
}

TEST(BufReader, FillErrorDiscardsAndConsumeClamps) {
    BufReader<ScriptedReader> r(8, ScriptedReader("0123456789", {upto(4), fail(ErrorKind::Other)}));
    EXPECT_EQ(text(r.fill_buf().unwrap()), "0123");
    r.consume(100);
    EXPECT_EQ(r.buffer().len(), 0u);
    auto e = r.fill_buf();
    ASSERT_TRUE(e.is_err());
    EXPECT_EQ(e.error_unchecked().kind(), ErrorKind::Other);
    EXPECT_EQ(text(r.fill_buf().unwrap()), "456789");
    r.consume(2);
    EXPECT_EQ(text(r.fill_buf().unwrap()), "6789");
    EXPECT_EQ(r.get_ref().asked.size(), 3u);
}

TEST(BufReader, ReadToEndAndToStringKeepTheBufferedBytes) {
    BufReader<ScriptedReader> r(8, ScriptedReader("hello, buffered world", {upto(5)}));
    u8 one;
    EXPECT_EQ(r.read(SliceMut<u8>(&one, 1)).unwrap(), 1u);
    Vec<u8> v;
    EXPECT_EQ(r.read_to_end(v).unwrap(), 20u);
    EXPECT_EQ(text(v.as_slice()), "ello, buffered world");

    struct Case {
        const char* prefix;  // what the string holds before
        std::string source;
        bool ok;
        const char* after;
    };
    const Case cases[] = {
        {"", "valid text", true, "valid text"},
        {"", "bad \xff text", false, ""},
        {"keep ", "more", true, "keep more"},
        {"keep ", "bad \xff", false, "keep "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        BufReader<ScriptedReader> s(4, ScriptedReader(c.source));
        ASSERT_TRUE(s.fill_buf().is_ok());
        String str = String::from(lumo::Str(c.prefix));
        auto res = s.read_to_string(str);
        EXPECT_EQ(res.is_ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(lumo_test::fmt<"{}">(res.error_unchecked()), "stream did not contain valid UTF-8");
        }
        EXPECT_EQ(std::string(str.as_str().data(), str.len()), c.after);
    }
}

TEST(BufReader, ReadLineAcrossRefills) {
    BufReader<ScriptedReader> r(4, ScriptedReader("first line\nsecond\n\nlast"));
    std::vector<std::string> lines;
    for (;;) {
        String line;
        usize n = r.read_line(line).unwrap();
        if (n == 0) break;
        lines.emplace_back(line.as_str().data(), line.len());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"first line\n", "second\n", "\n", "last"}));
}

TEST(BufReader, ReadLineAndReadUntilMatchASplitAtEveryCapacity) {
    // Lines around the 16- and 32-byte steps of the scan, text beyond ASCII, a delimiter of
    // 0x80 or more.
    std::string src;
    for (usize n : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 200}) src += pattern(n) + "\n";
    src += "gr\xc3\xbc\xc3\x9f " + pattern(40) + " \xe2\x82\xac\n" + pattern(20);
    for (usize cap : {1, 3, 16, 33, 8192}) {
        SCOPED_TRACE(cap);
        BufReader<ScriptedReader> r(cap, ScriptedReader(src, {upto(5), fail(ErrorKind::Interrupted), upto(40)}));
        std::string joined;
        for (;;) {
            String line;
            usize n = r.read_line(line).unwrap();
            if (n == 0) break;
            std::string got(line.as_str().data(), line.len());
            EXPECT_EQ(got.size(), n);
            EXPECT_TRUE(got.back() == '\n' || joined.size() + n == src.size()) << got;
            joined += got;
        }
        EXPECT_EQ(joined, src);
        BufReader<ScriptedReader> u(cap, ScriptedReader(src));
        Vec<u8> v;
        EXPECT_EQ(u.read_until(0xbc, v).unwrap(), src.find('\xbc') + 1);
        EXPECT_EQ(text(v.as_slice()), src.substr(0, src.find('\xbc') + 1));
    }
    // A line that is not UTF-8 leaves the text as it was; the next line reads on.
    BufReader<ScriptedReader> bad(16, ScriptedReader(pattern(40) + "\xff\nnext\n"));
    String keep = String::from(lumo::Str("kept"));
    auto r = bad.read_line(keep);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(lumo_test::fmt<"{}">(r.error_unchecked()), "stream did not contain valid UTF-8");
    EXPECT_EQ(std::string(keep.as_str().data(), keep.len()), "kept");
    String next;
    EXPECT_EQ(bad.read_line(next).unwrap(), 5u);
    // An error of the reader after part of a line: what was read stays in read_until's array.
    BufReader<ScriptedReader> err(4, ScriptedReader("abcdefgh\n", {upto(4), fail(ErrorKind::Other)}));
    Vec<u8> part;
    EXPECT_EQ(err.read_until('\n', part).error_unchecked().kind(), ErrorKind::Other);
    EXPECT_EQ(text(part.as_slice()), "abcd");
}

// ---------------------------------------------------------------------------------------------
// BufWriter

TEST(BufWriter, WritesThatFitAreCopiedLargeOnesGoStraightThrough) {
    struct Case {
        std::vector<usize> writes;
        std::vector<usize> inner;  // bytes of each inner call, in order
        usize buffered;
    };
    // 424 equals the spare capacity: only a write larger than the spare flushes first, and
    // 424 < N is copied.
    const Case table[] = {
        {{1023}, {}, 1023},
        {{1024}, {1024}, 0},
        {{600, 600}, {600}, 600},
        {{600, 424}, {}, 1024},
        {{600, 2000}, {600, 2000}, 0},
        {{10, 1023}, {10}, 1023},
    };
    for (const Case& c : table) {
        WriteLog log;
        {
            BufWriter<ScriptedWriter> w(1024, ScriptedWriter(log));
            for (usize n : c.writes) EXPECT_EQ(w.write(bytes(pattern(n))).unwrap(), n);
            EXPECT_EQ(log.offered, c.inner);
            EXPECT_EQ(w.buffer().len(), c.buffered);
        }
        usize total = 0;
        for (usize n : c.writes) total += n;
        EXPECT_EQ(log.all().size(), total);  // destruction flushed the rest
    }
}

TEST(BufWriter, WriteAllUsesTheWritersWriteAllForLargeInput) {
    WriteLog log;
    BufWriter<ScriptedWriter> w(16, ScriptedWriter(log, {upto(5), upto(5)}));
    ASSERT_TRUE(w.write_all(bytes("abc")).is_ok());
    ASSERT_TRUE(w.write_all(bytes(pattern(40))).is_ok());  // flush abc, then write_all of 40
    EXPECT_EQ(log.writes, (std::vector<std::string>{"abc", pattern(40).substr(0, 5), pattern(40).substr(5, 35)}));
    EXPECT_EQ(w.buffer().len(), 0u);
}

TEST(BufWriter, FlushNeverWritesAByteTwice) {
    WriteLog log;
    BufWriter<ScriptedWriter> w(64, ScriptedWriter(log, {upto(7), fail(ErrorKind::Interrupted), upto(10), fail(ErrorKind::Other)}));
    std::string data = pattern(40);
    ASSERT_TRUE(w.write_all(bytes(data)).is_ok());
    auto r = w.flush();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error_unchecked().kind(), ErrorKind::Other);
    EXPECT_EQ(log.all(), data.substr(0, 17));
    EXPECT_EQ(text(w.buffer()), data.substr(17));  // only what did not reach the writer
    ASSERT_TRUE(w.flush().is_ok());
    EXPECT_EQ(log.all(), data);
    EXPECT_EQ(log.flushes, 1);
}

TEST(BufWriter, AWriterTakingNothingFailsWithWriteZero) {
    WriteLog log;
    BufWriter<ScriptedWriter> w(64, ScriptedWriter(log, {upto(3), upto(0)}));
    ASSERT_TRUE(w.write_all(bytes("abcdef")).is_ok());
    auto r = w.flush();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.error_unchecked().kind(), ErrorKind::WriteZero);
    EXPECT_EQ(lumo_test::fmt<"{}">(r.error_unchecked()), "failed to write the buffered data");
    EXPECT_EQ(text(w.buffer()), "def");
}

TEST(BufWriter, VectoredWritesBufferOrGoThroughWhole) {
    WriteLog log;
    BufWriter<ScriptedWriter> w(16, ScriptedWriter(log));
    std::string a = "abcd", b = "efgh";
    IoSlice two[] = {bytes(a), bytes(b)};
    EXPECT_EQ(w.write_vectored(Slice<IoSlice>(two, 2)).unwrap(), 8u);
    EXPECT_TRUE(log.offered.empty());
    EXPECT_EQ(w.write_vectored(Slice<IoSlice>(two, 2)).unwrap(), 8u);
    EXPECT_TRUE(log.offered.empty());
    EXPECT_EQ(w.buffer().len(), 16u);
    // More than the spare: flushed first; then whole slices go through in one vector write when
    // they reach the capacity.
    std::string big = pattern(20);
    IoSlice mixed[] = {bytes(a), bytes(big)};
    EXPECT_EQ(w.write_vectored(Slice<IoSlice>(mixed, 2)).unwrap(), 24u);
    EXPECT_EQ(log.offered, (std::vector<usize>{16, 24}));
    // A writer without vector writes gets the first non-empty slice through write().
    WriteLog plain;
    BufWriter<ScriptedWriter> p(16, ScriptedWriter(plain, {}, false));
    std::string empty;
    IoSlice s[] = {bytes(empty), bytes(a), bytes(b)};
    EXPECT_EQ(p.write_vectored(Slice<IoSlice>(s, 3)).unwrap(), 4u);
    EXPECT_EQ(text(p.buffer()), "abcd");
}

TEST(BufWriter, AThrowingWriterIsNotWrittenToAgain) {
    WriteLog log;
    bool thrown = false;
    try {
        BufWriter<ScriptedWriter> w(64, ScriptedWriter(log, {upto(2), boom()}));
        ASSERT_TRUE(w.write_all(bytes("abcdef")).is_ok());
        (void)w.flush();
    } catch (const Thrown&) {
        thrown = true;
    }
    EXPECT_TRUE(thrown);
    // Two calls: the partial one and the one that threw; destruction made none.
    EXPECT_EQ(log.offered, (std::vector<usize>{6, 4}));
    EXPECT_EQ(log.all(), "ab");

    // Taken apart afterwards: the bytes that may not have been written, as WriterPanicked.
    WriteLog log2;
    BufWriter<ScriptedWriter> w(64, ScriptedWriter(log2, {boom()}));
    ASSERT_TRUE(w.write_all(bytes("hello")).is_ok());
    EXPECT_THROW((void)w.flush(), Thrown);
    auto parts = static_cast<BufWriter<ScriptedWriter>&&>(w).into_parts();
    ASSERT_TRUE(parts.buffered.is_err());
    const WriterPanicked& e = parts.buffered.error_unchecked();
    EXPECT_EQ(text(e.buffer().as_slice()), "hello");
    EXPECT_EQ(lumo_test::fmt<"{}">(e), "BufWriter inner writer panicked, what data remains unwritten is not known");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(e), "WriterPanicked { buffer: 5/64 }");
}

TEST(BufWriter, IntoPartsGivesTheUnwrittenBytes) {
    WriteLog log;
    BufWriter<ScriptedWriter> w(1024, ScriptedWriter(log));
    ASSERT_TRUE(w.write_all(bytes("pending")).is_ok());
    auto parts = static_cast<BufWriter<ScriptedWriter>&&>(w).into_parts();
    ASSERT_TRUE(parts.buffered.is_ok());
    EXPECT_EQ(text(parts.buffered.value_unchecked().as_slice()), "pending");
    EXPECT_TRUE(log.offered.empty());
    Vec<u8> five = Vec<u8>::with_capacity(1024);
    five.extend_from_slice(bytes("12345"));
    EXPECT_EQ(lumo_test::fmt<"{:?}">(WriterPanicked(static_cast<Vec<u8>&&>(five))), "WriterPanicked { buffer: 5/1024 }");
}

// ---------------------------------------------------------------------------------------------
// LineWriter

TEST(LineWriter, CompleteLinesGoOutAPartialLineWaits) {
    WriteLog log;
    LineWriter<ScriptedWriter> w(1024, ScriptedWriter(log));
    EXPECT_EQ(w.write(bytes("a\nb")).unwrap(), 3u);
    EXPECT_EQ(log.writes, (std::vector<std::string>{"a\n"}));
    EXPECT_EQ(text(w.buffer()), "b");
    EXPECT_EQ(w.write(bytes("c")).unwrap(), 1u);
    EXPECT_EQ(text(w.buffer()), "bc");
    EXPECT_EQ(w.write(bytes("\n")).unwrap(), 1u);
    EXPECT_EQ(log.writes, (std::vector<std::string>{"a\n", "bc", "\n"}));
    EXPECT_EQ(w.buffer().len(), 0u);
}

TEST(LineWriter, ACompletedLineInTheBufferIsFlushedBeforeMoreText) {
    WriteLog log;
    LineWriter<ScriptedWriter> w(1024, ScriptedWriter(log, {upto(0)}));
    // The lines are refused: nothing is counted and nothing buffered.
    EXPECT_EQ(w.write(bytes("x\n")).unwrap(), 0u);
    EXPECT_EQ(w.buffer().len(), 0u);
    ASSERT_TRUE(w.buf_writer().write_all(bytes("x\n")).is_ok());  // a buffer holding x and a newline
    EXPECT_EQ(w.write(bytes("abc")).unwrap(), 3u);
    EXPECT_EQ(log.writes, (std::vector<std::string>{"", "x\n"}));
    EXPECT_EQ(text(w.buffer()), "abc");
}

TEST(LineWriter, PartlyWrittenLinesAreBufferedUpToTheCapacity) {
    struct Case {
        usize cap;
        const char* input;
        usize accepted;
        usize returned;
        const char* buffered;
    };
    const Case cases[] = {
        // Everything up to the last newline written: the tail is buffered.
        {16, "one\ntwo\nrest", 8, 12, "rest"},
        // Part of the lines written: their unwritten rest fits the buffer.
        {16, "one\ntwo\nrest", 5, 8, "wo\n"},
        // The unwritten rest is larger than N: the next N bytes up to their last newline.
        {8, "0\n23\n567\n9ab\ncd\n", 1, 9, "\n23\n567\n"},
        {8, "0\n2345678\n9ab\n", 1, 2, "\n"},
        // ... or all of them when they hold no newline.
        {4, "0\n23456\n", 2, 6, "2345"},
        // A tail of N bytes or more is not buffered at all.
        {4, "a\nbcdef", 2, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        WriteLog log;
        LineWriter<ScriptedWriter> w(c.cap, ScriptedWriter(log, {upto(c.accepted)}));
        EXPECT_EQ(w.write(bytes(c.input)).unwrap(), c.returned);
        EXPECT_EQ(text(w.buffer()), c.buffered);
        EXPECT_EQ(log.writes.size(), 1u);
    }
}

TEST(LineWriter, WriteAllJoinsBufferedTextAndNewLinesInOneWrite) {
    WriteLog log;
    LineWriter<ScriptedWriter> w(1024, ScriptedWriter(log));
    ASSERT_TRUE(w.write_all(bytes("partial")).is_ok());
    ASSERT_TRUE(w.write_all(bytes(" line\nnext\nta")).is_ok());
    EXPECT_EQ(log.writes, (std::vector<std::string>{"partial line\nnext\n"}));
    EXPECT_EQ(text(w.buffer()), "ta");
    // With an empty buffer the lines go straight to the writer's write_all.
    ASSERT_TRUE(w.flush().is_ok());
    ASSERT_TRUE(w.write_all(bytes(pattern(3000) + "\nz")).is_ok());
    EXPECT_EQ(log.writes.back(), pattern(3000) + "\n");
    EXPECT_EQ(text(w.buffer()), "z");
    EXPECT_EQ(log.flushes, 1);
}

TEST(LineWriter, VectoredWritesByWholeSlices) {
    WriteLog log;
    LineWriter<ScriptedWriter> w(16, ScriptedWriter(log));
    std::string a = "ab", b = "c\nd", c = "ef", d = "", e = "gh";
    IoSlice s[] = {bytes(a), bytes(b), bytes(c), bytes(d), bytes(e)};
    EXPECT_EQ(w.write_vectored(Slice<IoSlice>(s, 5)).unwrap(), 9u);
    EXPECT_EQ(log.writes, (std::vector<std::string>{"abc\nd"}));
    EXPECT_EQ(text(w.buffer()), "efgh");
    // No newline anywhere: the BufWriter rules (buffered).
    IoSlice t[] = {bytes(c)};
    EXPECT_EQ(w.write_vectored(Slice<IoSlice>(t, 1)).unwrap(), 2u);
    EXPECT_EQ(text(w.buffer()), "efghef");
    // A partial write of the lines is returned as it is, nothing buffered from the rest.
    WriteLog log2;
    LineWriter<ScriptedWriter> p(16, ScriptedWriter(log2, {upto(3)}));
    EXPECT_EQ(p.write_vectored(Slice<IoSlice>(s, 5)).unwrap(), 3u);
    EXPECT_EQ(p.buffer().len(), 0u);
    // Slices beyond the 1024th are not looked at.
    std::vector<IoSlice> many(1100, IoSlice(bytes(a)));
    std::string nl = "\n";
    many[1050] = IoSlice(bytes(nl));
    WriteLog log3;
    LineWriter<ScriptedWriter> m(4096, ScriptedWriter(log3));
    EXPECT_EQ(m.write_vectored(Slice<IoSlice>(many.data(), many.size())).unwrap(), 2048u);
    EXPECT_TRUE(log3.writes.empty());
}

TEST(LineWriter, CapacityZeroWritesEverythingThrough) {
    WriteLog log;
    LineWriter<ScriptedWriter> w(0, ScriptedWriter(log));
    EXPECT_EQ(w.write(bytes("abc")).unwrap(), 3u);
    EXPECT_EQ(w.write(bytes("d\ne")).unwrap(), 2u);  // "e" does not fit a zero-sized buffer
    ASSERT_TRUE(w.write_all(bytes("f\ng")).is_ok());
    EXPECT_EQ(log.all(), "abcd\nf\ng");
}

// ---------------------------------------------------------------------------------------------
// The same rules seen from the kernel: tests/programs/buffered_calls under strace.

namespace {

// The write or read calls a run of buffered_calls made on `fd_pattern`, as strace prints them;
// None when strace cannot run here.
// `only` limits the trace to calls on that path (strace -P).
std::optional<std::vector<std::string>> traced(const std::string& args, const std::string& calls, const std::string& fd_pattern,
                                               const std::string& only = "") {
    std::string trace = "/tmp/lumo-buffered-trace-" + std::to_string(::getpid());
    std::string cmd = "strace -qq -e trace=" + calls + " -e signal=none " + (only.empty() ? "" : "-P " + only + " ") + "-o " + trace + " " +
                      std::string(LUMO_TEST_PROGRAMS_DIR) + "/buffered_calls " + args + " > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return std::nullopt;
    std::vector<std::string> out;
    FILE* f = std::fopen(trace.c_str(), "r");
    if (f == nullptr) return std::nullopt;
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        std::string s(line);
        if (s.find(fd_pattern) == std::string::npos) continue;
        while (!s.empty() && s.back() == '\n') s.pop_back();
        // strace pads the result column; one space is enough to compare.
        std::string one;
        for (char c : s)
            if (c != ' ' || one.empty() || one.back() != ' ') one.push_back(c);
        // The descriptor number depends on what the test runner left open: write(N, ...) -> write(fd, ...).
        usize open = one.find('('), comma = one.find(',');
        if (open != std::string::npos && comma != std::string::npos && comma > open) one.replace(open + 1, comma - open - 1, "fd");
        out.push_back(one);
    }
    std::fclose(f);
    std::remove(trace.c_str());
    return out;
}

}  // namespace

TEST(LineWriter, OnAPipeUnderStrace) {
    if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
    // The program writes nothing but these: standard output is /dev/null, the pipe end a
    // duplicate of it.
    auto calls = traced("lines", "write", "write(");
    if (!calls) GTEST_SKIP() << "strace cannot trace here";
    EXPECT_EQ(*calls, (std::vector<std::string>{
                          "write(fd, \"a\\n\", 2) = 2",
                          "write(fd, \"bc\", 2) = 2",
                          "write(fd, \"\\n\", 1) = 1",
                          "write(fd, \"partial line\\nnext\\n\", 18) = 18",
                          "write(fd, \"tail\", 4) = 4",
                      }));
}

TEST(BufReader, OnAFileUnderStrace) {
    if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
    std::string path = "/tmp/lumo-buffered-src-" + std::to_string(::getpid());
    {
        std::string text = pattern(200) + "\n" + pattern(40000);
        FILE* f = std::fopen(path.c_str(), "w");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    auto calls = traced("read " + path, "read", "read(", path);
    std::remove(path.c_str());
    if (!calls) GTEST_SKIP() << "strace cannot trace here";
    // One read of 8192 serves the 100 bytes, the line and the next 20000-byte read (from what
    // is buffered); the last read finds the buffer empty and goes straight to the file.
    ASSERT_EQ(calls->size(), 2u);
    EXPECT_NE((*calls)[0].find(", 8192) = 8192"), std::string::npos) << (*calls)[0];
    EXPECT_NE((*calls)[1].find(", 20000) = 20000"), std::string::npos) << (*calls)[1];
}
