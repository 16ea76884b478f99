// The line rules of LineWriter: complete lines go to the writer at once, a partial line waits in
// the buffer.
#include <lumo/alloc/io/buffered/linewriter.hpp>
#include <lumo/core/slice/memchr.hpp>

namespace lumo::inline LUMO_ABI::alloc::io::buffered::linewritershim {

using core::result::Err;
using core::result::Ok;
using core::slice::Slice;
using core::slice::memchr::memchr;
using core::slice::memchr::memrchr;

Result<void> LineWriterShim::flush_if_completed_line() {
    Slice<u8> b = core_->buffer();
    if (b.len() != 0 && b.data()[b.len() - 1] == '\n') return core_->flush_buf(*inner_);
    return Ok();
}

Result<usize> LineWriterShim::write(Slice<u8> buf) {
    core::option::Option<usize> nl = memrchr('\n', buf);
    if (nl.is_none()) {
        LUMO_TRY(flush_if_completed_line());
        return core_->write(*inner_, buf);
    }
    const usize end = nl.unwrap_unchecked() + 1;  // the lines are buf[..end]
    LUMO_TRY(core_->flush_buf(*inner_));
    usize flushed = LUMO_TRY(core_->inner_write(*inner_, Slice<u8>(buf.data(), end)));
    if (flushed == 0) return Ok(usize{0});
    // A writer that reports more than it was given panics here.
    (void)buf.slice_to(flushed, LUMO_HERE);
    const usize cap = core_->capacity();
    Slice<u8> tail;
    if (flushed >= end) {
        tail = Slice<u8>(buf.data() + flushed, buf.len() - flushed);
        if (tail.len() >= cap) return Ok(flushed);
    } else if (end - flushed <= cap) {
        tail = Slice<u8>(buf.data() + flushed, end - flushed);
    } else {
        // More unwritten lines than fit: as many whole lines of the next N bytes as there are.
        Slice<u8> scan(buf.data() + flushed, cap);
        core::option::Option<usize> last = memrchr('\n', scan);
        tail = last.is_some() ? Slice<u8>(scan.data(), last.unwrap_unchecked() + 1) : scan;
    }
    usize spare = core_->spare_capacity();
    usize k = tail.len() < spare ? tail.len() : spare;
    core_->copy_in(Slice<u8>(tail.data(), k));
    return Ok(flushed + k);
}

Result<void> LineWriterShim::write_all(Slice<u8> buf) {
    core::option::Option<usize> nl = memrchr('\n', buf);
    if (nl.is_none()) {
        LUMO_TRY(flush_if_completed_line());
        return core_->write_all(*inner_, buf);
    }
    const usize end = nl.unwrap_unchecked() + 1;
    Slice<u8> lines(buf.data(), end);
    Slice<u8> tail(buf.data() + end, buf.len() - end);
    if (core_->len() == 0) {
        LUMO_TRY(core_->inner_write_all(*inner_, lines));
    } else {
        // One write carries what was buffered and the new lines, when they fit together.
        LUMO_TRY(core_->write_all(*inner_, lines));
        LUMO_TRY(core_->flush_buf(*inner_));
    }
    return core_->write_all(*inner_, tail);
}

Result<usize> LineWriterShim::write_vectored(Slice<IoSlice> all) {
    Slice<IoSlice> bufs(all.data(), all.len() < MAX_IOV ? all.len() : MAX_IOV);
    if (!inner_->is_write_vectored()) {
        // Without vector writes, the first non-empty slice alone, with the finer rules of write().
        for (const IoSlice& s : bufs)
            if (s.len() != 0) return write(s.as_slice());
        return Ok(usize{0});
    }
    usize last = bufs.len();
    for (usize i = bufs.len(); i-- > 0;) {
        if (memchr('\n', bufs.data()[i].as_slice()).is_some()) {
            last = i;
            break;
        }
    }
    if (last == bufs.len()) {
        LUMO_TRY(flush_if_completed_line());
        return core_->write_vectored(*inner_, bufs);
    }
    LUMO_TRY(core_->flush_buf(*inner_));
    Slice<IoSlice> lines(bufs.data(), last + 1);
    usize flushed = LUMO_TRY(core_->inner_write_vectored(*inner_, lines));
    if (flushed == 0) return Ok(usize{0});
    usize total = 0;
    for (const IoSlice& s : lines) {
        if (__builtin_add_overflow(total, s.len(), &total)) total = ~usize{0};
        // A partial write of the lines is not completed from the buffer.
        if (flushed < total) return Ok(flushed);
    }
    usize buffered = 0;
    for (usize i = last + 1; i < bufs.len(); ++i) {
        Slice<u8> s = bufs.data()[i].as_slice();
        if (s.len() == 0) continue;
        usize spare = core_->spare_capacity();
        usize k = s.len() < spare ? s.len() : spare;
        core_->copy_in(Slice<u8>(s.data(), k));
        buffered += k;
        if (k == 0) break;
    }
    return Ok(flushed + buffered);
}

}  // namespace lumo::alloc::io::buffered::linewritershim
