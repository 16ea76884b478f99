// Buffered readers and writers over readers and writers whose every answer the input decides
// (how many bytes, an interruption, an error, or for writers taking nothing). Whatever the
// pattern: every read of a BufReader gives the next bytes of the source and makes at most one
// call into the reader (bypassing the buffer only when it is empty and the read is at least its
// size); the bytes a BufWriter or LineWriter passes on are always a prefix of what it accepted,
// in order and never twice, its buffer never outgrows its capacity, and a final flush delivers
// exactly what was accepted.
//
// Input: byte 0 the reader's capacity, byte 1 the writers' capacity, bytes 2..17 the answer
// script (cycled), the rest the source, which also drives the sequence of operations.
#include <lumo/alloc/io/buffered/bufreader.hpp>
#include <lumo/alloc/io/buffered/bufwriter.hpp>
#include <lumo/alloc/io/buffered/linewriter.hpp>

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
namespace buf = lumo::alloc::io::buffered;
namespace result = lumo::core::result;
using lumo::core::slice::Slice;
using lumo::core::slice::SliceMut;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "buffered_fuzz: %s\n", what);
    std::abort();
}

// Script byte s: 0 interruption, 1 an error, 2 zero bytes (writers only), else up to (s - 2) * 3.
struct Script {
    const u8* steps;
    usize n;
    usize at = 0;
    bool quiet = false;  // answers everything in full
    long next(usize offered, bool writer) {
        if (n == 0 || quiet) return static_cast<long>(offered);
        u8 s = steps[at++ % n];
        // Interruptions stop after a while (the loops repeat them without limit).
        if (s == 0 && at < 4 * n) return -1;
        if (s == 0) s = 3;
        if (s == 1) return -2;
        if (s == 2) return writer ? 0 : static_cast<long>(std::min<usize>(offered, 1));
        return static_cast<long>(std::min<usize>(offered, usize{s - 2u} * 3));
    }
};

io::Error answer_error(long k) { return io::Error(k == -1 ? io::ErrorKind::Interrupted : io::ErrorKind::Other); }

class Reader final : public aio::Read {
public:
    Reader(const std::string& src, Script s) : src_(&src), script_(s) {}
    io::Result<usize> read(SliceMut<u8> b) override {
        ++calls;
        last_asked = b.len();
        long k = script_.next(std::min(b.len(), src_->size() - pos_), false);
        if (k < 0) return result::Err(answer_error(k));
        std::memcpy(b.data(), src_->data() + pos_, static_cast<usize>(k));
        pos_ += static_cast<usize>(k);
        return result::Ok(static_cast<usize>(k));
    }
    int calls = 0;
    usize last_asked = 0;

private:
    const std::string* src_;
    Script script_;
    usize pos_ = 0;
};

class Writer final : public io::Write {
public:
    Writer(std::string& out, Script& s, bool vectored) : out_(&out), script_(&s), vectored_(vectored) {}
    io::Result<usize> write(Slice<u8> b) override {
        long k = script_->next(b.len(), true);
        if (k < 0) return result::Err(answer_error(k));
        out_->append(reinterpret_cast<const char*>(b.data()), static_cast<usize>(k));
        return result::Ok(static_cast<usize>(k));
    }
    io::Result<usize> write_vectored(Slice<io::IoSlice> bufs) override {
        if (!vectored_) return io::default_write_vectored(*this, bufs);
        std::string joined;
        for (const io::IoSlice& s : bufs) joined.append(reinterpret_cast<const char*>(s.as_slice().data()), s.len());
        return write(Slice<u8>(reinterpret_cast<const u8*>(joined.data()), joined.size()));
    }
    bool is_write_vectored() const override { return vectored_; }

private:
    std::string* out_;
    Script* script_;
    bool vectored_;
};

void fuzz_reader(const std::string& src, usize cap, Script script) {
    buf::BufReader<Reader> r(cap, Reader(src, script));
    usize at = 0;
    std::vector<u8> dst(3 * cap + 8);
    for (usize step = 0; step < 4 * src.size() + 8 && at < src.size(); ++step) {
        u8 op = static_cast<u8>(src[(step * 7) % src.size()]);
        usize len = (op >> 3) % (2 * cap + 3);
        int before = r.get_ref().calls;
        usize buffered = r.buffer().len();
        switch (op % 4) {
            case 0: {
                auto res = r.read(SliceMut<u8>(dst.data(), len));
                if (res.is_err()) break;
                usize n = res.value_unchecked();
                if (n > len || std::memcmp(dst.data(), src.data() + at, n) != 0) fail("read gave the wrong bytes");
                if (buffered == 0 && len >= cap && r.get_ref().calls == before + 1 && r.get_ref().last_asked != len)
                    fail("a bypassing read was not made into the destination");
                at += n;
                break;
            }
            case 1: {
                auto res = r.read_exact(SliceMut<u8>(dst.data(), len));
                if (buffered >= len && r.get_ref().calls != before) fail("read_exact called the reader with enough buffered");
                if (res.is_err()) return;  // what was read is unspecified from here
                if (std::memcmp(dst.data(), src.data() + at, len) != 0) fail("read_exact gave the wrong bytes");
                at += len;
                break;
            }
            case 2: {
                lumo::alloc::vec::Vec<u8> v;
                auto res = r.read_until(static_cast<u8>(op), v);
                if (res.is_err()) return;  // an error leaves what was appended: the model stops
                if (v.len() != res.value_unchecked() || std::memcmp(v.data(), src.data() + at, v.len()) != 0)
                    fail("read_until gave the wrong bytes");
                const void* hit = std::memchr(src.data() + at, op, src.size() - at);
                usize want = hit ? static_cast<usize>(static_cast<const char*>(hit) - (src.data() + at)) + 1 : src.size() - at;
                if (v.len() != want) fail("read_until stopped at the wrong place");
                at += v.len();
                break;
            }
            default: {
                auto res = r.fill_buf();
                if (res.is_err()) break;
                Slice<u8> b = res.value_unchecked();
                if (std::memcmp(b.data(), src.data() + at, b.len()) != 0) fail("fill_buf gave the wrong bytes");
                usize k = std::min(len, b.len());
                r.consume(len);
                at += k;
                break;
            }
        }
        if (r.get_ref().calls > before + 1 && op % 4 == 0) fail("one read made several calls");
        if (r.buffer().len() > cap) fail("the buffer outgrew its capacity");
    }
}

template <class W>
void fuzz_writer(const std::string& src, Script& script, W& w, std::string& out) {
    std::string accepted;
    for (usize step = 0, at = 0; step < 64 && at < src.size(); ++step) {
        u8 op = static_cast<u8>(src[at]);
        usize len = std::min<usize>((op >> 2) % 40 + 1, src.size() - at);
        Slice<u8> piece(reinterpret_cast<const u8*>(src.data() + at), len);
        if (op % 4 == 3) {
            usize half = len / 2;
            io::IoSlice parts[] = {Slice<u8>(piece.data(), half), Slice<u8>(piece.data() + half, len - half)};
            auto res = w.write_vectored(Slice<io::IoSlice>(parts, 2));
            if (res.is_ok()) {
                if (res.value_unchecked() > len) fail("write_vectored counted more than it was given");
                accepted.append(src, at, res.value_unchecked());
                at += res.value_unchecked();
            }
        } else if (op % 4 == 2) {
            (void)w.flush();
        } else {
            auto res = w.write(piece);
            if (res.is_ok()) {
                if (res.value_unchecked() > len) fail("write counted more than it was given");
                accepted.append(src, at, res.value_unchecked());
                at += res.value_unchecked();
            }
        }
        if (accepted.compare(0, out.size(), out) != 0 || out.size() > accepted.size())
            fail("the writer received bytes that were not accepted, or twice");
        if (w.buffer().len() > w.capacity()) fail("the buffer outgrew its capacity");
        if (out.size() + w.buffer().len() != accepted.size()) fail("accepted bytes were lost");
    }
    script.quiet = true;
    if (w.flush().is_err()) fail("a flush into a willing writer failed");
    if (out != accepted) fail("the final flush did not deliver what was accepted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    usize rcap = data[0] % 64 + 1;
    usize wcap = data[1] % 64;
    usize nscript = std::min<usize>(16, size - 2);
    Script script{data + 2, nscript};
    std::string src(reinterpret_cast<const char*>(data + 2 + nscript), size - 2 - nscript);
    if (src.empty()) return 0;
    fuzz_reader(src, rcap, script);
    for (int kind = 0; kind < 4; ++kind) {
        Script ws{data + 2, nscript};
        std::string out;
        bool vectored = kind % 2 == 0;
        if (kind < 2) {
            buf::BufWriter<Writer> w(wcap, Writer(out, ws, vectored));
            fuzz_writer(src, ws, w, out);
        } else {
            buf::LineWriter<Writer> w(wcap, Writer(out, ws, vectored));
            fuzz_writer(src, ws, w, out);
        }
    }
    return 0;
}
