// The default algorithms of the writer capability, and the adapter that lets the formatting
// engine write into a writer.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/io/write.hpp>
#include <lumo/core/panicking.hpp>

namespace lumo::inline LUMO_ABI::core::io {

using result::Err;
using result::Ok;

namespace {

// The text sink over a writer: each text goes through write_all(). The first write error is
// kept (a later one replaces it, releasing it) and turns into fmt::Error for the engine.
class Adapter final : public fmt::Write {
public:
    explicit Adapter(io::Write& inner) : inner_(&inner) {}

    fmt::Result write_str(Str s) override { return put(s.as_bytes()); }
    fmt::Result write_char(Char c) override {
        char buf[4];
        usize n = fmt::encode_utf8(c, buf, LUMO_HERE);
        return put(slice::Slice<u8>(reinterpret_cast<const u8*>(buf), n));
    }

    option::Option<Error> take_error() { return error_.take(); }

private:
    fmt::Result put(slice::Slice<u8> bytes) {
        Result<void> r = inner_->write_all(bytes);
        if (r.is_ok()) return Ok();
        error_ = static_cast<Result<void>&&>(r).err();
        return Err(fmt::Error{});
    }

    io::Write* inner_;
    option::Option<Error> error_;
};

}  // namespace

Result<usize> Write::write_vectored(slice::Slice<IoSlice> bufs) { return default_write_vectored(*this, bufs); }
bool Write::is_write_vectored() const { return false; }
Result<void> Write::flush() { return Ok(); }
Result<void> Write::write_all(slice::Slice<u8> buf) { return default_write_all(*this, buf); }
Result<void> Write::write_all_vectored(slice::SliceMut<IoSlice> bufs) { return default_write_all_vectored(*this, bufs); }
Result<void> Write::write_fmt(fmt::Arguments args) { return default_write_fmt(*this, args); }

Result<usize> default_write_vectored(Write& w, slice::Slice<IoSlice> bufs) {
    for (const IoSlice& b : bufs)
        if (!b.is_empty()) return w.write(b.as_slice());
    return Ok(usize{0});
}

Result<void> default_write_all(Write& w, slice::Slice<u8> buf) {
    while (!buf.is_empty()) {
        Result<usize> r = w.write(buf);
        if (r.is_err()) {
            if (r.error_unchecked().is_interrupted()) continue;
            return Err(static_cast<Result<usize>&&>(r).error_unchecked());
        }
        usize n = r.value_unchecked();
        if (n == 0) return Err(Error(const_error::FAILED_TO_WRITE_WHOLE_BUFFER));
        // A writer that claims more than it was given panics here (the slice bounds check).
        buf = buf.slice_from(n, LUMO_HERE);
    }
    return Ok();
}

Result<void> default_write_all_vectored(Write& w, slice::SliceMut<IoSlice> bufs) {
    // Leading empty slices go first, so that an all-empty vector makes no call.
    IoSlice::advance_slices(bufs, 0, LUMO_HERE);
    while (!bufs.is_empty()) {
        Result<usize> r = w.write_vectored(bufs);
        if (r.is_err()) {
            if (r.error_unchecked().is_interrupted()) continue;
            return Err(static_cast<Result<usize>&&>(r).error_unchecked());
        }
        usize n = r.value_unchecked();
        if (n == 0) return Err(Error(const_error::FAILED_TO_WRITE_WHOLE_BUFFER));
        IoSlice::advance_slices(bufs, n, LUMO_HERE);
    }
    return Ok();
}

Result<void> default_write_fmt(Write& w, fmt::Arguments args) {
    Adapter out(w);
    if (fmt::write(out, args).is_ok()) return Ok();
    option::Option<Error> e = out.take_error();
    if (e.is_some()) return Err(static_cast<option::Option<Error>&&>(e).unwrap_unchecked());
    panicking::panic("a formatting trait implementation returned an error when the underlying stream did not",
                     LUMO_HERE);
}

}  // namespace lumo::core::io
