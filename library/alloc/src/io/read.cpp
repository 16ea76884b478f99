// The reading algorithms: to the end with growing reads, exact reads, text, and up to a delimiter.
#include <lumo/alloc/io/read.hpp>
#include <lumo/core/slice/memchr.hpp>
#include <lumo/core/str/validation.hpp>

namespace lumo::inline LUMO_ABI::alloc::io {

using core::result::Err;
using core::result::Ok;
using core::slice::Slice;
using core::slice::SliceMut;

namespace {

// The first read without a size hint, and every read of one without spare-capacity slack.
constexpr usize DEFAULT_BUF_SIZE = 8192;
// Spare capacity below this is too little to read into: probe, or grow.
constexpr usize PROBE_SIZE = 32;
// No read asks for more than a signed size can count.
constexpr usize MAX_READ = static_cast<usize>(0x7FFFFFFFFFFFFFFFull);

// One read into a 32-byte buffer on the stack, repeated while interrupted; the bytes are
// appended to buf (growing it as a push would). Returns the count.
Result<usize> small_probe_read(Read& r, vec::Vec<u8>& buf) {
    u8 probe[PROBE_SIZE];
    for (;;) {
        Result<usize> res = r.read(SliceMut<u8>(probe, PROBE_SIZE));
        if (res.is_err()) {
            if (res.error_unchecked().is_interrupted()) continue;
            return res;
        }
        usize n = res.value_unchecked();
        // A reader that reports more than it was given panics here.
        buf.extend_from_slice(Slice<u8>(probe, PROBE_SIZE).slice_to(n, LUMO_HERE), LUMO_HERE);
        return Ok(n);
    }
}

// The read limit with a size hint: hint + 1024 rounded up to a multiple of 8192; 8192 when that
// does not fit a usize.
usize hinted_limit(usize hint) {
    usize with_slack;
    if (__builtin_add_overflow(hint, usize{1024}, &with_slack)) return DEFAULT_BUF_SIZE;
    usize rem = with_slack % DEFAULT_BUF_SIZE;
    if (rem == 0) return with_slack;
    usize rounded;
    if (__builtin_add_overflow(with_slack, DEFAULT_BUF_SIZE - rem, &rounded)) return DEFAULT_BUF_SIZE;
    return rounded;
}

// What read_to_string and read_line share: runs `read` into the text's bytes and keeps what it
// appended only when that is UTF-8.
template <class F>
Result<usize> append_to_string(string::String& buf, F&& read) {
    vec::Vec<u8>& bytes = buf.as_mut_vec();
    usize old_len = bytes.len();
    Result<usize> ret = read(bytes);
    Slice<u8> added(bytes.data() + old_len, bytes.len() - old_len);
    if (core::str::from_utf8(added).is_ok()) return ret;
    bytes.truncate(old_len);
    if (ret.is_err()) return ret;
    return Err(Error(core::io::const_error::INVALID_UTF8));
}

}  // namespace

Result<usize> Read::read_vectored(Slice<IoSliceMut> bufs) { return default_read_vectored(*this, bufs); }
Result<void> Read::read_buf(BorrowedCursor cursor) { return default_read_buf(*this, cursor); }
Result<void> Read::read_exact(SliceMut<u8> buf) { return default_read_exact(*this, buf); }
Result<void> Read::read_buf_exact(BorrowedCursor cursor) { return default_read_buf_exact(*this, cursor); }
Result<usize> Read::read_to_end(vec::Vec<u8>& buf) { return default_read_to_end(*this, buf, core::option::None); }
Result<usize> Read::read_to_string(string::String& buf) {
    return default_read_to_string(*this, buf, core::option::None);
}

Result<usize> BufRead::read_until(u8 delim, vec::Vec<u8>& buf) { return default_read_until(*this, delim, buf); }
Result<usize> BufRead::read_line(string::String& buf) { return default_read_line(*this, buf); }

Result<usize> default_read_to_end(Read& r, vec::Vec<u8>& buf, core::option::Option<usize> size_hint) {
    const usize start_len = buf.len();
    const usize start_cap = buf.capacity();
    const bool hinted = size_hint.is_some();
    usize max_read = hinted ? hinted_limit(size_hint.unwrap_unchecked()) : DEFAULT_BUF_SIZE;

    // An array that may already fit the whole input: find out before growing it.
    if ((!hinted || size_hint.unwrap_unchecked() == 0) && buf.capacity() - buf.len() < PROBE_SIZE) {
        usize n = LUMO_TRY(small_probe_read(r, buf));
        if (n == 0) return Ok(usize{0});
    }

    // Bytes after the length that are known initialised (for readers that need them zeroed),
    // and the capacity that holds for: growing starts over.
    usize init_len = 0;
    usize init_cap = buf.capacity();
    for (;;) {
        if (buf.capacity() == start_cap && buf.capacity() - buf.len() < PROBE_SIZE) {
            usize n = LUMO_TRY(small_probe_read(r, buf));
            if (n == 0) return Ok(buf.len() - start_len);
        }
        if (buf.capacity() - buf.len() < PROBE_SIZE) {
            // max(2 x capacity, length + 32), without ending the process when it fails.
            if (buf.try_reserve(PROBE_SIZE).is_err()) return Err(Error(ErrorKind::OutOfMemory));
        }
        if (buf.capacity() != init_cap) {
            init_len = 0;
            init_cap = buf.capacity();
        }

        usize spare = buf.capacity() - buf.len();
        usize area = spare < max_read ? spare : max_read;
        if (area > MAX_READ) area = MAX_READ;
        BorrowedBuf read_buf = BorrowedBuf::uninit(buf.as_mut_ptr() + buf.len(), area);
        if (init_len >= area) read_buf.set_init();

        Result<void> res = Ok();
        for (;;) {
            res = r.read_buf(read_buf.unfilled());
            if (res.is_ok() || !res.error_unchecked().is_interrupted()) break;
        }
        usize n = read_buf.len();
        usize init_extent = read_buf.is_init() ? (area > init_len ? area : init_len) : (n > init_len ? n : init_len);
        init_len = init_extent - n;
        // What was read stays, even when an error came with it.
        buf.set_len(buf.len() + n);
        if (res.is_err()) return Err(static_cast<Result<void>&&>(res).error_unchecked());
        if (n == 0) return Ok(buf.len() - start_len);
        if (!hinted) max_read = MAX_READ;
    }
}

Result<usize> default_read_to_string(Read& r, string::String& buf, core::option::Option<usize> size_hint) {
    return append_to_string(buf, [&](vec::Vec<u8>& bytes) { return default_read_to_end(r, bytes, size_hint); });
}

Result<usize> default_read_vectored(Read& r, Slice<IoSliceMut> bufs) {
    for (const IoSliceMut& b : bufs)
        if (!b.is_empty()) return r.read(b.as_mut_slice());
    return Ok(usize{0});
}

Result<void> default_read_buf(Read& r, BorrowedCursor cursor) {
    usize n = LUMO_TRY(r.read(cursor.ensure_init().init_mut()));
    cursor.advance(n, LUMO_HERE);
    return Ok();
}

Result<void> default_read_exact(Read& r, SliceMut<u8> buf) {
    while (!buf.is_empty()) {
        Result<usize> res = r.read(buf);
        if (res.is_err()) {
            if (res.error_unchecked().is_interrupted()) continue;
            return Err(static_cast<Result<usize>&&>(res).error_unchecked());
        }
        usize n = res.value_unchecked();
        if (n == 0) return Err(Error(core::io::const_error::FAILED_TO_FILL_WHOLE_BUFFER));
        buf = buf.slice(n, buf.len(), LUMO_HERE);
    }
    return Ok();
}

Result<void> default_read_buf_exact(Read& r, BorrowedCursor cursor) {
    while (cursor.capacity() > 0) {
        usize before = cursor.written();
        Result<void> res = r.read_buf(cursor.reborrow());
        if (res.is_err()) {
            if (res.error_unchecked().is_interrupted()) continue;
            return res;
        }
        if (cursor.written() == before) return Err(Error(core::io::const_error::FAILED_TO_FILL_WHOLE_BUFFER));
    }
    return Ok();
}

Result<usize> default_read_until(BufRead& r, u8 delim, vec::Vec<u8>& buf) {
    usize total = 0;
    for (;;) {
        Slice<u8> available;
        for (;;) {
            Result<Slice<u8>> res = r.fill_buf();
            if (res.is_ok()) {
                available = res.value_unchecked();
                break;
            }
            if (res.error_unchecked().is_interrupted()) continue;
            return Err(static_cast<Result<Slice<u8>>&&>(res).error_unchecked());
        }
        core::option::Option<usize> at = core::slice::memchr::memchr(delim, available);
        usize used = at.is_some() ? at.unwrap_unchecked() + 1 : available.len();
        buf.extend_from_slice(available.slice_to(used, LUMO_HERE), LUMO_HERE);
        r.consume(used);
        total += used;
        if (at.is_some() || used == 0) return Ok(total);
    }
}

Result<usize> default_read_line(BufRead& r, string::String& buf) {
    return append_to_string(buf, [&](vec::Vec<u8>& bytes) { return r.read_until(u8{'\n'}, bytes); });
}

}  // namespace lumo::alloc::io
