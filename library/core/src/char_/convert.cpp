// The texts of the character conversion and decoding errors, and of ParseBoolError.
#include <lumo/core/char_/convert.hpp>
#include <lumo/core/char_/decode.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/str/error.hpp>

namespace lumo::inline LUMO_ABI::core::fmt {

Result Display<char_::ParseCharError>::fmt(const char_::ParseCharError& e, Formatter& f) {
    return f.pad(e.kind() == char_::ParseCharError::Kind::EmptyString ? Str("cannot parse char from empty string")
                                                                       : Str("too many characters in string"));
}
Result Debug<char_::ParseCharError>::fmt(const char_::ParseCharError& e, Formatter& f) {
    // The doubled braces stand for literal ones, so an empty-string error reads ParseCharError {
    // kind: EmptyString }. As no builder is involved, the pretty form prints the same single line.
    return fmt::write<"ParseCharError {{ kind: {} }}">(
        f.sink(), e.kind() == char_::ParseCharError::Kind::EmptyString ? Str("EmptyString") : Str("TooManyChars"));
}
Result Display<char_::CharTryFromError>::fmt(const char_::CharTryFromError&, Formatter& f) {
    return f.pad(Str("converted integer out of range for `char`"));
}
Result Debug<char_::CharTryFromError>::fmt(const char_::CharTryFromError&, Formatter& f) {
    return f.write_str(Str("CharTryFromError(())"));
}
Result Display<char_::TryFromCharError>::fmt(const char_::TryFromCharError&, Formatter& f) {
    return f.pad(Str("unicode code point out of range"));
}
Result Debug<char_::TryFromCharError>::fmt(const char_::TryFromCharError&, Formatter& f) {
    return f.write_str(Str("TryFromCharError(())"));
}
Result Display<char_::decode::DecodeUtf16Error>::fmt(const char_::decode::DecodeUtf16Error& e, Formatter& f) {
    // The code unit prints in lowercase hex without a prefix, for example d800.
    return fmt::write<"unpaired surrogate found: {:x}">(f.sink(), e.unpaired_surrogate());
}
Result Debug<char_::decode::DecodeUtf16Error>::fmt(const char_::decode::DecodeUtf16Error& e, Formatter& f) {
    // DebugRef keeps a pointer to the value, so the code needs a named local.
    u16 code = e.unpaired_surrogate();
    return f.debug_struct_field1_finish(Str("DecodeUtf16Error"), Str("code"), DebugRef(code));
}
Result Display<str::ParseBoolError>::fmt(const str::ParseBoolError&, Formatter& f) {
    return f.pad(Str("provided string was not `true` or `false`"));
}
Result Debug<str::ParseBoolError>::fmt(const str::ParseBoolError&, Formatter& f) {
    return f.write_str(Str("ParseBoolError"));
}

}  // namespace lumo::core::fmt
