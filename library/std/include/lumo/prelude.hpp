// Everything a program usually needs, under `using namespace lumo::prelude;`.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/num/error.hpp>
#include <lumo/core/num/f16.hpp>
#include <lumo/core/num/float.hpp>
#include <lumo/core/num/int.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/panic.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/str.hpp>
#include <lumo/std/io/print.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/alloc/sync/arc.hpp>
#include <lumo/alloc/fmt/format.hpp>

namespace lumo::inline LUMO_ABI::prelude {

using lumo::Char;
using lumo::f16;
using lumo::f32;
using lumo::f64;
using lumo::i128;
using lumo::i16;
using lumo::i32;
using lumo::i64;
using lumo::i8;
using lumo::isize;
using lumo::u128;
using lumo::u16;
using lumo::u32;
using lumo::u64;
using lumo::u8;
using lumo::usize;

using core::option::None;
using core::option::Option;
using core::option::Some;
using core::result::Err;
using core::result::Ok;
using core::result::Result;
using core::slice::Slice;
using core::slice::SliceMut;
using core::str::Str;

using core::fmt::format_args;
using core::fmt::write;
using core::panicking::assert_eq;
using core::panicking::assert_ne;
using core::panicking::panic;
using std::io::eprint;
using std::io::eprintln;
using std::io::print;
using std::io::println;

using alloc::vec::Vec;
using alloc::string::String;
using alloc::boxed::Box;
using alloc::sync::Arc;
using alloc::fmt::format;

}  // namespace lumo::prelude

#pragma pop_macro("None")
