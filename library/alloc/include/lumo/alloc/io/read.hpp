// io::Read and io::BufRead: the reader capabilities, and the reading algorithms built on them.
// A byte source implements read() (a buffered one also fill_buf() and consume()); reading to the
// end, exact reads, reading text and reading up to a delimiter come with it, and a source may
// replace any of them with something better.
//
//   class Script final : public lumo::alloc::io::Read {
//   public:
//       lumo::core::io::Result<lumo::usize> read(lumo::core::slice::SliceMut<lumo::u8> buf) override;
//   };
//   Vec<u8> all;
//   LUMO_TRY(script.read_to_end(all));
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/string/string.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/io/borrowed_buf.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/io/io_slice.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>

namespace lumo::inline LUMO_ABI::alloc::io {

using core::io::BorrowedBuf;
using core::io::BorrowedCursor;
using core::io::Error;
using core::io::ErrorKind;
using core::io::IoSlice;
using core::io::IoSliceMut;
using core::io::Result;

class LUMO_API Read {
public:
    // read(): reads some bytes into buf with one operation (one system call for a descriptor)
    // and returns how many; 0 at the end of the input (or for an empty buf). An interruption
    // comes back as an error of kind Interrupted.
    virtual Result<usize> read(core::slice::SliceMut<u8> buf) = 0;
    // read_vectored(): reads into the slices in order; by default read() into the first
    // non-empty one (0 when there is none).
    virtual Result<usize> read_vectored(core::slice::Slice<IoSliceMut> bufs);
    // read_buf(): reads into the unfilled part of a borrowed buffer and advances it; by default
    // the part is zeroed (unless known initialised) and given to read(). A count larger than
    // the part panics.
    virtual Result<void> read_buf(BorrowedCursor cursor);
    // read_exact(): fills buf, repeating reads (and interrupted ones). The end of the input first
    // fails with "failed to fill whole buffer" (UnexpectedEof), what was read stays in buf.
    virtual Result<void> read_exact(core::slice::SliceMut<u8> buf);
    // read_buf_exact(): the same for the unfilled part of a borrowed buffer.
    virtual Result<void> read_buf_exact(BorrowedCursor cursor);
    // read_to_end(): appends everything up to the end of the input and returns how many bytes
    // (default_read_to_end() without a size hint).
    virtual Result<usize> read_to_end(vec::Vec<u8>& buf);
    // read_to_string(): the same for text; input that is not UTF-8 leaves buf as it was and
    // fails with "stream did not contain valid UTF-8" (InvalidData).
    virtual Result<usize> read_to_string(string::String& buf);

protected:
    ~Read() = default;
};

class LUMO_API BufRead : public Read {
public:
    // fill_buf(): the buffered bytes, reading more first when there are none; empty at the end
    // of the input.
    virtual Result<core::slice::Slice<u8>> fill_buf() = 0;
    // consume(): the first n of those bytes are used up.
    virtual void consume(usize n) = 0;
    // read_until(): appends bytes up to and including `delim` (or to the end of the input) and
    // returns how many; interrupted fills are repeated. On another error the bytes already
    // appended stay.
    virtual Result<usize> read_until(u8 delim, vec::Vec<u8>& buf);
    // read_line(): read_until() of a newline into text; a line that is not UTF-8 leaves buf as
    // it was and fails with "stream did not contain valid UTF-8".
    virtual Result<usize> read_line(string::String& buf);

protected:
    ~BufRead() = default;
};

// The algorithms the defaults above use, for sources that replace one operation and keep the
// general form of another.
//
// default_read_to_end(): appends to buf up to the end of the input, growing it as needed: reads
// of at most 8192 bytes at first, or with a size hint (the expected remaining length) of hint +
// 1024 rounded up to 8192 for every read; without a hint the limit goes after the first read.
// A 32-byte probe read on the stack tells whether a full buf needs to grow at all. Growth
// failure returns the Kind error OutOfMemory. Bytes read before an error stay in buf.
LUMO_API Result<usize> default_read_to_end(Read& r, vec::Vec<u8>& buf, core::option::Option<usize> size_hint);
// default_read_to_string(): default_read_to_end() into the text's bytes, then UTF-8 validation
// of what was appended.
LUMO_API Result<usize> default_read_to_string(Read& r, string::String& buf, core::option::Option<usize> size_hint);
LUMO_API Result<usize> default_read_vectored(Read& r, core::slice::Slice<IoSliceMut> bufs);
LUMO_API Result<void> default_read_buf(Read& r, BorrowedCursor cursor);
LUMO_API Result<void> default_read_exact(Read& r, core::slice::SliceMut<u8> buf);
LUMO_API Result<void> default_read_buf_exact(Read& r, BorrowedCursor cursor);
LUMO_API Result<usize> default_read_until(BufRead& r, u8 delim, vec::Vec<u8>& buf);
LUMO_API Result<usize> default_read_line(BufRead& r, string::String& buf);

}  // namespace lumo::alloc::io

#pragma pop_macro("None")
