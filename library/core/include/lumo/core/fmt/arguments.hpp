// Arguments: a message ready to render, either a static text or a template with its slots.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::core::fmt {

// rt: the template format as compiled code produces it: control bytes, placeholder bits, and
// the check of counts computed at run time.
namespace rt {
inline constexpr u8 END = 0x00;
inline constexpr u8 LONG_RUN = 0x80;
inline constexpr u8 PLACEHOLDER = 0xC0;
inline constexpr u8 HAS_OPTIONS = 0x01;
inline constexpr u8 HAS_WIDTH = 0x02;
inline constexpr u8 HAS_PRECISION = 0x04;
inline constexpr u8 HAS_INDEX = 0x08;
inline constexpr u8 WIDTH_FROM_SLOT = 0x10;
inline constexpr u8 PRECISION_FROM_SLOT = 0x20;
inline constexpr usize MAX_SHORT_RUN = 0x7F;
inline constexpr usize MAX_LONG_RUN = 0xFFFF;

// count_out_of_range(): "Formatting argument out of range".
[[noreturn]] LUMO_API void count_out_of_range(const panic::Location& loc);
}  // namespace rt

// Argument: one 16-byte slot. A value slot holds the value's address and its formatting
// function; a count slot holds 0 and the count.
struct Argument {
    const void* value;
    union {
        FmtFn fmt;
        usize count;
    };

    // from_fn(): a value slot.
    static constexpr Argument from_fn(const void* value, FmtFn f) {
        Argument a{};
        a.value = value;
        a.fmt = f;
        return a;
    }
    // from_count(): a count slot; panics with "Formatting argument out of range" above 65 535.
    static constexpr Argument from_count(usize n, const panic::Location& loc = panic::Location::caller()) {
        if (n > 0xFFFF) rt::count_out_of_range(loc);
        Argument a{};
        a.value = nullptr;
        a.count = n;
        return a;
    }
};
static_assert(sizeof(Argument) == 16);

class LUMO_VIEW Arguments {
public:
    // new_const(): the static-string form; never parsed, one write_str.
    static constexpr Arguments new_const(Str s) { return Arguments(s.data(), s.len() * 2 + 1); }
    // new_v1(): the template form over template bytes and their slot array. Slot indices in
    // the template are trusted: template and slots must have been produced together.
    static Arguments new_v1(const u8* template_bytes LUMO_LIFETIMEBOUND, const Argument* slots LUMO_LIFETIMEBOUND) {
        return Arguments(reinterpret_cast<const char*>(template_bytes), reinterpret_cast<usize>(slots));
    }

    constexpr bool is_static() const { return tail_ & 1; }
    // as_str(): the text of the static-string form; None for a template (never looked into).
    constexpr option::Option<Str> as_str() const {
        if (tail_ & 1) return Str(ptr_, tail_ >> 1);
        return option::None;
    }
    // The template form's parts; meaningless for the static form (test is_static() first).
    const u8* template_bytes_unchecked() const { return reinterpret_cast<const u8*>(ptr_); }
    const Argument* slots_unchecked() const { return reinterpret_cast<const Argument*>(tail_); }
    // The raw two words, as a compiled program passes them.
    constexpr const void* word0() const { return ptr_; }
    constexpr usize word1() const { return tail_; }

    // estimated_capacity(): the initial size of a string that will hold the rendering; None
    // when the estimate would exceed the largest allocation (a capacity overflow).
    LUMO_API option::Option<usize> estimated_capacity() const;

private:
    constexpr Arguments(const char* p, usize t) : ptr_(p), tail_(t) {}
    // The text or the template bytes; a character pointer for both, so that the static form
    // reads back in constant evaluation.
    const char* ptr_;
    usize tail_;
};
static_assert(sizeof(Arguments) == 16);

// write(): renders `args` into `out`; the first error of the sink or of a formatting function
// ends rendering and is returned, with what was written before left in place.
LUMO_API Result write(Write& out, Arguments args);

}  // namespace lumo::core::fmt

#pragma pop_macro("None")
