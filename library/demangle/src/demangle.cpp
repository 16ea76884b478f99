// demangle(): recognising a scheme, the `.llvm.` tail and the suffix; the bounded Display.
#include <lumo/demangle/demangle.hpp>

namespace lumo::inline LUMO_ABI::demangle {

namespace {

// The name without a `.llvm.` tail that the compiler's link-time optimisation added: the
// first ".llvm." when everything after it is 0-9, A-F or '@' (lower-case digits do not count).
Str strip_llvm_tail(Str s) {
    static constexpr char marker[] = ".llvm.";
    constexpr usize m = sizeof marker - 1;
    if (s.len() < m) return s;
    for (usize at = 0; at + m <= s.len(); ++at) {
        usize k = 0;
        while (k < m && s.byte_unchecked(at + k) == static_cast<u8>(marker[k])) ++k;
        if (k != m) continue;
        for (usize i = at + m; i < s.len(); ++i) {
            const u8 b = s.byte_unchecked(i);
            if (!((b >= '0' && b <= '9') || (b >= 'A' && b <= 'F') || b == '@')) return s;
        }
        return s.slice_unchecked(0, at);
    }
    return s;
}

// A suffix that prints after the path: a '.' and then printable ASCII other than space.
bool is_printable_suffix(Str s) {
    if (s.byte_unchecked(0) != '.') return false;
    for (usize i = 0; i < s.len(); ++i) {
        const u8 b = s.byte_unchecked(i);
        if (b < 0x21 || b > 0x7E) return false;
    }
    return true;
}

core::fmt::Result display_style(const void* style, core::fmt::Formatter& f) {
    return core::fmt::Display<DemangleStyle>::fmt(*static_cast<const DemangleStyle*>(style), f);
}

}  // namespace

Demangle demangle(Str s) {
    const Str name = strip_llvm_tail(s);
    core::option::Option<DemangleStyle> style;
    Str suffix;
    if (core::option::Option<legacy::Parsed> l = legacy::demangle(name); l.is_some()) {
        style = DemangleStyle(l->name);
        suffix = l->suffix;
    } else if (core::result::Result<v0::Parsed, v0::ParseError> v = v0::demangle(name); v.is_ok()) {
        style = DemangleStyle(v.value_unchecked().name);
        suffix = v.value_unchecked().suffix;
    }
    if (!suffix.is_empty() && !is_printable_suffix(suffix)) {
        style = core::option::None;
        suffix = Str();
    }
    return Demangle(style, name, suffix);
}

core::result::Result<Demangle, TryDemangleError> try_demangle(Str s) {
    const Demangle d = demangle(s);
    if (d.style().is_none()) return core::result::Err(TryDemangleError{});
    return core::result::Ok(d);
}

}  // namespace lumo::demangle

namespace lumo::inline LUMO_ABI::core::fmt {

Result Display<demangle::Demangle>::fmt(const demangle::Demangle& d, Formatter& f) {
    if (d.style().is_none()) return f.write_str(d.as_str());
    LUMO_TRY(demangle::fmt_size_limited(f, demangle::MAX_SIZE, &demangle::display_style, &d.style().unwrap_unchecked()));
    return f.write_str(d.suffix());
}

Result Display<demangle::DemangleStyle>::fmt(const demangle::DemangleStyle& s, Formatter& f) {
    if (s.kind() == demangle::DemangleStyle::Kind::Legacy)
        return Display<demangle::legacy::Demangle>::fmt(s.as_legacy().unwrap_unchecked(), f);
    return Display<demangle::v0::Demangle>::fmt(s.as_v0().unwrap_unchecked(), f);
}

}  // namespace lumo::core::fmt
