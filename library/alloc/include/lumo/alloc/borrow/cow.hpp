// Cow<B>: a borrowed view or the owned value it would be a copy of; what lossy conversion
// returns, so that input that needs no change is not copied.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/string/string.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::alloc::borrow {

// ToOwned<B>: the owned type of a view B, how to copy a view into one and how to view it.
template <class B>
struct ToOwned;
template <>
struct ToOwned<Str> {
    using Owned = string::String;
    static Str view(const Owned& o LUMO_LIFETIMEBOUND) { return o.as_str(); }
    static Owned to_owned(Str s, raw_vec::CallSite loc) { return string::String::from(s, loc); }
};

template <class B>
class LUMO_OWNER Cow {
public:
    using Owned = typename ToOwned<B>::Owned;

    // borrowed() and owned(): the two kinds.
    static Cow borrowed(B b) { return Cow(b); }
    static Cow owned(Owned&& o) { return Cow(static_cast<Owned&&>(o)); }

    bool is_borrowed() const { return owned_.is_none(); }
    bool is_owned() const { return owned_.is_some(); }
    // as_ref(): the value, borrowed or owned.
    B as_ref() const LUMO_LIFETIMEBOUND {
        return owned_.is_some() ? ToOwned<B>::view(owned_.unwrap_unchecked()) : borrowed_;
    }
    operator B() const LUMO_LIFETIMEBOUND { return as_ref(); }
    // into_owned(): the owned value, copied from the view when borrowed.
    Owned into_owned(raw_vec::CallSite loc = raw_vec::CallSite()) && {
        if (owned_.is_some()) return static_cast<Owned&&>(owned_.unwrap_unchecked());
        return ToOwned<B>::to_owned(borrowed_, loc);
    }
    // to_mut(): the owned value for changing, copied from the view first when borrowed.
    Owned& to_mut(raw_vec::CallSite loc = raw_vec::CallSite()) LUMO_LIFETIMEBOUND {
        if (owned_.is_none()) owned_.emplace(ToOwned<B>::to_owned(borrowed_, loc));
        return owned_.unwrap_unchecked();
    }

    friend bool operator==(const Cow& a, const Cow& b) { return a.as_ref() == b.as_ref(); }
    friend bool operator==(const Cow& a, B b) { return a.as_ref() == b; }

private:
    explicit Cow(B b) : borrowed_(b) {}
    explicit Cow(Owned&& o) : borrowed_(), owned_(static_cast<Owned&&>(o)) {}

    B borrowed_;
    core::option::Option<Owned> owned_;
};

}  // namespace lumo::alloc::borrow

namespace lumo::inline LUMO_ABI::core::fmt {
// A Cow formats as the value it holds.
template <class B>
    requires HasDisplay<B>
struct Display<::lumo::alloc::borrow::Cow<B>> {
    static Result fmt(const ::lumo::alloc::borrow::Cow<B>& c, Formatter& f) { return Display<B>::fmt(c.as_ref(), f); }
};
template <class B>
    requires HasDebug<B>
struct Debug<::lumo::alloc::borrow::Cow<B>> {
    static Result fmt(const ::lumo::alloc::borrow::Cow<B>& c, Formatter& f) { return Debug<B>::fmt(c.as_ref(), f); }
};
}  // namespace lumo::core::fmt
