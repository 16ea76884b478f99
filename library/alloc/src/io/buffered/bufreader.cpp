// BufReader's algorithms over any inner reader: filling, bypassing the buffer for large reads,
// and handing what is buffered to the whole-input reads.
#include <lumo/alloc/io/buffered/bufreader.hpp>
#include <lumo/core/str/validation.hpp>

#include <emmintrin.h>

namespace lumo::inline LUMO_ABI::alloc::io::buffered::bufreader {

using core::result::Err;
using core::result::Ok;
using core::slice::Slice;
using core::slice::SliceMut;

namespace {
// No read asks for more than a signed size can count.
constexpr usize MAX_READ = static_cast<usize>(0x7FFFFFFFFFFFFFFFull);

// scan(): the index of the first `delim` in p[0..n), or n; `non_ascii` is set when a byte of
// 0x80 or more comes before it (or is it). Sixteen bytes a step: lines are found and their text
// is known to need no UTF-8 check in the same pass.
[[gnu::always_inline]] inline usize scan(const u8* p, usize n, u8 delim, bool& non_ascii) {
    usize i = 0;
    const __m128i d = _mm_set1_epi8(static_cast<char>(delim));
    unsigned high_seen = 0;
    // Thirty-two bytes a step, one branch for both halves.
    for (; i + 32 <= n; i += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(a, d), _mm_cmpeq_epi8(b, d));
        if (_mm_movemask_epi8(hit) != 0) break;
        high_seen |= static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(a, b)));
    }
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const unsigned eq = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, d)));
        const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (eq != 0) {
            const unsigned at = static_cast<unsigned>(__builtin_ctz(eq));
            high_seen |= high & ((2u << at) - 1);
            if (high_seen != 0) non_ascii = true;
            return i + at;
        }
        high_seen |= high;
    }
    if (high_seen != 0) non_ascii = true;
    for (; i < n; ++i) {
        if (p[i] >= 0x80) non_ascii = true;
        if (p[i] == delim) return i;
    }
    return n;
}

// fill(): fill_buf(), repeated while interrupted.
Result<Slice<u8>> fill(Buffer& b, Read& inner) {
    for (;;) {
        Result<Slice<u8>> r = b.fill_buf(inner);
        if (r.is_ok() || !r.error_unchecked().is_interrupted()) return r;
    }
}

// until(): appends up to and including `delim` (or to the end of the input); the count, or the
// error of a fill with what came before it appended.
[[gnu::always_inline]] inline Result<usize> until(Buffer& b, Read& inner, u8 delim, vec::Vec<u8>& v, bool& non_ascii) {
    usize total = 0;
    for (;;) {
        Slice<u8> avail = b.buffer();
        if (avail.len() == 0) {
            Result<Slice<u8>> r = fill(b, inner);
            if (r.is_err()) return Err(static_cast<Result<Slice<u8>>&&>(r).error_unchecked());
            avail = r.value_unchecked();
        }
        usize at = scan(avail.data(), avail.len(), delim, non_ascii);
        bool found = at != avail.len();
        usize used = found ? at + 1 : avail.len();
        v.extend_from_slice(Slice<u8>(avail.data(), used), LUMO_HERE);
        b.consume(used);
        total += used;
        if (found || used == 0) return Ok(total);
    }
}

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

Result<usize> read_until(Buffer& b, Read& inner, u8 delim, vec::Vec<u8>& v) {
    bool non_ascii = false;
    return until(b, inner, delim, v, non_ascii);
}

Result<usize> read_line(Buffer& b, Read& inner, string::String& s) {
    vec::Vec<u8>& bytes = s.as_mut_vec();
    const usize old = bytes.len();
    bool non_ascii = false;
    Result<usize> r = until(b, inner, '\n', bytes, non_ascii);
    // ASCII needs no check; anything else is validated as the general algorithm does.
    if (!non_ascii || core::str::from_utf8(Slice<u8>(bytes.data() + old, bytes.len() - old)).is_ok()) return r;
    bytes.truncate(old);
    if (r.is_err()) return r;
    return Err(Error(core::io::const_error::INVALID_UTF8));
}

}  // namespace lumo::alloc::io::buffered::bufreader
