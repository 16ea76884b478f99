// BufReader: reads ahead from an unbuffered reader in blocks of its capacity, so that many
// small reads cost one call into the reader. A read at least as large as the buffer, made while
// nothing is buffered, goes straight to the reader instead.
//
//   BufReader<File> in(LUMO_TRY(File::open("words.txt")));
//   String line;
//   while (LUMO_TRY(in.read_line(line)) != 0) { ...; line.clear(); }
//
// The algorithms are out of line over the type-erased pair (Buffer, Read&); BufReader<R> only
// forwards.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/io/read.hpp>
#include <lumo/alloc/raw_vec/raw_vec.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/fmt/rt.hpp>
#include <lumo/core/primitive.hpp>

#include <concepts>
#include <cstring>

namespace lumo::inline LUMO_ABI::alloc::io::buffered {

// The capacity of a reader or writer made without one.
inline constexpr usize DEFAULT_BUF_SIZE = 8192;

namespace bufreader::buffer {

// Buffer: a fixed block of capacity N with the unread bytes at storage[pos..filled]
// (pos <= filled <= N). Its bytes are not initialised before they are first read into.
class LUMO_OWNER Buffer {
public:
    Buffer(usize capacity, raw_vec::CallSite loc) : storage_(vec::Vec<u8>::with_capacity(capacity, loc)), cap_(capacity) {}
    Buffer(Buffer&& o) noexcept
        : storage_(static_cast<vec::Vec<u8>&&>(o.storage_)), cap_(o.cap_), pos_(o.pos_), filled_(o.filled_) {
        o.cap_ = o.pos_ = o.filled_ = 0;
    }
    Buffer& operator=(Buffer&&) = delete;

    usize capacity() const { return cap_; }
    usize pos() const { return pos_; }
    usize filled() const { return filled_; }
    usize available() const { return filled_ - pos_; }
    // buffer(): the unread bytes.
    core::slice::Slice<u8> buffer() const LUMO_LIFETIMEBOUND { return core::slice::Slice<u8>(storage_.data() + pos_, filled_ - pos_); }
    // consume(): pos = min(pos + n, filled).
    void consume(usize n) { pos_ = n < filled_ - pos_ ? pos_ + n : filled_; }
    // discard(): forgets the unread bytes.
    void discard() { pos_ = filled_ = 0; }
    // copy_out(): the first n unread bytes (n <= available()) into dst, consumed; one byte is
    // one store.
    void copy_out(u8* dst, usize n) {
        if (n == 1) *dst = storage_.data()[pos_];
        else if (n != 0) ::std::memcpy(dst, storage_.data() + pos_, n);
        pos_ += n;
    }
    // fill_buf(): the unread bytes, after one read of up to N bytes from `inner` when there are
    // none (empty at the end of the input). A read error discards the buffer and comes back.
    LUMO_API Result<core::slice::Slice<u8>> fill_buf(Read& inner) LUMO_LIFETIMEBOUND;

private:
    vec::Vec<u8> storage_;  // used through its capacity; its length stays 0
    usize cap_;
    usize pos_ = 0;
    usize filled_ = 0;
};

}  // namespace bufreader::buffer

namespace bufreader {

using buffer::Buffer;

// The operations of a BufReader over any inner reader.
LUMO_API Result<usize> read(Buffer& b, Read& inner, core::slice::SliceMut<u8> dst);
LUMO_API Result<void> read_buf(Buffer& b, Read& inner, BorrowedCursor cursor);
LUMO_API Result<usize> read_vectored(Buffer& b, Read& inner, core::slice::Slice<IoSliceMut> bufs);
LUMO_API Result<usize> read_to_end(Buffer& b, Read& inner, vec::Vec<u8>& v);
LUMO_API Result<usize> read_to_string(Buffer& b, Read& inner, string::String& s);
// read_until(), read_line(): the buffered-reader algorithms, scanning the buffer directly (the
// delimiter and, for lines, whether the text needs a UTF-8 check, in one pass).
LUMO_API Result<usize> read_until(Buffer& b, Read& inner, u8 delim, vec::Vec<u8>& v);
LUMO_API Result<usize> read_line(Buffer& b, Read& inner, string::String& s);

// BufReader<R>: R is an unbuffered reader (a Read), held by value.
template <class R>
    requires ::std::derived_from<R, Read>
class BufReader final : public BufRead {
public:
    // new_(): a buffer of 8192 bytes; with_capacity(): of `capacity` bytes.
    explicit BufReader(R inner, raw_vec::CallSite loc = raw_vec::CallSite())
        : inner_(static_cast<R&&>(inner)), buf_(DEFAULT_BUF_SIZE, loc) {}
    BufReader(usize capacity, R inner, raw_vec::CallSite loc = raw_vec::CallSite())
        : inner_(static_cast<R&&>(inner)), buf_(capacity, loc) {}
    static BufReader new_(R inner, raw_vec::CallSite loc = raw_vec::CallSite()) { return BufReader(static_cast<R&&>(inner), loc); }
    static BufReader with_capacity(usize capacity, R inner, raw_vec::CallSite loc = raw_vec::CallSite()) {
        return BufReader(capacity, static_cast<R&&>(inner), loc);
    }
    BufReader(BufReader&&) noexcept = default;

    Result<core::slice::Slice<u8>> fill_buf() override { return buf_.fill_buf(inner_); }
    void consume(usize n) override { buf_.consume(n); }
    Result<usize> read(core::slice::SliceMut<u8> dst) override { return bufreader::read(buf_, inner_, dst); }
    Result<void> read_buf(BorrowedCursor cursor) override { return bufreader::read_buf(buf_, inner_, cursor); }
    Result<usize> read_vectored(core::slice::Slice<IoSliceMut> bufs) override {
        return bufreader::read_vectored(buf_, inner_, bufs);
    }
    // read_exact(): from the buffer alone when it holds enough (no call into the reader).
    Result<void> read_exact(core::slice::SliceMut<u8> dst) override {
        if (buf_.available() >= dst.len()) {
            buf_.copy_out(dst.data(), dst.len());
            return core::result::Ok();
        }
        return default_read_exact(*this, dst);
    }
    Result<void> read_buf_exact(BorrowedCursor cursor) override {
        if (buf_.available() >= cursor.capacity()) {
            usize n = cursor.capacity();
            buf_.copy_out(cursor.as_mut_ptr(), n);
            cursor.advance_unchecked(n);
            return core::result::Ok();
        }
        return default_read_buf_exact(*this, cursor);
    }
    Result<usize> read_to_end(vec::Vec<u8>& v) override { return bufreader::read_to_end(buf_, inner_, v); }
    Result<usize> read_to_string(string::String& s) override { return bufreader::read_to_string(buf_, inner_, s); }
    Result<usize> read_until(u8 delim, vec::Vec<u8>& v) override { return bufreader::read_until(buf_, inner_, delim, v); }
    Result<usize> read_line(string::String& s) override { return bufreader::read_line(buf_, inner_, s); }

    // buffer(): the unread bytes; capacity(): N.
    core::slice::Slice<u8> buffer() const LUMO_LIFETIMEBOUND { return buf_.buffer(); }
    usize capacity() const { return buf_.capacity(); }
    const R& get_ref() const LUMO_LIFETIMEBOUND { return inner_; }
    // get_mut(): reading from the reader directly skips what is buffered.
    R& get_mut() LUMO_LIFETIMEBOUND { return inner_; }
    // into_inner(): the reader; buffered bytes are lost.
    R into_inner() && { return static_cast<R&&>(inner_); }

private:
    R inner_;
    Buffer buf_;
};

}  // namespace bufreader

using bufreader::BufReader;

}  // namespace lumo::alloc::io::buffered

namespace lumo::inline LUMO_ABI::core::fmt {
// BufReader { reader: <inner's Debug>, buffer: 5/8192 } (unread bytes / capacity).
template <class R>
    requires HasDebug<R>
struct Debug<::lumo::alloc::io::buffered::BufReader<R>> {
    static Result fmt(const ::lumo::alloc::io::buffered::BufReader<R>& r, Formatter& f) {
        usize avail = r.buffer().len(), cap = r.capacity();
        return f.debug_struct("BufReader")
            .field("reader", r.get_ref())
            .field_with("buffer", [&](Formatter& g) { return write<"{}/{}">(g.sink(), avail, cap); })
            .finish();
    }
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
