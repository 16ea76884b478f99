// VecWriter: the writer that appends to a growable byte array. Every write takes all its bytes;
// growth failure ends the process through the allocation-error handler (a capacity overflow
// panics).
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/io/io_slice.hpp>
#include <lumo/core/io/write.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>

namespace lumo::inline LUMO_ABI::alloc::io {

class LUMO_API VecWriter final : public core::io::Write {
public:
    explicit VecWriter(vec::Vec<u8>& bytes LUMO_LIFETIMEBOUND) : bytes_(&bytes) {}

    // write(): appends all of buf; returns its length.
    core::io::Result<usize> write(core::slice::Slice<u8> buf) override;
    // write_vectored(): reserves the total once, then appends every slice; returns the total.
    core::io::Result<usize> write_vectored(core::slice::Slice<core::io::IoSlice> bufs) override;
    bool is_write_vectored() const override;
    core::io::Result<void> flush() override;
    core::io::Result<void> write_all(core::slice::Slice<u8> buf) override;
    core::io::Result<void> write_all_vectored(core::slice::SliceMut<core::io::IoSlice> bufs) override;

    vec::Vec<u8>& get_mut() const { return *bytes_; }

private:
    vec::Vec<u8>* bytes_;
};

}  // namespace lumo::alloc::io
