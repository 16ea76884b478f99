// The payload of a panic on its way from the panic site to the unwinder.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/str/str_type.hpp>

namespace lumo::inline LUMO_ABI::alloc::panicking {

// PanicPayload: what a panic carries until the unwinder takes it over. The exception owns
// only what take_box() hands over, so a payload may live on the panicking thread's stack.
class LUMO_API PanicPayload {
public:
    // fmt(): the message, as Display writes it.
    virtual core::fmt::Result fmt(core::fmt::Formatter& f) const = 0;
    // take_box(): moves the payload into a new owned value; called once, by the unwinder.
    virtual boxed::BoxAny take_box() = 0;
    // get(): the payload borrowed, for the panic hook.
    virtual boxed::AnyRef get() = 0;
    // as_str(): the message when it is a static text.
    virtual core::option::Option<Str> as_str() const = 0;

protected:
    ~PanicPayload() = default;
};

}  // namespace lumo::alloc::panicking
