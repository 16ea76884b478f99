// How backtraces are printed: decided once from LUMO_BACKTRACE, or set by the program.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::std::panic {

// TraceStyle: Short (trimmed to the program's frames), Full (every frame, with addresses), Off.
enum class TraceStyle : u8 { Short = 0, Full = 1, Off = 2 };

// get_backtrace_style(): the style in force. The first call that finds none decided reads
// LUMO_BACKTRACE: "0" is Off, exactly "full" is Full, any other value (the empty one too) is
// Short, and an absent variable is Off; the answer is cached for the process. Always a style on
// this platform.
[[nodiscard]] LUMO_API core::option::Option<TraceStyle> get_backtrace_style();

// set_backtrace_style(): makes `style` the answer of every later get_backtrace_style(),
// whatever was decided before.
LUMO_API void set_backtrace_style(TraceStyle style);

}  // namespace lumo::std::panic

namespace lumo::inline LUMO_ABI::core::fmt {
// "Short", "Full" or "Off".
template <>
struct Debug<::lumo::std::panic::TraceStyle> {
    LUMO_API static Result fmt(const ::lumo::std::panic::TraceStyle& s, Formatter& f);
};
}  // namespace lumo::core::fmt

