// Panic entry points: every broken precondition in the library and in compiled programs ends
// in one of these. They never return.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::core::str {
class Str;
}

namespace lumo::inline LUMO_ABI::core::panic {

// What the panic handler receives.
struct PanicInfo {
    const fmt::Arguments* message;
    const Location* location;
    bool unwind_allowed;
    bool backtrace_suppressed;
};

}  // namespace lumo::core::panic

namespace lumo::inline LUMO_ABI::core::fmt {
// "panicked at {location}:\n{message}".
template <>
struct Display<panic::PanicInfo> {
    LUMO_API static Result fmt(const panic::PanicInfo& info, Formatter& f);
};
}  // namespace lumo::core::fmt

namespace lumo::inline LUMO_ABI::core::panicking {

using panic::Location;

// Formatting function of a value that a message carries by address (Debug of an assertion
// operand, say).
using DebugFn = fmt::FmtFn;

// panic(): panics with a static message at the given location.
[[noreturn]] LUMO_API void panic(str::Str msg, const Location& loc);
// panic_fmt(): panics with a formatted message; unwinding allowed.
[[noreturn]] LUMO_API void panic_fmt(fmt::Arguments msg, const Location& loc);
// panic_nounwind_fmt(): a panic that aborts after the hook instead of unwinding.
[[noreturn]] LUMO_API void panic_nounwind_fmt(fmt::Arguments msg, bool backtrace_suppressed, const Location& loc);
[[noreturn]] LUMO_API void panic_nounwind(str::Str msg);
[[noreturn]] LUMO_API void panic_nounwind_nobacktrace(str::Str msg);
[[noreturn]] LUMO_API void panic_cannot_unwind();
[[noreturn]] LUMO_API void panic_in_cleanup();
[[noreturn]] LUMO_API void panic_bounds_check(usize index, usize len, const Location& loc);
[[noreturn]] LUMO_API void panic_misaligned_pointer_dereference(usize required, usize address, const Location& loc);
[[noreturn]] LUMO_API void panic_null_pointer_dereference(const Location& loc);
[[noreturn]] LUMO_API void panic_null_reference_constructed(const Location& loc);
[[noreturn]] LUMO_API void panic_invalid_enum_construction(u128 value, const Location& loc);
// const_panic_fmt(): the message must be a plain static string.
[[noreturn]] LUMO_API void const_panic_fmt(fmt::Arguments msg);

// Which comparison an assertion made.
enum class AssertKind : u8 { Eq = 0, Ne = 1, Match = 2 };

// assert_failed_inner(): "assertion `left {op} right` failed[: {args}]\n  left: {left:?}\n right: {right:?}".
// `args` may be null.
[[noreturn]] LUMO_API void assert_failed_inner(AssertKind kind, const void* left, DebugFn left_fmt, const void* right,
                                      DebugFn right_fmt, const fmt::Arguments* args, const Location& loc);

// The fixed messages of compiler-inserted checks.
namespace panic_const {
// LUMO_PANIC_CONST_LIST(X): X(name, message) for every constant panic, so the declarations
// and the definitions come from one table.
#define LUMO_PANIC_CONST_LIST(X) \
    X(add_overflow, "attempt to add with overflow") \
    X(sub_overflow, "attempt to subtract with overflow") \
    X(mul_overflow, "attempt to multiply with overflow") \
    X(div_overflow, "attempt to divide with overflow") \
    X(rem_overflow, "attempt to calculate the remainder with overflow") \
    X(neg_overflow, "attempt to negate with overflow") \
    X(shr_overflow, "attempt to shift right with overflow") \
    X(shl_overflow, "attempt to shift left with overflow") \
    X(div_by_zero, "attempt to divide by zero") \
    X(rem_by_zero, "attempt to calculate the remainder with a divisor of zero") \
    X(coroutine_resumed, "coroutine resumed after completion") \
    X(async_fn_resumed, "`async fn` resumed after completion") \
    X(async_gen_fn_resumed, "`async gen fn` resumed after completion") \
    X(gen_fn_none, "`gen fn` should just keep returning `None` after completion") \
    X(coroutine_resumed_panic, "coroutine resumed after panicking") \
    X(async_fn_resumed_panic, "`async fn` resumed after panicking") \
    X(async_gen_fn_resumed_panic, "`async gen fn` resumed after panicking") \
    X(gen_fn_none_panic, "`gen fn` should just keep returning `None` after panicking") \
    X(coroutine_resumed_drop, "coroutine resumed after async drop") \
    X(async_fn_resumed_drop, "`async fn` resumed after async drop") \
    X(async_gen_fn_resumed_drop, "`async gen fn` resumed after async drop") \
    X(gen_fn_none_drop, "`gen fn` resumed after async drop")
#define LUMO_PANIC_CONST_DECLARE(name, msg) [[noreturn]] LUMO_API void panic_const_##name(const Location& loc);
LUMO_PANIC_CONST_LIST(LUMO_PANIC_CONST_DECLARE)
#undef LUMO_PANIC_CONST_DECLARE
}  // namespace panic_const

}  // namespace lumo::core::panicking

namespace lumo::inline LUMO_ABI::core::option {
// unwrap_failed(): "called `Option::unwrap()` on a `None` value".
[[noreturn]] LUMO_API void unwrap_failed(const panic::Location& loc);
// expect_failed(): panics with the text itself.
[[noreturn]] LUMO_API void expect_failed(str::Str msg, const panic::Location& loc);
}  // namespace lumo::core::option

namespace lumo::inline LUMO_ABI::core::result {
// unwrap_failed(): "{}: {:?}" of the text and the error.
[[noreturn]] LUMO_API void unwrap_failed(str::Str msg, const void* error, panicking::DebugFn error_fmt,
                                const panic::Location& loc);
}  // namespace lumo::core::result

namespace lumo::inline LUMO_ABI::core::cell {
[[noreturn]] LUMO_API void panic_already_borrowed(const panic::Location& loc);
[[noreturn]] LUMO_API void panic_already_mutably_borrowed(const panic::Location& loc);
namespace lazy {
[[noreturn]] LUMO_API void panic_poisoned(const panic::Location& loc);
}
}  // namespace lumo::core::cell

// The panic handler (defined with the operating-system layer): counts the panic, runs the hook
// and unwinds or aborts.
namespace __lumoc {
extern "C" [[noreturn]] LUMO_API void lumo_begin_unwind(const ::lumo::core::panic::PanicInfo* info);
}

