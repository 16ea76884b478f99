// FormattingOptions: the per-placeholder options word (fill, flags, alignment), width and precision.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::core::fmt {

// Packs the formatting choices of one placeholder into a flag word plus width and precision
// fields, and unpacks them again. Setters clear the bits they own before writing new ones, so the
// last call wins and other options stay untouched. Getters turn the bits back into optional
// values, reporting an absent choice as None. The raw accessors bypass that encoding, so their
// caller must keep presence flags and fields consistent. The format string parser ORs the same
// constants into its own flag word, which ties the bit layout to the template bytes.
enum class Alignment : u8 { Left = 0, Right = 1, Center = 2 };
enum class Sign : u8 { Plus, Minus };
enum class DebugAsHex : u8 { Lower, Upper };

// FormattingOptions: 8 bytes, exactly as templates store them: a 32-bit flag word followed by
// a 16-bit width and a 16-bit precision.
struct FormattingOptions {
    // Covers bits 0 to 20, enough for the highest Unicode code point, 0x10FFFF; the flags start
    // right above at bit 21.
    static constexpr u32 FILL_MASK = 0x001FFFFF;
    static constexpr u32 SIGN_PLUS = 1u << 21;
    static constexpr u32 SIGN_MINUS = 1u << 22;
    static constexpr u32 ALTERNATE = 1u << 23;
    static constexpr u32 ZERO_PAD = 1u << 24;
    static constexpr u32 DEBUG_LOWER_HEX = 1u << 25;
    static constexpr u32 DEBUG_UPPER_HEX = 1u << 26;
    static constexpr u32 WIDTH = 1u << 27;
    static constexpr u32 PRECISION = 1u << 28;
    static constexpr u32 ALIGN_SHIFT = 29;
    static constexpr u32 ALIGN_MASK = 3u << 29;
    // Left is encoded as 0, so cleared bits cannot mean "unspecified"; the spare value 3 does.
    static constexpr u32 ALIGN_UNKNOWN = 3u << 29;
    // Fill space, no flags, alignment unspecified.
    static constexpr u32 DEFAULT = 0x60000020;

    constexpr FormattingOptions() = default;
    constexpr FormattingOptions(u32 flags, u16 width, u16 precision)
        : flags_(flags), width_(width), precision_(precision) {}

    // Setters return the options for chaining.
    constexpr FormattingOptions& sign(option::Option<Sign> s) {
        // Both bits go first, so changing Plus to Minus never leaves the two set together, and
        // None ends with neither.
        flags_ &= ~(SIGN_PLUS | SIGN_MINUS);
        if (s.is_some()) flags_ |= *s == Sign::Plus ? SIGN_PLUS : SIGN_MINUS;
        return *this;
    }
    constexpr FormattingOptions& sign_aware_zero_pad(bool on) { return set(ZERO_PAD, on); }
    constexpr FormattingOptions& alternate(bool on) { return set(ALTERNATE, on); }
    constexpr FormattingOptions& fill(Char c) {
        // Masking the new value keeps it from spilling into the sign bit just above the fill.
        flags_ = (flags_ & ~FILL_MASK) | (static_cast<u32>(c) & FILL_MASK);
        return *this;
    }
    constexpr FormattingOptions& align(option::Option<Alignment> a) {
        // Center gives 2 << 29 = 0x40000000, which turns the default word 0x60000020 into
        // 0x40000020.
        u32 bits = a.is_some() ? static_cast<u32>(*a) << ALIGN_SHIFT : ALIGN_UNKNOWN;
        flags_ = (flags_ & ~ALIGN_MASK) | bits;
        return *this;
    }
    constexpr FormattingOptions& width(option::Option<u16> w) {
        set(WIDTH, w.is_some());
        // Zeroing the field on None matters for equality: width(5) followed by width(None)
        // compares equal to a default object again.
        width_ = w.is_some() ? *w : 0;
        return *this;
    }
    constexpr FormattingOptions& precision(option::Option<u16> p) {
        set(PRECISION, p.is_some());
        precision_ = p.is_some() ? *p : 0;
        return *this;
    }
    constexpr FormattingOptions& debug_as_hex(option::Option<DebugAsHex> h) {
        flags_ &= ~(DEBUG_LOWER_HEX | DEBUG_UPPER_HEX);
        if (h.is_some()) flags_ |= *h == DebugAsHex::Lower ? DEBUG_LOWER_HEX : DEBUG_UPPER_HEX;
        return *this;
    }

    constexpr option::Option<Sign> get_sign() const {
        // Plus is tested first, so it wins if a raw flag word carries both sign bits.
        if (flags_ & SIGN_PLUS) return Sign::Plus;
        if (flags_ & SIGN_MINUS) return Sign::Minus;
        return option::None;
    }
    constexpr bool get_sign_aware_zero_pad() const { return flags_ & ZERO_PAD; }
    constexpr bool get_alternate() const { return flags_ & ALTERNATE; }
    constexpr Char get_fill() const { return static_cast<Char>(flags_ & FILL_MASK); }
    constexpr option::Option<Alignment> get_align() const {
        u32 a = (flags_ & ALIGN_MASK) >> ALIGN_SHIFT;
        // 3 has no enumerator in Alignment, so it must be filtered out before the cast.
        if (a == 3) return option::None;
        return static_cast<Alignment>(a);
    }
    constexpr option::Option<u16> get_width() const {
        // The flag decides, not the field: a width of 0 with WIDTH set is a present width.
        if (flags_ & WIDTH) return width_;
        return option::None;
    }
    constexpr option::Option<u16> get_precision() const {
        if (flags_ & PRECISION) return precision_;
        return option::None;
    }
    constexpr option::Option<DebugAsHex> get_debug_as_hex() const {
        if (flags_ & DEBUG_LOWER_HEX) return DebugAsHex::Lower;
        if (flags_ & DEBUG_UPPER_HEX) return DebugAsHex::Upper;
        return option::None;
    }

    // The raw fields, as a template stores them: the flag word, and the width and precision
    // fields, which mean something only while their presence flag is set.
    constexpr u32 flags() const { return flags_; }
    constexpr u16 width_field() const { return width_; }
    constexpr u16 precision_field() const { return precision_; }
    constexpr void set_flags(u32 flags) { flags_ = flags; }
    constexpr void set_width_field(u16 w) { width_ = w; }
    constexpr void set_precision_field(u16 p) { precision_ = p; }

    // Compares the raw fields, including a width or precision whose presence flag is clear.
    friend constexpr bool operator==(const FormattingOptions&, const FormattingOptions&) = default;

private:
    u32 flags_ = DEFAULT;
    u16 width_ = 0;
    u16 precision_ = 0;

    constexpr FormattingOptions& set(u32 bit, bool on) {
        flags_ = on ? (flags_ | bit) : (flags_ & ~bit);
        return *this;
    }
};

// 4 + 2 + 2 bytes leave no padding; a new field would break this size.
static_assert(sizeof(FormattingOptions) == 8);

}  // namespace lumo::core::fmt


#pragma pop_macro("None")
