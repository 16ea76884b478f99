// Formatting into a new String, and into an existing one.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/string/string.hpp>
#include <lumo/core/fmt/fmt.hpp>

#include <utility>

namespace lumo::inline LUMO_ABI::alloc::fmt {

// format(): the rendered message in a new String. A static text is copied as it is; a template
// is rendered into a String sized up front from Arguments::estimated_capacity() (twice the
// literal text; nothing for a short message that starts with an argument). An estimate past
// the largest allocation panics with "capacity overflow"; allocation failure ends the process.
// A formatting function that returns fmt::Error (the String never refuses) panics with "a
// formatting trait implementation returned an error when the underlying stream did not: Error".
LUMO_API string::String format(core::fmt::Arguments args);

namespace detail {
// format_with_estimate(): format() of a template whose Arguments::estimated_capacity() the
// program computed when it was built (`estimate`); the same String, without reading the
// template for the estimate.
LUMO_API string::String format_with_estimate(core::fmt::Arguments args, usize estimate);

// InOrder<Kinds, J...>::format(): format() of a template whose slots follow the arguments,
// with capabilities `Kinds` (core::fmt::detail::kind_at()). One instance serves every template
// with the same capabilities and argument types, so each format string costs a call, not a
// copy of this.
template <u64 Kinds, class Seq>
struct InOrder;
template <u64 Kinds, usize... J>
struct InOrder<Kinds, ::std::index_sequence<J...>> {
    // The capabilities are checked here, once for all such templates, with one message when an
    // argument lacks its placeholder's.
    template <class... A>
    [[gnu::noinline]] LUMO_HIDDEN static string::String format(const u8* tmpl, usize estimate,
                                                               typename core::fmt::detail::Pass<A>::type... args) {
        if constexpr (!core::fmt::detail::InOrder<Kinds, ::std::index_sequence<J...>>::template fit<A...>()) {
            return string::String();
        } else {
            const core::fmt::Argument slots[] = {core::fmt::Argument::from_fn(
                __builtin_addressof(args), &core::fmt::erased<core::fmt::detail::kind_at(Kinds, J), ::std::remove_cvref_t<A>>)...};
            return format_with_estimate(core::fmt::Arguments::new_v1(tmpl, slots), estimate);
        }
    }
};
}  // namespace detail

// format<"...">(args...): format() of the message built from the template and arguments.
template <core::fmt::FixedString S, class... A>
LUMO_HIDDEN string::String format(const A&... args) {
    using Tp = core::fmt::detail::Template<S, sizeof...(A)>;
    if constexpr (Tp::compiled.error != core::fmt::detail::FormatError{}) {
        (void)core::fmt::detail::check_format<Tp>();
        return string::String();
    } else if constexpr (Tp::compiled.is_static) {
        return format(core::fmt::format_args<S>(args...));
    } else if constexpr (Tp::compiled.in_order) {
        return detail::InOrder<Tp::compiled.kinds, ::std::make_index_sequence<Tp::compiled.nslots>>::template format<A...>(
            core::fmt::detail::TemplateBytes<S, sizeof...(A)>::bytes.b, Tp::compiled.estimate, args...);
    } else {
        return detail::format_with_estimate(core::fmt::format_args<S>(args...), Tp::compiled.estimate);
    }
}

// write<"...">(s, args...): appends the rendered message to `s`. The String never refuses, so
// the result is fmt::Error only when a formatting function returned one.
template <core::fmt::FixedString S, class... A>
LUMO_HIDDEN core::fmt::Result write(string::String& s, const A&... args) {
    string::StringWriter w(s);
    return core::fmt::write<S>(w, args...);
}

}  // namespace lumo::alloc::fmt

namespace lumo::inline LUMO_ABI::alloc::string {

// to_string(): the Display form of a value in a new String.
template <class T>
    requires core::fmt::HasDisplay<T>
String to_string(const T& value) {
    return fmt::format<"{}">(value);
}

}  // namespace lumo::alloc::string

