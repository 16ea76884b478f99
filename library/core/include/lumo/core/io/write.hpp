// io::Write: the writer capability. A byte sink implements write(); the rest are algorithms on
// top of it that a sink may replace with something better (one call for a whole vector, say).
//
//   class Log final : public lumo::core::io::Write {
//   public:
//       lumo::core::io::Result<lumo::usize> write(lumo::core::slice::Slice<lumo::u8> bytes) override;
//   };
//   LUMO_TRY(lumo::core::io::write<"{} of {}\n">(log, done, total));
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/arguments.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/fmt/rt.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/io/io_slice.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>

namespace lumo::inline LUMO_ABI::core::io {

class LUMO_API Write {
public:
    // write(): writes some of the bytes with one operation (one system call for a descriptor)
    // and returns how many; 0 means the sink takes no more. An interruption comes back as an
    // error of kind Interrupted.
    virtual Result<usize> write(slice::Slice<u8> buf) = 0;
    // write_vectored(): writes from the slices in order; by default write() of the first
    // non-empty slice (0 when there is none).
    virtual Result<usize> write_vectored(slice::Slice<IoSlice> bufs);
    // is_write_vectored(): write_vectored() does better than the default (false by default).
    virtual bool is_write_vectored() const;
    // flush(): pushes out whatever the sink holds back; by default nothing.
    virtual Result<void> flush();
    // write_all(): write() until every byte is written, repeating interrupted writes. A write of
    // 0 fails with "failed to write whole buffer" (WriteZero); another error is returned as it
    // is, with the bytes before it written.
    virtual Result<void> write_all(slice::Slice<u8> buf);
    // write_all_vectored(): write_vectored() until every slice is written, advancing the slices
    // in place (their contents afterwards are unspecified). Fails as write_all() does; a sink
    // that reports more than it was given panics ("advancing io slices beyond their length").
    virtual Result<void> write_all_vectored(slice::SliceMut<IoSlice> bufs);
    // write_fmt(): renders the arguments into write_all() calls and returns the first write
    // error. A formatting function that fails while the sink did not panics with "a formatting
    // trait implementation returned an error when the underlying stream did not".
    virtual Result<void> write_fmt(fmt::Arguments args);

protected:
    ~Write() = default;
};

// The default algorithms, for sinks that replace one of the operations above and still want the
// general form of another.
LUMO_API Result<usize> default_write_vectored(Write& w, slice::Slice<IoSlice> bufs);
LUMO_API Result<void> default_write_all(Write& w, slice::Slice<u8> buf);
LUMO_API Result<void> default_write_all_vectored(Write& w, slice::SliceMut<IoSlice> bufs);
LUMO_API Result<void> default_write_fmt(Write& w, fmt::Arguments args);

// write<"...">(w, args...): formats into a writer (write_fmt).
template <fmt::FixedString S, class... A>
Result<void> write(Write& w, const A&... args) {
    return w.write_fmt(fmt::format_args<S>(args...));
}

}  // namespace lumo::core::io
