// Bytes that are mostly UTF-8, taken apart into valid text and the invalid sequences between:
// what lossy conversion (one U+FFFD per invalid sequence) and the Debug of byte sequences walk.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/iter.hpp>
#include <lumo/core/str/str_type.hpp>

namespace lumo::inline LUMO_ABI::core::str::lossy {

// Utf8Chunk: the longest valid text from where the last chunk ended, then the invalid sequence
// that stopped it (1 to 3 bytes), or nothing at the end of the input.
class Utf8Chunk {
public:
    constexpr Utf8Chunk(Str valid, slice::Slice<u8> invalid) : valid_(valid), invalid_(invalid) {}
    Str valid() const { return valid_; }
    slice::Slice<u8> invalid() const { return invalid_; }

private:
    Str valid_;
    slice::Slice<u8> invalid_;
};

class Debug;

// Utf8Chunks: the chunks of a byte sequence. An invalid sequence is what UTF-8 validation
// reports (Utf8Error::error_len()); a sequence cut off by the end of the input is invalid as
// far as it goes. Never allocates.
class Utf8Chunks : public iter::detail::NextRange<Utf8Chunks, Utf8Chunk> {
public:
    explicit Utf8Chunks(slice::Slice<u8> bytes) : source_(bytes) {}

    // next(): the next chunk, or None when no bytes are left.
    LUMO_API option::Option<Utf8Chunk> next();
    // debug(): a value whose Debug shows the bytes as a quoted text (see Debug below).
    Debug debug() const;
    // The bytes not yet taken apart.
    slice::Slice<u8> remaining() const { return source_; }

private:
    slice::Slice<u8> source_;
};

// Debug: the bytes as a double-quoted text: each valid character escaped as the Debug of a
// text escapes it (double quotes escaped, single quotes not), each invalid byte as \x and two
// upper-case hexadecimal digits. Unescaped runs are written whole.
class Debug {
public:
    explicit Debug(slice::Slice<u8> bytes) : bytes_(bytes) {}
    slice::Slice<u8> bytes() const { return bytes_; }

private:
    slice::Slice<u8> bytes_;
};

inline Debug Utf8Chunks::debug() const { return Debug(source_); }

}  // namespace lumo::core::str::lossy

namespace lumo::inline LUMO_ABI::core::fmt {
template <>
struct Debug<str::lossy::Debug> {
    LUMO_API static Result fmt(const str::lossy::Debug& d, Formatter& f);
};
}  // namespace lumo::core::fmt
