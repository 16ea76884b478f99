// The reading and writing algorithms over readers and writers whose every answer the input
// decides (how many bytes, or an interruption): whatever the pattern, read-to-end must give
// back exactly the source after what the array held, within the read limits; read_until must
// cut the source where a plain split does; read_exact must succeed exactly when the source is
// long enough; read_to_string must keep or refuse the text whole; write_all_vectored must write
// the concatenation of the slices.
//
// Input: byte 0 picks the array's starting capacity, byte 1 the size hint and the delimiter,
// bytes 2..17 the answer script (cycled), the rest is the source.
#include <lumo/alloc/io/read.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/io/write.hpp>
#include <lumo/core/str/validation.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using lumo::u8;
using lumo::usize;
namespace io = lumo::core::io;
namespace aio = lumo::alloc::io;
namespace result = lumo::core::result;
using lumo::core::slice::Slice;
using lumo::core::slice::SliceMut;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "io_read_fuzz: %s\n", what);
    std::abort();
}

// Answers from a script: a byte of 0 is an interruption, k > 0 allows up to k * 7 bytes.
struct Script {
    const u8* steps;
    usize n;
    usize at = 0;
    // How many bytes the next call may take, or -1 for an interruption.
    long next(usize offered) {
        if (n == 0) return static_cast<long>(offered);
        u8 s = steps[at++ % n];
        // Interruptions stop after a while, so every call pattern ends.
        if (s == 0 && at < 4 * n) return -1;
        return static_cast<long>(std::min<usize>(offered, usize{s == 0 ? 1u : s} * 7));
    }
};

class Reader final : public aio::Read {
public:
    Reader(const std::string& src, Script script) : src_(src), script_(script) {}
    io::Result<usize> read(SliceMut<u8> buf) override {
        asked.push_back(buf.len());
        long k = script_.next(std::min(buf.len(), src_.size() - pos_));
        if (k < 0) return result::Err(io::Error(io::ErrorKind::Interrupted));
        if (k > 0) std::memcpy(buf.data(), src_.data() + pos_, static_cast<usize>(k));
        pos_ += static_cast<usize>(k);
        return result::Ok(static_cast<usize>(k));
    }
    std::vector<usize> asked;

private:
    const std::string& src_;
    Script script_;
    usize pos_ = 0;
};

class Buffered final : public aio::BufRead {
public:
    Buffered(const std::string& src, Script script) : src_(src), script_(script) {}
    io::Result<usize> read(SliceMut<u8> buf) override {
        auto avail = LUMO_TRY(fill_buf());
        usize k = std::min(avail.len(), buf.len());
        if (k != 0) std::memcpy(buf.data(), avail.data(), k);
        consume(k);
        return result::Ok(k);
    }
    io::Result<Slice<u8>> fill_buf() override {
        if (window_ == 0) {
            long k = script_.next(src_.size() - pos_);
            if (k < 0) return result::Err(io::Error(io::ErrorKind::Interrupted));
            window_ = static_cast<usize>(k);
        }
        return result::Ok(Slice<u8>(reinterpret_cast<const u8*>(src_.data()) + pos_, window_));
    }
    void consume(usize k) override {
        if (k > window_) fail("consumed more than was filled");
        pos_ += k;
        window_ -= k;
    }
    usize position() const { return pos_; }

private:
    const std::string& src_;
    Script script_;
    usize pos_ = 0;
    usize window_ = 0;
};

class Writer final : public io::Write {
public:
    explicit Writer(Script script) : script_(script) {}
    io::Result<usize> write(Slice<u8> buf) override {
        long k = script_.next(buf.len());
        if (k < 0) return result::Err(io::Error(io::ErrorKind::Interrupted));
        out.append(reinterpret_cast<const char*>(buf.data()), static_cast<usize>(k));
        return result::Ok(static_cast<usize>(k));
    }
    io::Result<usize> write_vectored(Slice<io::IoSlice> bufs) override {
        usize total = 0;
        for (const io::IoSlice& b : bufs) total += b.len();
        long k = script_.next(total);
        if (k < 0) return result::Err(io::Error(io::ErrorKind::Interrupted));
        usize left = static_cast<usize>(k);
        for (const io::IoSlice& b : bufs) {
            usize t = std::min(left, b.len());
            out.append(reinterpret_cast<const char*>(b.as_slice().data()), t);
            left -= t;
        }
        return result::Ok(static_cast<usize>(k));
    }
    std::string out;

private:
    Script script_;
};

std::string text_of(const lumo::alloc::vec::Vec<u8>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.len());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const usize capacity = data[0];
    const bool hinted = (data[1] & 0x80) != 0;
    const usize hint = static_cast<usize>(data[1] & 0x7F) * 97;
    const u8 delim = static_cast<u8>('a' + (data[1] & 3));
    const usize nsteps = std::min<usize>(16, size - 2);
    const Script script{data + 2, nsteps};
    const std::string src(reinterpret_cast<const char*>(data) + 2 + nsteps, size - 2 - nsteps);

    // read_to_end: the prefix stays, the source follows, every read within its limit.
    {
        Reader r(src, script);
        lumo::alloc::vec::Vec<u8> v = lumo::alloc::vec::Vec<u8>::with_capacity(capacity);
        v.push('#');
        auto got = hinted ? aio::default_read_to_end(r, v, hint) : r.read_to_end(v);
        if (got.is_err()) fail("read_to_end failed");
        if (std::move(got).unwrap() != src.size() || text_of(v) != "#" + src) fail("read_to_end lost or changed bytes");
        usize limit = 8192;
        if (hinted) limit = ((hint + 1024 + 8191) / 8192) * 8192;
        for (usize i = 0; i < r.asked.size(); ++i) {
            usize a = r.asked[i];
            if (a != 32 && a > limit && (hinted || i == 0)) fail("a read asked for more than the limit");
        }
    }
    // read_until: the same pieces as a split that keeps the delimiter.
    {
        Buffered r(src, script);
        std::vector<std::string> want;
        usize start = 0;
        for (usize i = 0; i < src.size(); ++i)
            if (static_cast<u8>(src[i]) == delim) {
                want.push_back(src.substr(start, i + 1 - start));
                start = i + 1;
            }
        if (start < src.size()) want.push_back(src.substr(start));
        for (const std::string& piece : want) {
            lumo::alloc::vec::Vec<u8> v;
            auto got = r.read_until(delim, v);
            if (got.is_err() || std::move(got).unwrap() != piece.size() || text_of(v) != piece)
                fail("read_until cut the source elsewhere");
        }
        lumo::alloc::vec::Vec<u8> rest;
        if (r.read_until(delim, rest).unwrap() != 0 || r.position() != src.size()) fail("read_until left bytes");
    }
    // read_exact: succeeds exactly when the source is long enough.
    {
        Reader r(src, script);
        usize want = capacity;
        std::vector<u8> buf(want, 0);
        auto got = r.read_exact(SliceMut<u8>(buf.data(), want));
        if (got.is_ok() != (want <= src.size())) fail("read_exact succeeded or failed wrongly");
        if (got.is_err() && got.unwrap_err().kind() != io::ErrorKind::UnexpectedEof) fail("read_exact's error");
        usize n = std::min(want, src.size());
        if (n != 0 && std::memcmp(buf.data(), src.data(), n) != 0) fail("read_exact's bytes");
    }
    // read_to_string: all or nothing.
    {
        Reader r(src, script);
        lumo::alloc::string::String s = lumo::alloc::string::String::from("<");
        auto got = r.read_to_string(s);
        bool valid = lumo::core::str::from_utf8(Slice<u8>(reinterpret_cast<const u8*>(src.data()), src.size())).is_ok();
        if (got.is_ok() != valid) fail("read_to_string's verdict");
        std::string text(s.as_str().data(), s.len());
        if (text != (valid ? "<" + src : std::string("<"))) fail("read_to_string kept a part");
    }
    // write_all_vectored: slices cut from the source at the script's points.
    {
        std::vector<io::IoSlice> slices;
        usize at = 0;
        for (usize i = 0; at < src.size(); ++i) {
            usize len = std::min<usize>(src.size() - at, nsteps == 0 ? src.size() : data[2 + i % nsteps] % 9);
            slices.emplace_back(Slice<u8>(reinterpret_cast<const u8*>(src.data()) + at, len));
            at += len;
            if (i > src.size() + 16) break;
        }
        Writer w(script);
        auto got = w.write_all_vectored(SliceMut<io::IoSlice>(slices.data(), slices.size()));
        // A writer that takes nothing stops it with WriteZero; otherwise all of it arrives.
        if (got.is_ok() ? w.out != src.substr(0, at) : got.unwrap_err().kind() != io::ErrorKind::WriteZero)
            fail("write_all_vectored");
        if (got.is_err() && src.substr(0, w.out.size()) != w.out) fail("write_all_vectored wrote other bytes");
    }
    return 0;
}
