// Private to the library. Inflating compressed debug sections through the system's zlib, which
// is loaded with dlopen on first use so that it stays out of every program's start-up.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>

#include <std/src/sys/backtrace/dwarf/reader.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

// decompress_zlib(): inflates the zlib stream `input` into `output` in one call; true only when
// the stream ended, all of `input` was consumed and `output` was filled exactly. False when
// libz.so.1 cannot be loaded.
bool decompress_zlib(dwarf::Bytes input, core::slice::SliceMut<u8> output);

}  // namespace lumo::std::sys::backtrace
