// The cursor over a fixed byte slice as a writer.
#include <lumo/alloc/io/cursor.hpp>

namespace lumo::inline LUMO_ABI::alloc::io {

using core::result::Ok;

core::io::Result<usize> Cursor<core::slice::SliceMut<u8>>::write(core::slice::Slice<u8> buf) {
    u64 len = inner_.len();
    usize at = static_cast<usize>(pos_ < len ? pos_ : len);
    usize room = inner_.len() - at;
    usize n = buf.len() < room ? buf.len() : room;
    if (n != 0) __builtin_memcpy(inner_.data() + at, buf.data(), n);
    pos_ += n;
    return Ok(n);
}

core::io::Result<void> Cursor<core::slice::SliceMut<u8>>::flush() { return Ok(); }

}  // namespace lumo::alloc::io
