// Private to the library. A whole file mapped read-only: sections of an object are slices of
// the mapping, so nothing but compressed sections is ever copied.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/std/path/path.hpp>

#include <std/src/sys/backtrace/dwarf/reader.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

// Mmap: a private read-only mapping of a whole file; destroying it unmaps the range.
class LUMO_OWNER Mmap {
public:
    // map(): the file at `path`, opened read-only and sized from its metadata; nothing when it
    // cannot be opened, its metadata cannot be read, it is empty or mmap fails.
    static core::option::Option<Mmap> map(path::Path path);

    Mmap(Mmap&& o) noexcept : ptr_(o.ptr_), len_(o.len_) {
        o.ptr_ = nullptr;
        o.len_ = 0;
    }
    Mmap& operator=(Mmap&& o) noexcept;
    Mmap(const Mmap&) = delete;
    Mmap& operator=(const Mmap&) = delete;
    ~Mmap();

    // bytes(): the mapped bytes; they stay where they are when the Mmap moves.
    dwarf::Bytes bytes() const LUMO_LIFETIMEBOUND { return dwarf::Bytes(static_cast<const u8*>(ptr_), len_); }

private:
    Mmap(void* ptr, usize len) : ptr_(ptr), len_(len) {}
    void* ptr_;
    usize len_;
};

}  // namespace lumo::std::sys::backtrace
