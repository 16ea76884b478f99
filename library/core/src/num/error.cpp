// Messages and debug forms of the integer error values.
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/num/error.hpp>
#include <lumo/core/panicking.hpp>

namespace lumo::inline LUMO_ABI::core::num::error {

// Turns integer error kinds into user messages and debug names. The Display forms of the parse and
// conversion errors both take their text from one shared table and pass it to pad, while their
// Debug forms wrap the kind and leave its name to the kind's own formatter. Every listed kind
// returns from inside its switch, so control reaches the panic after it only for a value outside
// the enumerators.
Str int_error_text(IntErrorKind kind) {
    switch (kind) {
        case IntErrorKind::Empty: return "cannot parse integer from empty string";
        case IntErrorKind::InvalidDigit: return "invalid digit found in string";
        case IntErrorKind::PosOverflow: return "number too large to fit in target type";
        case IntErrorKind::NegOverflow: return "number too small to fit in target type";
        case IntErrorKind::Zero: return "number would be zero for non-zero type";
        case IntErrorKind::NotAPowerOfTwo: return "number is not a power of two";
    }
    // Only a byte forged outside the six values gets here.
    panicking::panic("internal error: entered unreachable code", LUMO_HERE);
}

}  // namespace lumo::core::num::error

namespace lumo::inline LUMO_ABI::core::fmt {

using core::num::error::IntErrorKind;

Result Debug<IntErrorKind>::fmt(IntErrorKind k, Formatter& f) {
    switch (k) {
        case IntErrorKind::Empty: return f.write_str("Empty");
        case IntErrorKind::InvalidDigit: return f.write_str("InvalidDigit");
        case IntErrorKind::PosOverflow: return f.write_str("PosOverflow");
        case IntErrorKind::NegOverflow: return f.write_str("NegOverflow");
        case IntErrorKind::Zero: return f.write_str("Zero");
        case IntErrorKind::NotAPowerOfTwo: return f.write_str("NotAPowerOfTwo");
    }
    panicking::panic("internal error: entered unreachable code", LUMO_HERE);
}

Result Display<core::num::error::ParseIntError>::fmt(const core::num::error::ParseIntError& e, Formatter& f) {
    return f.pad(core::num::error::int_error_text(e.kind()));
}

Result Debug<core::num::error::ParseIntError>::fmt(const core::num::error::ParseIntError& e, Formatter& f) {
    return f.debug_struct_field1_finish("ParseIntError", "kind", DebugRef(e.kind()));
}

// Empty and InvalidDigit describe text being read, which a conversion between integers does not
// do, so they panic here instead of printing a message about a string. The check must precede the
// lookup, which has a message for both.
Result Display<core::num::error::TryFromIntError>::fmt(const core::num::error::TryFromIntError& e, Formatter& f) {
    if (e.kind() == IntErrorKind::Empty || e.kind() == IntErrorKind::InvalidDigit)
        panicking::panic("internal error: entered unreachable code", LUMO_HERE);
    return f.pad(core::num::error::int_error_text(e.kind()));
}

// Takes any listed kind, including the two that panic in Display, and shows it as an unnamed field
// where ParseIntError names its field "kind".
Result Debug<core::num::error::TryFromIntError>::fmt(const core::num::error::TryFromIntError& e, Formatter& f) {
    return f.debug_tuple_field1_finish("TryFromIntError", DebugRef(e.kind()));
}

}  // namespace lumo::core::fmt
