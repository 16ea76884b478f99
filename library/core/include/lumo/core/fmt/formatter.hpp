// Formatter: what a formatting function receives: the sink and this placeholder's options.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/arguments.hpp>
#include <lumo/core/fmt/options.hpp>
#include <lumo/core/fmt/write.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::core::num::imp::fmt {
struct Formatted;
}

namespace lumo::inline LUMO_ABI::core::fmt {

namespace builders {
class DebugStruct;
class DebugTuple;
class DebugList;
class DebugSet;
class DebugMap;
}  // namespace builders

class Formatter {
public:
    constexpr Formatter(Write& out, FormattingOptions options = {}) : out_(&out), options_(options) {}

    // Writing straight to the sink; the options are ignored. write_char() panics at the caller
    // for a value that is not a Unicode scalar (check_char()).
    Result write_str(Str s) { return out_->write_str(s); }
    Result write_char(Char c, panic::CallSite where = panic::CallSite()) {
        check_char(c, where);
        return out_->write_char(c);
    }
    Result write_fmt(Arguments args) { return fmt::write(*out_, args); }

    // pad(): writes a text honouring fill, alignment (default left), width and precision
    // (precision keeps at most that many characters).
    LUMO_API Result pad(Str s);
    // pad_integral(): writes a converted number: sign, the prefix in the alternate form, then
    // zero fill or fill by alignment (default right) up to the width. `digits` is ASCII.
    LUMO_API Result pad_integral(bool is_nonnegative, Str prefix, Str digits);
    // pad_formatted_parts(): a number built from parts (floating-point and long exponent
    // forms), filled to the width; zero fill goes between sign and digits.
    LUMO_API Result pad_formatted_parts(const num::imp::fmt::Formatted& formatted);
    // write_formatted_parts(): the sign and parts, unpadded.
    LUMO_API Result write_formatted_parts(const num::imp::fmt::Formatted& formatted);

    // padding(): writes the fill characters that go before a text `count` characters short of
    // the width and stores in `post` how many go after it.
    LUMO_API Result padding(usize count, Alignment default_align, usize& post);
    // write_fill(): `n` fill characters.
    LUMO_API Result write_fill(usize n);

    // Accessors of this placeholder's options.
    constexpr Char fill() const { return options_.get_fill(); }
    constexpr option::Option<Alignment> align() const { return options_.get_align(); }
    constexpr option::Option<usize> width() const {
        if (options_.flags() & FormattingOptions::WIDTH) return static_cast<usize>(options_.width_field());
        return option::None;
    }
    constexpr option::Option<usize> precision() const {
        if (options_.flags() & FormattingOptions::PRECISION) return static_cast<usize>(options_.precision_field());
        return option::None;
    }
    constexpr option::Option<Sign> sign() const { return options_.get_sign(); }
    constexpr bool sign_plus() const { return options_.flags() & FormattingOptions::SIGN_PLUS; }
    constexpr bool sign_minus() const { return options_.flags() & FormattingOptions::SIGN_MINUS; }
    constexpr bool alternate() const { return options_.flags() & FormattingOptions::ALTERNATE; }
    constexpr bool sign_aware_zero_pad() const { return options_.flags() & FormattingOptions::ZERO_PAD; }
    constexpr bool debug_lower_hex() const { return options_.flags() & FormattingOptions::DEBUG_LOWER_HEX; }
    constexpr bool debug_upper_hex() const { return options_.flags() & FormattingOptions::DEBUG_UPPER_HEX; }
    constexpr const FormattingOptions& options() const { return options_; }
    constexpr FormattingOptions& options_mut() { return options_; }
    constexpr void set_options(FormattingOptions o) { options_ = o; }
    constexpr Write& sink() const { return *out_; }

    // Debug builders: each writes its opening text at once.
    LUMO_API builders::DebugStruct debug_struct(Str name);
    LUMO_API builders::DebugTuple debug_tuple(Str name);
    LUMO_API builders::DebugList debug_list();
    LUMO_API builders::DebugSet debug_set();
    LUMO_API builders::DebugMap debug_map();

    // One-call shortcuts: exactly what the builder calls would write.
    LUMO_API Result debug_struct_field1_finish(Str name, Str n1, DebugRef v1);
    LUMO_API Result debug_struct_field2_finish(Str name, Str n1, DebugRef v1, Str n2, DebugRef v2);
    LUMO_API Result debug_struct_field3_finish(Str name, Str n1, DebugRef v1, Str n2, DebugRef v2, Str n3, DebugRef v3);
    LUMO_API Result debug_struct_field4_finish(Str name, Str n1, DebugRef v1, Str n2, DebugRef v2, Str n3, DebugRef v3,
                                      Str n4, DebugRef v4);
    LUMO_API Result debug_struct_field5_finish(Str name, Str n1, DebugRef v1, Str n2, DebugRef v2, Str n3, DebugRef v3,
                                      Str n4, DebugRef v4, Str n5, DebugRef v5);
    // debug_struct_fields_finish(): names and values are parallel arrays; unequal lengths fail
    // the equality assertion.
    LUMO_API Result debug_struct_fields_finish(Str name, slice::Slice<Str> names, slice::Slice<DebugRef> values);
    LUMO_API Result debug_tuple_field1_finish(Str name, DebugRef v1);
    LUMO_API Result debug_tuple_field2_finish(Str name, DebugRef v1, DebugRef v2);
    LUMO_API Result debug_tuple_field3_finish(Str name, DebugRef v1, DebugRef v2, DebugRef v3);
    LUMO_API Result debug_tuple_field4_finish(Str name, DebugRef v1, DebugRef v2, DebugRef v3, DebugRef v4);
    LUMO_API Result debug_tuple_field5_finish(Str name, DebugRef v1, DebugRef v2, DebugRef v3, DebugRef v4, DebugRef v5);
    LUMO_API Result debug_tuple_fields_finish(Str name, slice::Slice<DebugRef> values);

private:
    Write* out_;
    FormattingOptions options_;
};

}  // namespace lumo::core::fmt


#pragma pop_macro("None")
