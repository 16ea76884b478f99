// Display of the text escapes: the escape under way, then the rest of the text, with runs of
// characters that need no escape written whole.
#include <lumo/core/str/escape.hpp>

#include <core/src/str/write_escaped.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::core::fmt {

namespace {

// The escape under way, then the rest of the text: the characters whose first byte `inspect`
// accepts escaped, the others as themselves.
template <class E, class Inspect>
Result write_text_escapes(const str::EscapeText<E>& it, Formatter& f, Inspect inspect) {
    LUMO_TRY(Display<E>::fmt(it.current(), f));
    const Str s = it.remainder();
    E held;
    auto escape = [&held](const u8*& p, const u8* end) {
        held = str::escape_detail::escape_one<E>(str::detail::take_char(p, end));
        if constexpr (::std::is_same_v<E, char_::EscapeDebug>) return held.escape();
        // What stands for itself here (printable ASCII) is never inspected.
        else return held.as_str();
    };
    return str::detail::write_escaped(f, s.as_ptr(), s.as_ptr() + s.len(), inspect, escape);
}

}  // namespace

Result Display<str::EscapeDebug>::fmt(const str::EscapeDebug& e, Formatter& f) {
    return write_text_escapes(e, f, str::detail::quote_inspects);
}

Result Display<str::EscapeDefault>::fmt(const str::EscapeDefault& e, Formatter& f) {
    return write_text_escapes(e, f, str::detail::quote_inspects);
}

Result Display<str::EscapeUnicode>::fmt(const str::EscapeUnicode& e, Formatter& f) {
    return write_text_escapes(e, f, [](u8) { return true; });
}

}  // namespace lumo::core::fmt
