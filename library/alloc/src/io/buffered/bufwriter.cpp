// BufWriter's algorithms over any inner writer: the cold halves of write and write_all, vector
// writes, and flushing that never writes a byte twice.
#include <lumo/alloc/io/buffered/bufwriter.hpp>
#include <lumo/core/fmt/fmt.hpp>

namespace lumo::inline LUMO_ABI::alloc::io::buffered::bufwriter {

using core::result::Err;
using core::result::Ok;
using core::slice::Slice;

namespace {

// Clears the panicked flag when the call into the writer returns; a call that unwinds leaves it.
class PanicGuard {
public:
    // The class has no destructor on purpose of this scheme: returned() is the sole place that
    // lowers the flag, so it has to be called right after the writer comes back.
    explicit PanicGuard(bool& flag) : flag_(&flag) { *flag_ = true; }
    void returned() { *flag_ = false; }

private:
    bool* flag_;
};

}  // namespace

// panicked_ is true just while the writer runs. An error result counts as a return and clears it
// too, so afterwards the flag tells an unwound call apart from a failed one.
Result<usize> Core::inner_write(core::io::Write& inner, Slice<u8> buf) {
    PanicGuard g(panicked_);
    Result<usize> r = inner.write(buf);
    g.returned();
    return r;
}

Result<void> Core::inner_write_all(core::io::Write& inner, Slice<u8> buf) {
    PanicGuard g(panicked_);
    Result<void> r = inner.write_all(buf);
    g.returned();
    return r;
}

Result<usize> Core::inner_write_vectored(core::io::Write& inner, Slice<IoSlice> bufs) {
    PanicGuard g(panicked_);
    Result<usize> r = inner.write_vectored(bufs);
    g.returned();
    return r;
}

// Offers the writer everything not yet accepted until the buffer is used up. With 10 bytes
// buffered, a writer that takes 4 and then fails leaves the last 6 at the front of the buffer, so
// a later flush resumes at the fifth byte.
Result<void> Core::flush_buf(core::io::Write& inner) {
    // Whatever way this ends, the bytes that reached the writer leave the buffer.
    struct Drain {
        vec::Vec<u8>& buf;
        usize written = 0;
        // Runs on success, on error and on unwinding alike. The two ranges can overlap, hence
        // memmove: with 4 of 10 bytes written, bytes 4..10 move to 0..6.
        ~Drain() {
            if (written == 0) return;
            usize rest = buf.len() - written;
            if (rest != 0) ::std::memmove(buf.data(), buf.data() + written, rest);
            buf.set_len(rest);
        }
    } d{buf_};
    while (d.written < buf_.len()) {
        Result<usize> r = inner_write(inner, Slice<u8>(buf_.data() + d.written, buf_.len() - d.written));
        if (r.is_ok()) {
            usize n = r.value_unchecked();
            // A writer that accepts nothing would keep this loop spinning, so zero progress ends
            // it with an error.
            if (n == 0) return Err(Error(core::io::const_error::FAILED_TO_WRITE_BUFFERED_DATA));
            // A writer that reports more than it was given panics here.
            (void)Slice<u8>(buf_.data() + d.written, buf_.len() - d.written).slice_to(n, LUMO_HERE);
            // Added only after the range check, so written cannot pass buf_.len() and the
            // subtraction in Drain cannot wrap.
            d.written += n;
            continue;
        }
        if (r.error_unchecked().is_interrupted()) continue;
        return Err(static_cast<Result<usize>&&>(r).error_unchecked());
    }
    return Ok();
}

// The strict comparison sends an exact fit to write_cold. With capacity 8 and 3 bytes held, 5 new
// bytes go there, cause no flush, and are copied in to fill the buffer.
Result<usize> Core::write(core::io::Write& inner, Slice<u8> buf) {
    if (buf.len() < spare_capacity()) {
        copy_in(buf);
        return Ok(buf.len());
    }
    return write_cold(inner, buf);
}

Result<usize> Core::write_cold(core::io::Write& inner, Slice<u8> buf) {
    if (buf.len() > spare_capacity()) LUMO_TRY(flush_buf(inner));
    if (buf.len() < capacity()) {
        copy_in(buf);
        return Ok(buf.len());
    }
    // The buffer is empty here: either it was just flushed, or a buf of at least the full capacity
    // fitted the spare room, which means nothing was held. Bypassing the buffer therefore keeps
    // the bytes in order. The count may be less than buf.len().
    return inner_write(inner, buf);
}

Result<void> Core::write_all(core::io::Write& inner, Slice<u8> buf) {
    if (buf.len() < spare_capacity()) {
        copy_in(buf);
        return Ok();
    }
    return write_all_cold(inner, buf);
}

Result<void> Core::write_all_cold(core::io::Write& inner, Slice<u8> buf) {
    if (buf.len() > spare_capacity()) LUMO_TRY(flush_buf(inner));
    // As in write_cold, nothing is buffered when this branch is taken, so the direct write cannot
    // overtake older bytes.
    if (buf.len() >= capacity()) return inner_write_all(inner, buf);
    copy_in(buf);
    return Ok();
}

Result<usize> Core::write_vectored(core::io::Write& inner, Slice<IoSlice> bufs) {
    if (!inner.is_write_vectored()) {
        // One slice at a time, as a writer without vector writes takes them.
        for (const IoSlice& s : bufs)
            if (s.len() != 0) return write(inner, s.as_slice());
        // Only empty slices were given, so neither the buffer nor the writer is touched.
        return Ok(usize{0});
    }
    usize total = 0;
    for (const IoSlice& s : bufs) {
        if (__builtin_add_overflow(total, s.len(), &total)) total = ~usize{0};
        // Flushes at most once, since len() is 0 afterwards. With capacity 8, 3 bytes held and
        // slices of 2 and 4, the total of 2 fits the spare 5, the total of 6 does not, so the 3
        // bytes go out and all 6 are then buffered.
        if (len() != 0 && total > spare_capacity()) LUMO_TRY(flush_buf(inner));
        if (total >= capacity()) return inner_write_vectored(inner, bufs);
    }
    // The total is below the capacity and within the spare room, so each slice fits whole and the
    // count returned is exact.
    for (const IoSlice& s : bufs) copy_in(s.as_slice());
    return Ok(total);
}

Result<void> Core::flush(core::io::Write& inner) {
    // Held bytes must reach the writer before it is told to flush; if that fails, the writer's own
    // flush is not called.
    LUMO_TRY(flush_buf(inner));
    return inner.flush();
}

}  // namespace lumo::alloc::io::buffered::bufwriter

namespace lumo::inline LUMO_ABI::core::fmt {

Result Display<::lumo::alloc::io::buffered::WriterPanicked>::fmt(const ::lumo::alloc::io::buffered::WriterPanicked&,
                                                                  Formatter& f) {
    return f.write_str("BufWriter inner writer panicked, what data remains unwritten is not known");
}

Result Debug<::lumo::alloc::io::buffered::WriterPanicked>::fmt(const ::lumo::alloc::io::buffered::WriterPanicked& e,
                                                                Formatter& f) {
    // Shows how full the buffer is, such as 3/8, rather than its contents.
    usize len = e.buffer().len(), cap = e.buffer().capacity();
    return f.debug_struct("WriterPanicked")
        .field_with("buffer", [&](Formatter& g) { return write<"{}/{}">(g.sink(), len, cap); })
        .finish();
}

}  // namespace lumo::core::fmt
