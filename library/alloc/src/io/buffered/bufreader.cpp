// BufReader's algorithms over any inner reader: filling, bypassing the buffer for large reads,
// and handing what is buffered to the whole-input reads.
#include <lumo/alloc/io/buffered/bufreader.hpp>
#include <lumo/core/str/validation.hpp>

namespace lumo::inline LUMO_ABI::alloc::io::buffered::bufreader {

using core::result::Err;
using core::result::Ok;
using core::slice::Slice;
using core::slice::SliceMut;

namespace {
// No read asks for more than a signed size can count.
constexpr usize MAX_READ = static_cast<usize>(0x7FFFFFFFFFFFFFFFull);
}  // namespace

namespace buffer {

Result<Slice<u8>> Buffer::fill_buf(Read& inner) {
    if (pos_ < filled_) return Ok(buffer());
    usize n = cap_ < MAX_READ ? cap_ : MAX_READ;
    Result<usize> r = inner.read(SliceMut<u8>(storage_.data(), n));
    if (r.is_err()) {
        discard();
        return Err(static_cast<Result<usize>&&>(r).error_unchecked());
    }
    usize got = r.value_unchecked();
    // A reader that reports more than it was given room for panics here.
    (void)Slice<u8>(storage_.data(), n).slice_to(got, LUMO_HERE);
    pos_ = 0;
    filled_ = got;
    return Ok(buffer());
}

}  // namespace buffer

Result<usize> read(Buffer& b, Read& inner, SliceMut<u8> dst) {
    if (b.available() == 0 && dst.len() >= b.capacity()) {
        b.discard();
        return inner.read(dst);
    }
    Result<Slice<u8>> r = b.fill_buf(inner);
    if (r.is_err()) return Err(static_cast<Result<Slice<u8>>&&>(r).error_unchecked());
    usize avail = r.value_unchecked().len();
    usize k = dst.len() < avail ? dst.len() : avail;
    b.copy_out(dst.data(), k);
    return Ok(k);
}

Result<void> read_buf(Buffer& b, Read& inner, BorrowedCursor cursor) {
    if (b.available() == 0 && cursor.capacity() >= b.capacity()) {
        b.discard();
        return inner.read_buf(cursor);
    }
    Result<Slice<u8>> r = b.fill_buf(inner);
    if (r.is_err()) return Err(static_cast<Result<Slice<u8>>&&>(r).error_unchecked());
    usize avail = r.value_unchecked().len();
    usize k = cursor.capacity() < avail ? cursor.capacity() : avail;
    b.copy_out(cursor.as_mut_ptr(), k);
    cursor.advance_unchecked(k);
    return Ok();
}

Result<usize> read_vectored(Buffer& b, Read& inner, Slice<IoSliceMut> bufs) {
    usize total = 0;
    for (const IoSliceMut& s : bufs) total = __builtin_add_overflow(total, s.len(), &total) ? ~usize{0} : total;
    if (b.available() == 0 && total >= b.capacity()) {
        b.discard();
        return inner.read_vectored(bufs);
    }
    Result<Slice<u8>> r = b.fill_buf(inner);
    if (r.is_err()) return Err(static_cast<Result<Slice<u8>>&&>(r).error_unchecked());
    usize left = r.value_unchecked().len();
    usize copied = 0;
    for (const IoSliceMut& s : bufs) {
        if (left == 0) break;
        usize k = s.len() < left ? s.len() : left;
        b.copy_out(s.as_mut_slice().data(), k);
        copied += k;
        left -= k;
    }
    return Ok(copied);
}

Result<usize> read_to_end(Buffer& b, Read& inner, vec::Vec<u8>& v) {
    usize n = b.available();
    if (v.try_reserve(n).is_err()) return Err(Error(ErrorKind::OutOfMemory));
    v.extend_from_slice(b.buffer(), LUMO_HERE);
    b.discard();
    Result<usize> r = inner.read_to_end(v);
    if (r.is_err()) return r;
    return Ok(n + r.value_unchecked());
}

Result<usize> read_to_string(Buffer& b, Read& inner, string::String& s) {
    if (s.len() == 0) {
        vec::Vec<u8>& bytes = s.as_mut_vec();
        Result<usize> r = read_to_end(b, inner, bytes);
        if (core::str::from_utf8(bytes.as_slice()).is_ok()) return r;
        bytes.truncate(0);
        if (r.is_err()) return r;
        return Err(Error(core::io::const_error::INVALID_UTF8));
    }
    vec::Vec<u8> bytes;
    Result<usize> r = read_to_end(b, inner, bytes);
    if (r.is_err()) return r;
    if (core::str::from_utf8(bytes.as_slice()).is_err()) return Err(Error(core::io::const_error::INVALID_UTF8));
    s.as_mut_vec().extend_from_slice(bytes.as_slice(), LUMO_HERE);
    return Ok(bytes.len());
}

}  // namespace lumo::alloc::io::buffered::bufreader
