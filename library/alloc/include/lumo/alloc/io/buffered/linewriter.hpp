// LineWriter: a BufWriter that hands complete lines to its writer at once and keeps a partial
// line buffered until its newline comes (or the buffer fills). Standard output is one of these.
//
//   LineWriter<PipeWriter> out(writer);
//   LUMO_TRY(out.write_all(text));   // everything up to the last newline is written now
//
// Every write goes through a LineWriterShim, a short-lived view over the BufWriter's buffer and
// writer that holds the line rules (out of line); flush goes to the BufWriter.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/io/buffered/bufwriter.hpp>

namespace lumo::inline LUMO_ABI::alloc::io::buffered {

namespace linewritershim {

// Vector writes look at no more than this many slices.
inline constexpr usize MAX_IOV = 1024;

class LineWriterShim {
public:
    LineWriterShim(bufwriter::Core& core LUMO_LIFETIMEBOUND, core::io::Write& inner LUMO_LIFETIMEBOUND)
        : core_(&core), inner_(&inner) {}
    // write(): everything up to the last newline in one call into the writer (after what is
    // buffered), then as much of the rest as fits the buffer; the count covers both.
    LUMO_API Result<usize> write(core::slice::Slice<u8> buf);
    // write_all(): the lines and what was buffered in as few writes as possible, the tail
    // buffered.
    LUMO_API Result<void> write_all(core::slice::Slice<u8> buf);
    // write_vectored(): write() over the first 1024 slices, by whole slices.
    LUMO_API Result<usize> write_vectored(core::slice::Slice<IoSlice> bufs);
    // flush_if_completed_line(): flushes a buffer that ends in a newline.
    LUMO_API Result<void> flush_if_completed_line();

private:
    bufwriter::Core* core_;
    core::io::Write* inner_;
};

}  // namespace linewritershim

namespace linewriter {

// The capacity of a LineWriter made without one.
inline constexpr usize DEFAULT_LINE_BUF_SIZE = 1024;

template <class W>
    requires ::std::derived_from<W, core::io::Write>
class LineWriter final : public core::io::Write {
public:
    explicit LineWriter(W inner, raw_vec::CallSite loc = raw_vec::CallSite())
        : inner_(DEFAULT_LINE_BUF_SIZE, static_cast<W&&>(inner), loc) {}
    LineWriter(usize capacity, W inner, raw_vec::CallSite loc = raw_vec::CallSite())
        : inner_(capacity, static_cast<W&&>(inner), loc) {}
    static LineWriter new_(W inner, raw_vec::CallSite loc = raw_vec::CallSite()) { return LineWriter(static_cast<W&&>(inner), loc); }
    static LineWriter with_capacity(usize capacity, W inner, raw_vec::CallSite loc = raw_vec::CallSite()) {
        return LineWriter(capacity, static_cast<W&&>(inner), loc);
    }
    LineWriter(LineWriter&&) noexcept = default;

    Result<usize> write(core::slice::Slice<u8> buf) override { return shim().write(buf); }
    Result<void> write_all(core::slice::Slice<u8> buf) override { return shim().write_all(buf); }
    Result<usize> write_vectored(core::slice::Slice<IoSlice> bufs) override { return shim().write_vectored(bufs); }
    bool is_write_vectored() const override { return inner_.is_write_vectored(); }
    Result<void> flush() override { return inner_.flush(); }

    core::slice::Slice<u8> buffer() const LUMO_LIFETIMEBOUND { return inner_.buffer(); }
    usize capacity() const { return inner_.capacity(); }
    const W& get_ref() const LUMO_LIFETIMEBOUND { return inner_.get_ref(); }
    W& get_mut() LUMO_LIFETIMEBOUND { return inner_.get_mut(); }
    bufwriter::BufWriter<W>& buf_writer() LUMO_LIFETIMEBOUND { return inner_; }

private:
    linewritershim::LineWriterShim shim() { return linewritershim::LineWriterShim(inner_.core(), inner_.get_mut()); }
    bufwriter::BufWriter<W> inner_;
};

}  // namespace linewriter

using linewriter::LineWriter;
using linewritershim::LineWriterShim;

}  // namespace lumo::alloc::io::buffered

namespace lumo::inline LUMO_ABI::core::fmt {
// LineWriter { writer: <inner's Debug>, buffer: 5/1024 }
template <class W>
    requires HasDebug<W>
struct Debug<::lumo::alloc::io::buffered::LineWriter<W>> {
    static Result fmt(const ::lumo::alloc::io::buffered::LineWriter<W>& w, Formatter& f) {
        usize len = w.buffer().len(), cap = w.capacity();
        return f.debug_struct("LineWriter")
            .field("writer", w.get_ref())
            .field_with("buffer", [&](Formatter& g) { return write<"{}/{}">(g.sink(), len, cap); })
            .finish();
    }
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
