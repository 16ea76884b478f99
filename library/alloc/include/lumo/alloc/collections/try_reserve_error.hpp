// TryReserveError: why a fallible reservation of a collection failed.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/alloc/layout.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::alloc::collections {

// TryReserveErrorKind: the two reasons. CapacityOverflow: the computed capacity passed the
// collection's maximum (or its computation overflowed). AllocError: the allocator returned null
// for the layout that it was asked for.
enum class TryReserveErrorKind : u8 { CapacityOverflow = 0, AllocError = 1 };

// TryReserveError: a kind, and for AllocError the requested layout.
// Display: "memory allocation failed" followed by " because the computed capacity exceeded the
// collection's maximum" or " because the memory allocator returned an error".
class TryReserveError {
public:
    // capacity_overflow(): the capacity-overflow kind.
    static constexpr TryReserveError capacity_overflow() {
        return TryReserveError(TryReserveErrorKind::CapacityOverflow, core::alloc::Layout::new_<u8>());
    }
    // alloc_error(): the allocator refused `layout`.
    static constexpr TryReserveError alloc_error(core::alloc::Layout layout) {
        return TryReserveError(TryReserveErrorKind::AllocError, layout);
    }

    constexpr TryReserveErrorKind kind() const { return kind_; }
    constexpr bool is_capacity_overflow() const { return kind_ == TryReserveErrorKind::CapacityOverflow; }
    // layout(): the layout the allocator refused; None for a capacity overflow.
    constexpr core::option::Option<core::alloc::Layout> layout() const {
        if (kind_ == TryReserveErrorKind::AllocError) return layout_;
        return core::option::None;
    }

    friend constexpr bool operator==(const TryReserveError& a, const TryReserveError& b) {
        return a.kind_ == b.kind_ && (a.kind_ == TryReserveErrorKind::CapacityOverflow || a.layout_ == b.layout_);
    }

private:
    constexpr TryReserveError(TryReserveErrorKind k, core::alloc::Layout l) : layout_(l), kind_(k) {}
    core::alloc::Layout layout_;
    TryReserveErrorKind kind_;
};

}  // namespace lumo::alloc::collections

namespace lumo::inline LUMO_ABI::core::fmt {
template <>
struct Display<::lumo::alloc::collections::TryReserveError> {
    LUMO_API static Result fmt(const ::lumo::alloc::collections::TryReserveError& e, Formatter& f);
};
// TryReserveError { kind: CapacityOverflow } or
// TryReserveError { kind: AllocError { layout: Layout { .. }, non_exhaustive: () } }
template <>
struct Debug<::lumo::alloc::collections::TryReserveError> {
    LUMO_API static Result fmt(const ::lumo::alloc::collections::TryReserveError& e, Formatter& f);
};
}  // namespace lumo::core::fmt


#pragma pop_macro("None")
