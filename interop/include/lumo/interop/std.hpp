// Opt-in interoperation with the C++ library, for programs (the library's own code never
// includes this header):
//
//   lumo::interop::to_string_view(Str)   the text as a std::string_view (no copy)
//   lumo::interop::to_str(string_view)   the bytes as a Str when they are UTF-8 (no copy), else
//                                        the Utf8Error of the first invalid sequence
//
// and the formatting capabilities of the C++ library's texts and spans: std::string and
// std::string_view have Display (padded like Str) and Debug (quoted and escaped like Str);
// bytes that are not UTF-8 are written as one U+FFFD for each invalid sequence, never as they
// are. std::span<T> has Debug, a list, when T has.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/debug.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/str.hpp>
#include <lumo/core/str/validation.hpp>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace lumo::inline LUMO_ABI::interop {

// to_string_view(): the bytes of `s`, borrowed.
inline ::std::string_view to_string_view(Str s LUMO_LIFETIMEBOUND) { return ::std::string_view(s.data(), s.len()); }

// to_str(): the bytes of `s` as text, borrowed, when they are valid UTF-8; otherwise the
// Utf8Error that says where the first invalid sequence starts and how long it is.
inline core::result::Result<Str, core::str::Utf8Error> to_str(::std::string_view s LUMO_LIFETIMEBOUND) {
    return core::str::from_utf8(core::slice::Slice<u8>(reinterpret_cast<const u8*>(s.data()), s.size()));
}

namespace detail {

// replace_invalid(): the bytes with one U+FFFD in place of each invalid sequence (each start of
// a sequence that no valid sequence continues, and a cut-off sequence at the end).
inline ::std::string replace_invalid(::std::string_view s) {
    ::std::string out;
    out.reserve(s.size() + 3);
    for (;;) {
        auto r = to_str(s);
        if (r.is_ok()) {
            out.append(s);
            return out;
        }
        const core::str::Utf8Error& e = r.error_unchecked();
        usize valid = e.valid_up_to();
        usize bad = e.error_len().is_some() ? usize{*e.error_len()} : s.size() - valid;
        out.append(s.substr(0, valid));
        out.append("\xEF\xBF\xBD");
        s.remove_prefix(valid + bad);
    }
}

// The capabilities of the C++ library's texts: valid UTF-8 is formatted in place; anything
// else through a copy with the invalid sequences replaced.
inline core::fmt::Result display_text(::std::string_view s, core::fmt::Formatter& f) {
    auto r = to_str(s);
    if (r.is_ok()) return f.pad(r.value_unchecked());
    ::std::string fixed = replace_invalid(s);
    return f.pad(Str(fixed.data(), fixed.size()));
}
inline core::fmt::Result debug_text(::std::string_view s, core::fmt::Formatter& f) {
    auto r = to_str(s);
    if (r.is_ok()) return core::fmt::Debug<Str>::fmt(r.value_unchecked(), f);
    ::std::string fixed = replace_invalid(s);
    return core::fmt::Debug<Str>::fmt(Str(fixed.data(), fixed.size()), f);
}

}  // namespace detail

}  // namespace lumo::interop

namespace lumo::inline LUMO_ABI::core::fmt {

template <class Traits, class Alloc>
struct Display<::std::basic_string<char, Traits, Alloc>> {
    static Result fmt(const ::std::basic_string<char, Traits, Alloc>& s, Formatter& f) {
        return ::lumo::interop::detail::display_text(::std::string_view(s.data(), s.size()), f);
    }
};
template <class Traits, class Alloc>
struct Debug<::std::basic_string<char, Traits, Alloc>> {
    static Result fmt(const ::std::basic_string<char, Traits, Alloc>& s, Formatter& f) {
        return ::lumo::interop::detail::debug_text(::std::string_view(s.data(), s.size()), f);
    }
};
template <class Traits>
struct Display<::std::basic_string_view<char, Traits>> {
    static Result fmt(const ::std::basic_string_view<char, Traits>& s, Formatter& f) {
        return ::lumo::interop::detail::display_text(::std::string_view(s.data(), s.size()), f);
    }
};
template <class Traits>
struct Debug<::std::basic_string_view<char, Traits>> {
    static Result fmt(const ::std::basic_string_view<char, Traits>& s, Formatter& f) {
        return ::lumo::interop::detail::debug_text(::std::string_view(s.data(), s.size()), f);
    }
};

// A span is a list of its elements: [1, 2, 3].
template <class T, ::std::size_t Extent>
    requires HasDebug<::std::remove_cv_t<T>>
struct Debug<::std::span<T, Extent>> {
    static Result fmt(const ::std::span<T, Extent>& s, Formatter& f) {
        return f.debug_list().entries(s.begin(), s.end()).finish();
    }
};

}  // namespace lumo::core::fmt
