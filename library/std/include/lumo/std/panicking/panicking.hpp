// Handing a panic payload to the unwinder and taking it back at a catch.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/alloc/panicking/panic_payload.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::std::panicking {

// RewrapBox: an already boxed payload raised again (a caught panic re-raised, say). take_box()
// hands the box over and leaves an empty one behind; it has no text of its own.
class RewrapBox final : public ::lumo::alloc::panicking::PanicPayload {
public:
    explicit RewrapBox(::lumo::alloc::boxed::BoxAny payload) : payload_(static_cast<::lumo::alloc::boxed::BoxAny&&>(payload)) {}
    core::fmt::Result fmt(core::fmt::Formatter& f) const override { return f.write_str("Box<dyn Any>"); }
    ::lumo::alloc::boxed::BoxAny take_box() override {
        return static_cast<::lumo::alloc::boxed::BoxAny&&>(payload_);
    }
    ::lumo::alloc::boxed::AnyRef get() override { return payload_.as_any_ref(); }
    core::option::Option<Str> as_str() const override { return core::option::None; }

private:
    ::lumo::alloc::boxed::BoxAny payload_;
};

// panic_with_hook(): the common path of every panic: counts it, runs the hook (unless it must
// abort at once) and unwinds with the payload, or aborts when it may not unwind.
[[noreturn]] LUMO_API void panic_with_hook(::lumo::alloc::panicking::PanicPayload& payload,
                                           const core::panic::Location& location, bool unwind_allowed,
                                           bool backtrace_suppressed);

namespace catch_unwind {
// cleanup(): what the catch path of catch_unwind calls with the exception that landed: the
// payload, the exception freed, the panic no longer counted. A foreign exception ends the process; so does unwinding out
// of the taking apart (panic_cannot_unwind).
LUMO_API ::lumo::alloc::boxed::BoxAny cleanup(u8* exception);
}  // namespace catch_unwind

}  // namespace lumo::std::panicking

namespace __lumoc {
// lumo_panic(): raises the payload; if the unwinder cannot start, the fatal error "failed to
// initiate panic, error {code}".
extern "C" [[noreturn]] LUMO_API void lumo_panic(::lumo::alloc::panicking::PanicPayload* payload);
}  // namespace __lumoc

#pragma pop_macro("None")
