// BufWriter: collects small writes into blocks of its capacity, so that many small writes cost
// one call into the writer. A write that would not fit goes out after what is buffered; one at
// least as large as the buffer goes straight to the writer. Destroying a BufWriter flushes it
// (ignoring errors: call flush() to see them) unless a call into its writer never returned.
//
//   BufWriter<File> out(LUMO_TRY(File::create("out.txt")));
//   for (...) LUMO_TRY(write<"{}\n">(out, n));
//   LUMO_TRY(out.flush());
//
// The algorithms are out of line over the type-erased pair (Core, Write&).
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/io/buffered/bufreader.hpp>
#include <lumo/alloc/raw_vec/raw_vec.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/fmt/rt.hpp>
#include <lumo/core/io/write.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>

#include <concepts>
#include <cstring>

namespace lumo::inline LUMO_ABI::alloc::io::buffered {

namespace bufwriter {

// WriterPanicked: what taking a BufWriter apart gives instead of its buffer when a call into
// its writer never returned (so which bytes reached it is not known). It still carries them.
class WriterPanicked {
public:
    explicit WriterPanicked(vec::Vec<u8> buf) : buf_(static_cast<vec::Vec<u8>&&>(buf)) {}
    const vec::Vec<u8>& buffer() const LUMO_LIFETIMEBOUND { return buf_; }
    vec::Vec<u8> into_inner() && { return static_cast<vec::Vec<u8>&&>(buf_); }

private:
    vec::Vec<u8> buf_;
};

// Core: the buffer (capacity N, fixed at creation; it never grows) and the panicked flag, which
// is set exactly while a call into the writer is in progress.
class Core {
public:
    Core(usize capacity, raw_vec::CallSite loc) : buf_(vec::Vec<u8>::with_capacity(capacity, loc)) {}
    Core(Core&& o) noexcept : buf_(static_cast<vec::Vec<u8>&&>(o.buf_)), panicked_(o.panicked_) {}
    Core& operator=(Core&&) = delete;

    usize capacity() const { return buf_.capacity(); }
    usize len() const { return buf_.len(); }
    usize spare_capacity() const { return buf_.capacity() - buf_.len(); }
    bool panicked() const { return panicked_; }
    core::slice::Slice<u8> buffer() const LUMO_LIFETIMEBOUND { return buf_.as_slice(); }
    // copy_in(): appends bytes that fit the spare capacity.
    void copy_in(core::slice::Slice<u8> s) {
        if (s.len() != 0) ::std::memcpy(buf_.data() + buf_.len(), s.data(), s.len());
        buf_.set_len(buf_.len() + s.len());
    }
    // take_buffer(): the buffered bytes, leaving an empty buffer of no capacity.
    vec::Vec<u8> take_buffer() { return static_cast<vec::Vec<u8>&&>(buf_); }

    // flush_buf(): writes the buffer out, repeating interrupted writes; 0 bytes accepted fails
    // with "failed to write the buffered data" (WriteZero). However it ends (also by a panic
    // unwinding through it), the bytes that reached the writer leave the buffer, so none is
    // written twice.
    LUMO_API Result<void> flush_buf(core::io::Write& inner);
    // write(), write_all(): the whole algorithms; the inline fast paths of BufWriter call the
    // cold halves.
    LUMO_API Result<usize> write(core::io::Write& inner, core::slice::Slice<u8> buf);
    LUMO_API Result<usize> write_cold(core::io::Write& inner, core::slice::Slice<u8> buf);
    LUMO_API Result<void> write_all(core::io::Write& inner, core::slice::Slice<u8> buf);
    LUMO_API Result<void> write_all_cold(core::io::Write& inner, core::slice::Slice<u8> buf);
    LUMO_API Result<usize> write_vectored(core::io::Write& inner, core::slice::Slice<IoSlice> bufs);
    // flush(): flush_buf(), then the writer's own flush.
    LUMO_API Result<void> flush(core::io::Write& inner);
    // inner_write(), inner_write_all(), inner_write_vectored(): one call into the writer with the
    // panicked flag set around it (left set if the call never returns).
    LUMO_API Result<usize> inner_write(core::io::Write& inner, core::slice::Slice<u8> buf);
    LUMO_API Result<void> inner_write_all(core::io::Write& inner, core::slice::Slice<u8> buf);
    LUMO_API Result<usize> inner_write_vectored(core::io::Write& inner, core::slice::Slice<IoSlice> bufs);

private:
    vec::Vec<u8> buf_;
    bool panicked_ = false;
};

// Parts: what into_parts() gives: the writer, and the buffered bytes (or WriterPanicked).
template <class W>
struct Parts {
    W inner;
    core::result::Result<vec::Vec<u8>, WriterPanicked> buffered;
};

template <class W>
    requires ::std::derived_from<W, core::io::Write>
class BufWriter final : public core::io::Write {
public:
    explicit BufWriter(W inner, raw_vec::CallSite loc = raw_vec::CallSite())
        : core_(DEFAULT_BUF_SIZE, loc), inner_(static_cast<W&&>(inner)) {}
    BufWriter(usize capacity, W inner, raw_vec::CallSite loc = raw_vec::CallSite())
        : core_(capacity, loc), inner_(static_cast<W&&>(inner)) {}
    static BufWriter new_(W inner, raw_vec::CallSite loc = raw_vec::CallSite()) { return BufWriter(static_cast<W&&>(inner), loc); }
    static BufWriter with_capacity(usize capacity, W inner, raw_vec::CallSite loc = raw_vec::CallSite()) {
        return BufWriter(capacity, static_cast<W&&>(inner), loc);
    }
    BufWriter(BufWriter&&) noexcept = default;
    // Flushes what is buffered, ignoring errors, unless a call into the writer never returned.
    ~BufWriter() {
        if (!core_.panicked()) (void)core_.flush_buf(inner_);
    }

    Result<usize> write(core::slice::Slice<u8> buf) override {
        if (buf.len() < core_.spare_capacity()) [[likely]] {
            core_.copy_in(buf);
            return core::result::Ok(buf.len());
        }
        return core_.write_cold(inner_, buf);
    }
    Result<void> write_all(core::slice::Slice<u8> buf) override {
        if (buf.len() < core_.spare_capacity()) [[likely]] {
            core_.copy_in(buf);
            return core::result::Ok();
        }
        return core_.write_all_cold(inner_, buf);
    }
    Result<usize> write_vectored(core::slice::Slice<IoSlice> bufs) override { return core_.write_vectored(inner_, bufs); }
    bool is_write_vectored() const override { return inner_.is_write_vectored(); }
    Result<void> flush() override { return core_.flush(inner_); }

    core::slice::Slice<u8> buffer() const LUMO_LIFETIMEBOUND { return core_.buffer(); }
    usize capacity() const { return core_.capacity(); }
    const W& get_ref() const LUMO_LIFETIMEBOUND { return inner_; }
    // get_mut(): writing to the writer directly goes ahead of what is buffered.
    W& get_mut() LUMO_LIFETIMEBOUND { return inner_; }
    // into_parts(): the writer and the unwritten bytes, without writing them; WriterPanicked
    // in place of the bytes after a call into the writer never returned.
    Parts<W> into_parts() && {
        bool panicked = core_.panicked();
        vec::Vec<u8> buf = core_.take_buffer();
        if (panicked) return Parts<W>{static_cast<W&&>(inner_), core::result::Err(WriterPanicked(static_cast<vec::Vec<u8>&&>(buf)))};
        return Parts<W>{static_cast<W&&>(inner_), core::result::Ok(static_cast<vec::Vec<u8>&&>(buf))};
    }

    // For LineWriter's shim.
    Core& core() LUMO_LIFETIMEBOUND { return core_; }

private:
    Core core_;
    W inner_;
};

}  // namespace bufwriter

using bufwriter::BufWriter;
using bufwriter::WriterPanicked;

}  // namespace lumo::alloc::io::buffered

namespace lumo::inline LUMO_ABI::core::fmt {
// "BufWriter inner writer panicked, what data remains unwritten is not known"
template <>
struct Display<::lumo::alloc::io::buffered::WriterPanicked> {
    LUMO_API static Result fmt(const ::lumo::alloc::io::buffered::WriterPanicked& e, Formatter& f);
};
// WriterPanicked { buffer: 5/1024 }
template <>
struct Debug<::lumo::alloc::io::buffered::WriterPanicked> {
    LUMO_API static Result fmt(const ::lumo::alloc::io::buffered::WriterPanicked& e, Formatter& f);
};
// BufWriter { writer: <inner's Debug>, buffer: 5/1024 }
template <class W>
    requires HasDebug<W>
struct Debug<::lumo::alloc::io::buffered::BufWriter<W>> {
    static Result fmt(const ::lumo::alloc::io::buffered::BufWriter<W>& w, Formatter& f) {
        usize len = w.buffer().len(), cap = w.capacity();
        return f.debug_struct("BufWriter")
            .field("writer", w.get_ref())
            .field_with("buffer", [&](Formatter& g) { return write<"{}/{}">(g.sink(), len, cap); })
            .finish();
    }
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
