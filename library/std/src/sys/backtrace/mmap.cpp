/*
 * Maps a whole file read-only and unmaps it once: a moved-from Mmap holds a null pointer, which
 * the destructor and move assignment take as nothing to release.
 */
#include <std/src/sys/backtrace/mmap.hpp>

#include <lumo/std/fs/file.hpp>

#include <sys/mman.h>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

core::option::Option<Mmap> Mmap::map(path::Path path) {
    core::io::Result<std::fs::File> file = std::fs::File::open(path);
    if (!file.is_ok()) return core::option::None;
    core::io::Result<std::fs::Metadata> meta = file.value_unchecked().metadata();
    if (!meta.is_ok()) return core::option::None;
    u64 len = meta.value_unchecked().len();
    // mmap refuses a zero length, and the upper bound keeps the cast to usize from truncating on a
    // 32-bit target.
    if (len == 0 || len > static_cast<u64>(~usize{0} >> 1)) return core::option::None;
    void* p = ::mmap(nullptr, static_cast<usize>(len), PROT_READ, MAP_PRIVATE, file.value_unchecked().as_raw_fd(), 0);
    // The descriptor closes with `file`; the mapping stays.
    if (p == MAP_FAILED) return core::option::None;
    return Mmap(p, static_cast<usize>(len));
}

Mmap& Mmap::operator=(Mmap&& o) noexcept {
    // A self-move would otherwise unmap the range it is meant to keep.
    if (this != &o) {
        if (ptr_ != nullptr) ::munmap(ptr_, len_);
        ptr_ = o.ptr_;
        len_ = o.len_;
        o.ptr_ = nullptr;
        o.len_ = 0;
    }
    return *this;
}

Mmap::~Mmap() {
    if (ptr_ != nullptr) ::munmap(ptr_, len_);
}

}  // namespace lumo::std::sys::backtrace
