// The panic entry points and their fixed messages, and the panic path of program-facing
// panics and assertions.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panic/panic.hpp>
#include <lumo/core/panicking.hpp>

namespace lumo::inline LUMO_ABI::core::panicking {

using fmt::Arguments;
using fmt::format_args;

void panic(Str msg, const Location& loc) { panic_fmt(Arguments::new_const(msg), loc); }

void panic_fmt(Arguments msg, const Location& loc) {
    // The info holds only addresses: msg is this frame's own parameter and loc belongs to the
    // caller, so both must stay alive while the unwinding starts. The third field is true here and
    // false in panic_nounwind_fmt, and the fourth carries that function's backtrace_suppressed.
    panic::PanicInfo info{&msg, &loc, true, false};
    __lumoc::lumo_begin_unwind(&info);
}

void panic_nounwind_fmt(Arguments msg, bool backtrace_suppressed, const Location& loc) {
    panic::PanicInfo info{&msg, &loc, false, backtrace_suppressed};
    __lumoc::lumo_begin_unwind(&info);
}

void panic_nounwind(Str msg) {
    // Static, because PanicInfo keeps the address of the location and not a copy. With no loc
    // parameter, the report names this fixed place and not the caller's.
    static constexpr Location LOC = Location::fixed("library/core/src/panicking", 225, 5);
    panic_nounwind_fmt(Arguments::new_const(msg), false, LOC);
}

void panic_nounwind_nobacktrace(Str msg) {
    static constexpr Location LOC = Location::fixed("library/core/src/panicking", 233, 5);
    panic_nounwind_fmt(Arguments::new_const(msg), true, LOC);
}

void panic_cannot_unwind() { panic_nounwind("panic in a function that cannot unwind"); }

void panic_in_cleanup() { panic_nounwind_nobacktrace("panic in a destructor during cleanup"); }

void panic_bounds_check(usize index, usize len, const Location& loc) {
    // The arguments are swapped against the parameters to follow the wording: index 5 with len 3
    // reads "the len is 3 but the index is 5".
    panic_fmt(format_args<"index out of bounds: the len is {} but the index is {}">(len, index), loc);
}

void panic_misaligned_pointer_dereference(usize required, usize address, const Location& loc) {
    panic_nounwind_fmt(
        format_args<"misaligned pointer dereference: address must be a multiple of {:#x} but is {:#x}">(required,
                                                                                                        address),
        false, loc);
}

void panic_null_pointer_dereference(const Location& loc) {
    panic_nounwind_fmt(Arguments::new_const("null pointer dereference occurred"), false, loc);
}

void panic_null_reference_constructed(const Location& loc) {
    panic_nounwind_fmt(Arguments::new_const("null reference produced"), false, loc);
}

void panic_invalid_enum_construction(u128 value, const Location& loc) {
    panic_nounwind_fmt(format_args<"trying to construct an enum from an invalid value {:#x}">(value), false, loc);
}

void const_panic_fmt(Arguments msg) {
    static constexpr Location LOC = Location::fixed("library/core/src/panicking", 375, 9);
    option::Option<Str> text = msg.as_str();
    // A message that is plain text is passed on as the argument of a "{}" template, and one with
    // arguments goes on unchanged. The second call is for that other case only, as panic_fmt does
    // not come back.
    if (text.is_some()) panic_fmt(format_args<"{}">(*text), LOC);
    panic_fmt(msg, LOC);
}

// The operands arrive as untyped pointers, each with the function that prints it, so one body
// serves operands of every type. Each function must match the type behind its pointer. A null args
// means the assertion has no message of its own.
void assert_failed_inner(AssertKind kind, const void* left, DebugFn left_fmt, const void* right, DebugFn right_fmt,
                         const Arguments* args, const Location& loc) {
    Str op = kind == AssertKind::Eq ? Str("==") : kind == AssertKind::Ne ? Str("!=") : Str("matches");
    fmt::DebugRef l(left, left_fmt);
    fmt::DebugRef r(right, right_fmt);
    if (args != nullptr) {
        // The slots are filled in order, with the whole message nested in the second: for Eq with
        // the message "sizes differ", the first line is "assertion `left == right` failed: sizes
        // differ".
        panic_fmt(format_args<"assertion `left {} right` failed: {}\n  left: {:?}\n right: {:?}">(op, *args, l, r),
                  loc);
    }
    panic_fmt(format_args<"assertion `left {} right` failed\n  left: {:?}\n right: {:?}">(op, l, r), loc);
}

namespace detail {

namespace {
// Builds a program's checked message on this stack (the text is a literal of at most
// PANIC_MESSAGE_MAX bytes, so the room is bounded) and hands it to `then` as Arguments.
template <class F>
[[noreturn]] void with_message(const MessageArgs& m, const Location& loc, F then) {
    using fmt::detail::Builder;
    using fmt::detail::SlotSpec;
    // Both buffers must be taken in this frame and not in a helper, since alloca storage ends when
    // its function returns. Their sizes are worked out from the text length and argument count
    // before the template is parsed.
    u8* out = static_cast<u8*>(__builtin_alloca(fmt::detail::template_capacity(m.len)));
    SlotSpec* specs = static_cast<SlotSpec*>(__builtin_alloca(fmt::detail::slot_capacity(m.len, m.nargs) * sizeof(SlotSpec)));
    Builder b{m.text, m.len, m.nargs, out, specs};
    // Must run before anything below, which reads is_static, len, nslots and the two buffers that
    // it fills.
    b.run();
    if (b.is_static) {
        // A plain message is the literal itself, which outlives the panic (its payload may be
        // caught far above this frame); one whose braces were unescaped lives on this stack, so
        // it goes as a formatted message (copied before the unwinding leaves this frame).
        Str built(reinterpret_cast<const char*>(out), b.len);
        // Equal lengths mean that nothing was unescaped: "a{{b" has 4 bytes but is built as the 3
        // bytes "a{b", so it takes the next line instead. `then` does not return, so just one of
        // the two calls runs.
        if (b.len == m.len) then(Arguments::new_const(Str(m.text, m.len)));
        then(format_args<"{}">(built));
    }
    fmt::Argument* slots = static_cast<fmt::Argument*>(__builtin_alloca(b.nslots * sizeof(fmt::Argument)));
    for (usize k = 0; k < b.nslots; ++k) {
        const SlotSpec& spec = specs[k];
        const void* value = m.values[spec.arg];
        const ArgFns& fns = *m.fns[spec.arg];
        // A slot refers to its value by spec.arg, so two slots may share one argument. A count
        // slot turns the value into a number through fns.count, while the others take the printing
        // function for their kind from by_kind.
        slots[k] = spec.count ? fmt::Argument::from_count(fns.count(value), loc)
                              : fmt::Argument::from_fn(value, fns.by_kind[static_cast<usize>(spec.kind)]);
    }
    then(Arguments::new_v1(out, slots));
    __builtin_unreachable();
}
}  // namespace

void panic_with(const MessageArgs& m, const Location& loc) {
    with_message(m, loc, [&](Arguments msg) { panic_fmt(msg, loc); });
}

void assert_failed_with(AssertKind kind, const void* left, DebugFn left_fmt, const void* right, DebugFn right_fmt,
                        const MessageArgs& m, const Location& loc) {
    // The address of msg stays valid because assert_failed_inner does not return, and being
    // non-null it selects the form with a message.
    with_message(m, loc, [&](Arguments msg) { assert_failed_inner(kind, left, left_fmt, right, right_fmt, &msg, loc); });
}

}  // namespace detail

namespace panic_const {
// Each entry of the list becomes one function that passes its fixed message and the caller's
// location to panic().
#define LUMO_PANIC_CONST_DEFINE(name, msg) \
    void panic_const_##name(const Location& loc) { panic(msg, loc); }
LUMO_PANIC_CONST_LIST(LUMO_PANIC_CONST_DEFINE)
#undef LUMO_PANIC_CONST_DEFINE
}  // namespace panic_const

}  // namespace lumo::core::panicking

namespace lumo::inline LUMO_ABI::core::option {
void unwrap_failed(const panic::Location& loc) { panicking::panic("called `Option::unwrap()` on a `None` value", loc); }
void expect_failed(Str msg, const panic::Location& loc) { panicking::panic_fmt(fmt::format_args<"{}">(msg), loc); }
}  // namespace lumo::core::option

namespace lumo::inline LUMO_ABI::core::result {
void unwrap_failed(Str msg, const void* error, panicking::DebugFn error_fmt, const panic::Location& loc) {
    fmt::DebugRef e(error, error_fmt);
    // The error is printed through its own Debug function after the caller's text, so "open
    // failed" and an error shown as NotFound give "open failed: NotFound".
    panicking::panic_fmt(fmt::format_args<"{}: {:?}">(msg, e), loc);
}
}  // namespace lumo::core::result

namespace lumo::inline LUMO_ABI::core::cell {
namespace {
// The two borrow errors pad their text.
struct BorrowMutError {};
struct BorrowError {};
}  // namespace
}  // namespace lumo::core::cell

namespace lumo::inline LUMO_ABI::core::fmt {
template <>
struct Display<cell::BorrowMutError> {
    static Result fmt(const cell::BorrowMutError&, Formatter& f) { return f.pad("RefCell already borrowed"); }
};
template <>
struct Display<cell::BorrowError> {
    static Result fmt(const cell::BorrowError&, Formatter& f) { return f.pad("RefCell already mutably borrowed"); }
};
}  // namespace lumo::core::fmt

namespace lumo::inline LUMO_ABI::core::cell {
void panic_already_borrowed(const panic::Location& loc) {
    // The temporary error lives until the end of this full expression, so it is still there when
    // the message is formatted.
    panicking::panic_fmt(fmt::format_args<"{}">(BorrowMutError{}), loc);
}
void panic_already_mutably_borrowed(const panic::Location& loc) {
    panicking::panic_fmt(fmt::format_args<"{}">(BorrowError{}), loc);
}
namespace lazy {
void panic_poisoned(const panic::Location& loc) {
    panicking::panic("LazyCell instance has previously been poisoned", loc);
}
}  // namespace lazy
}  // namespace lumo::core::cell

namespace lumo::inline LUMO_ABI::core::str::detail {
void null_text(const panic::Location& loc) {
    panicking::panic("attempted to make a text from a null pointer", loc);
}
}  // namespace lumo::core::str::detail

namespace lumo::inline LUMO_ABI::core::fmt {
Result Display<panic::PanicInfo>::fmt(const panic::PanicInfo& info, Formatter& f) {
    return f.write_fmt(format_args<"panicked at {}:\n{}">(*info.location, *info.message));
}
}  // namespace lumo::core::fmt
