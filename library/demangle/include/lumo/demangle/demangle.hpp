// Symbol demangling for backtraces: demangle() recognises either mangling scheme (legacy or v0),
// keeps or rejects what follows the mangled name, and the Display of the result prints the
// readable path, bounded to MAX_SIZE bytes. Text that is not a mangled name prints unchanged.
// Nothing here allocates.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/str/str.hpp>
#include <lumo/demangle/legacy.hpp>
#include <lumo/demangle/size_limit.hpp>
#include <lumo/demangle/v0.hpp>

namespace lumo::inline LUMO_ABI::demangle {

// DemangleStyle: which scheme a name parsed as, with what that scheme's printer needs.
class DemangleStyle {
public:
    enum class Kind : u8 { Legacy, V0 };

    constexpr DemangleStyle(legacy::Demangle d) : kind_(Kind::Legacy), legacy_(d) {}
    constexpr DemangleStyle(v0::Demangle d) : kind_(Kind::V0), v0_(d) {}

    constexpr Kind kind() const { return kind_; }
    constexpr core::option::Option<legacy::Demangle> as_legacy() const {
        if (kind_ == Kind::Legacy) return legacy_;
        return core::option::None;
    }
    constexpr core::option::Option<v0::Demangle> as_v0() const {
        if (kind_ == Kind::V0) return v0_;
        return core::option::None;
    }

private:
    Kind kind_;
    union {
        legacy::Demangle legacy_;
        v0::Demangle v0_;
    };
};

// Demangle: a name as demangle() read it: the scheme (None when the text is not a mangled
// name), the name text and the suffix printed after the path. Borrows the input.
class Demangle {
public:
    constexpr Demangle(core::option::Option<DemangleStyle> style, Str original, Str suffix)
        : style_(style), original_(original), suffix_(suffix) {}

    constexpr const core::option::Option<DemangleStyle>& style() const LUMO_LIFETIMEBOUND { return style_; }
    // as_str(): the name text: the input without a compiler-added `.llvm.` tail.
    constexpr Str as_str() const { return original_; }
    // suffix(): what follows the mangled name (a `.`-led run of printable ASCII), or empty.
    constexpr Str suffix() const { return suffix_; }

private:
    core::option::Option<DemangleStyle> style_;
    Str original_;
    Str suffix_;
};

// TryDemangleError: try_demangle() found no mangled name. Debug "TryDemangleError".
struct TryDemangleError {
    constexpr bool operator==(const TryDemangleError&) const { return true; }
};

// demangle(): never fails. A `.llvm.` tail of digits, A-F and `@` is cut first; then the legacy
// scheme is tried and then v0. A name followed by anything but a `.` and printable ASCII (no
// space) is not taken for a mangled name, so that the whole text prints unchanged.
LUMO_API Demangle demangle(Str s);

// try_demangle(): demangle(), or TryDemangleError when it recognised no scheme.
LUMO_API core::result::Result<Demangle, TryDemangleError> try_demangle(Str s);

}  // namespace lumo::demangle

namespace lumo::inline LUMO_ABI::core::fmt {
// The readable path (the alternate form {:#} without hash and package disambiguators) and the
// suffix; a name that is not mangled prints as it came. At most MAX_SIZE bytes of path are
// written, then "{size limit reached}". Only the sink's failures are returned.
template <>
struct Display<demangle::Demangle> {
    LUMO_API static Result fmt(const demangle::Demangle& d, Formatter& f);
};
template <>
struct Debug<demangle::Demangle> : Display<demangle::Demangle> {};
// The scheme's own printer, without size limit or suffix.
template <>
struct Display<demangle::DemangleStyle> {
    LUMO_API static Result fmt(const demangle::DemangleStyle& s, Formatter& f);
};
template <>
struct Debug<demangle::TryDemangleError> {
    static Result fmt(const demangle::TryDemangleError&, Formatter& f) { return f.write_str(Str("TryDemangleError")); }
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
