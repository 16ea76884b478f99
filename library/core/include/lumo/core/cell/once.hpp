// OnceCell<T>: a cell written at most once, for one thread at a time (no synchronisation;
// share OnceLock between threads instead).
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/str/str_type.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::core::cell::once {

template <class T>
class OnceCell {
public:
    constexpr OnceCell() noexcept = default;
    constexpr explicit OnceCell(T value) : inner_(static_cast<T&&>(value)) {}
    OnceCell(const OnceCell&) = delete;
    OnceCell& operator=(const OnceCell&) = delete;

    core::option::Option<const T&> get() const {
        if (inner_.is_none()) return core::option::None;
        return core::option::Option<const T&>(inner_.unwrap_unchecked());
    }
    core::option::Option<T&> get_mut() {
        if (inner_.is_none()) return core::option::None;
        return core::option::Option<T&>(inner_.unwrap_unchecked());
    }
    // set(): stores `value` if empty; Err(value) when already set.
    core::result::Result<void, T> set(T value) {
        if (inner_.is_some()) return core::result::Err(static_cast<T&&>(value));
        inner_.emplace(static_cast<T&&>(value));
        return core::result::Ok();
    }
    // get_or_init(): the value, computing it with `f()` first if empty. Panics with "reentrant
    // init" at the caller when `f` itself filled this cell (its own value is destroyed).
    template <class F>
    const T& get_or_init(F&& f, const panic::Location& loc = panic::Location::caller()) {
        if (inner_.is_some()) return inner_.unwrap_unchecked();
        T value = static_cast<F&&>(f)();
        if (inner_.is_some()) {
            { T discard(static_cast<T&&>(value)); }
            panicking::panic(str::Str("reentrant init"), loc);
        }
        return inner_.emplace(static_cast<T&&>(value));
    }
    // get_or_try_init(): as get_or_init() with `f()` returning Result<T, E>; an error leaves
    // the cell empty. The pointer is never null.
    template <class F, class R = ::std::invoke_result_t<F&&>, class E = typename R::error_type>
    core::result::Result<const T*, E> get_or_try_init(F&& f, const panic::Location& loc = panic::Location::caller()) {
        if (inner_.is_some()) return core::result::Ok(static_cast<const T*>(&inner_.unwrap_unchecked()));
        R r = static_cast<F&&>(f)();
        if (r.is_err()) return core::result::Err(static_cast<R&&>(r).error_unchecked());
        if (inner_.is_some()) {
            { T discard(static_cast<R&&>(r).value_unchecked()); }
            panicking::panic(str::Str("reentrant init"), loc);
        }
        return core::result::Ok(static_cast<const T*>(&inner_.emplace(static_cast<R&&>(r).value_unchecked())));
    }
    // take(): the value, leaving the cell empty.
    core::option::Option<T> take() { return inner_.take(); }

private:
    core::option::Option<T> inner_;
};

}  // namespace lumo::core::cell::once

namespace lumo::inline LUMO_ABI::core::cell {
using once::OnceCell;
}

namespace lumo::inline LUMO_ABI::core::fmt {
// "OnceCell(<value>)", or "OnceCell(<uninit>)" while empty.
template <class T>
    requires HasDebug<T>
struct Debug<cell::once::OnceCell<T>> {
    static Result fmt(const cell::once::OnceCell<T>& c, Formatter& f) {
        builders::DebugTuple d = f.debug_tuple(Str("OnceCell"));
        auto v = c.get();
        if (v.is_some()) {
            d.field(*v);
        } else {
            d.field_with([](Formatter& g) { return g.write_str(Str("<uninit>")); });
        }
        return d.finish();
    }
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
