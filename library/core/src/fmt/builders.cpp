// The Debug builders, the pad adapter behind their pretty form, the formatter's one-call
// shortcuts and the Debug form of pointers with metadata.
#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/fmt/num.hpp>
#include <lumo/core/panicking.hpp>


namespace lumo::inline LUMO_ABI::core::fmt {

using result::Err;
using result::Ok;

namespace {

// Runs `body` unless an earlier write failed, and remembers a new failure.
template <class F>
void step(bool& err, F&& body) {
    // The first failure sticks: once err is set, no later body runs, so nothing more is written
    // after a failed write. This lets field() and entry() be chained without returning a Result,
    // since the finish methods report err at the end. Checks placed inside a body are skipped
    // along with it.
    if (!err) err = body().is_err();
}

// A formatter over a fresh pad adapter: what a field or entry of the pretty form is written to.
// The options are the parent's, unchanged, so flags such as {:#x?} reach the fields.
struct Padded {
    // The member order matters: pad is built on state and f on pad, so each must exist before the
    // next one is constructed.
    builders::PadAdapterState state;
    builders::PadAdapter pad;
    Formatter f;
    // With its own state, every field or entry begins at the start of a line and gets indented.
    explicit Padded(Formatter& parent) : state(), pad(parent.sink(), state), f(pad, parent.options()) {}
    // Here the caller owns the line state and the member state stays unused. DebugMap needs this
    // because a key and its value go through two adapters but share one line.
    Padded(Formatter& parent, builders::PadAdapterState& shared) : state(), pad(parent.sink(), shared), f(pad, parent.options()) {}
    // A copy's pad and f would still refer to the members of the object copied from.
    Padded(const Padded&) = delete;
    Padded& operator=(const Padded&) = delete;
};

// The pretty form's "..\n" line for fields not shown, indented like a field.
Result write_ellipsis_line(Formatter& parent) {
    Padded p(parent);
    return p.f.write_str(Str("..\n"));
}

}  // namespace

namespace builders {

// ---------------------------------------------------------------------------------------------
// PadAdapter

Result PadAdapter::write_str(Str s) {
    // Splits the text into pieces that end just after a newline and indents each line as its first
    // piece arrives. With on_newline set, "a\nb" goes out as four spaces, "a\n", four spaces, "b",
    // and leaves on_newline false. An empty text writes nothing and keeps the state.
    const char* p = s.data();
    usize n = s.len();
    usize start = 0;
    while (start < n) {
        const void* nl = __builtin_memchr(p + start, '\n', n - start);
        usize end = nl != nullptr ? static_cast<usize>(static_cast<const char*>(nl) - p) + 1 : n;
        // Indentation waits for the text that follows the newline, so a trailing newline leaves no
        // stray spaces behind it. Nested adapters each add their own four spaces, because the
        // inner one writes through the outer one.
        if (state_->on_newline) LUMO_TRY(buf_->write_str(Str("    ")));
        state_->on_newline = nl != nullptr;
        LUMO_TRY(buf_->write_str(s.slice_unchecked(start, end)));
        start = end;
    }
    return Ok();
}

Result PadAdapter::write_char(Char c) {
    // Checked before it reaches the inner sink, whose write_char() may encode without checking.
    check_char(c, LUMO_HERE);
    if (state_->on_newline) LUMO_TRY(buf_->write_str(Str("    ")));
    // The same rule as in write_str(): a newline itself is followed by no spaces until more output
    // comes.
    state_->on_newline = c == U'\n';
    return buf_->write_char(c);
}

// ---------------------------------------------------------------------------------------------
// DebugStruct

DebugStruct& DebugStruct::field(Str name, DebugRef value) {
    step(err_, [&]() -> Result {
        if (is_pretty()) {
            // The opening brace waits for the first field, so a struct without fields prints as
            // its bare name.
            if (!has_fields_) LUMO_TRY(fmt_->write_str(Str(" {\n")));
            // Only the field goes through the adapter. The braces are written to fmt_ itself,
            // which keeps them at the parent's indentation.
            Padded p(*fmt_);
            LUMO_TRY(p.f.write_str(name));
            LUMO_TRY(p.f.write_str(Str(": ")));
            LUMO_TRY(value.fmt(value.value, p.f));
            // The pretty form ends each field with its own comma and newline, so the next field
            // needs no separator and the closing brace lands on a new line.
            return p.f.write_str(Str(",\n"));
        }
        // In the plain form the separator comes before the field: two fields read Name { a: 1, b:
        // 2 }.
        LUMO_TRY(fmt_->write_str(has_fields_ ? Str(", ") : Str(" { ")));
        LUMO_TRY(fmt_->write_str(name));
        LUMO_TRY(fmt_->write_str(Str(": ")));
        return value.fmt(value.value, *fmt_);
    });
    // Set even when the write failed, which has no effect on the output because err_ then blocks
    // the later steps.
    has_fields_ = true;
    return *this;
}

Result DebugStruct::finish_non_exhaustive() {
    step(err_, [&]() -> Result {
        // No field has written the opening brace yet, so both braces are written here, on one line
        // in the pretty form too.
        if (!has_fields_) return fmt_->write_str(Str(" { .. }"));
        if (is_pretty()) {
            LUMO_TRY(write_ellipsis_line(*fmt_));
            return fmt_->write_str(Str("}"));
        }
        return fmt_->write_str(Str(", .. }"));
    });
    if (err_) return Err(Error{});
    return Ok();
}

Result DebugStruct::finish() {
    // Without fields no brace was opened, so there is none to close. The pretty form needs no
    // space before the brace because the last field ended with a newline.
    if (has_fields_) step(err_, [&] { return fmt_->write_str(is_pretty() ? Str("}") : Str(" }")); });
    if (err_) return Err(Error{});
    return Ok();
}

// ---------------------------------------------------------------------------------------------
// DebugTuple

DebugTuple& DebugTuple::field(DebugRef value) {
    step(err_, [&]() -> Result {
        if (is_pretty()) {
            // As with DebugStruct, the opening parenthesis belongs to the first field, so a tuple
            // without fields prints just its name.
            if (fields_ == 0) LUMO_TRY(fmt_->write_str(Str("(\n")));
            Padded p(*fmt_);
            LUMO_TRY(value.fmt(value.value, p.f));
            return p.f.write_str(Str(",\n"));
        }
        LUMO_TRY(fmt_->write_str(fields_ == 0 ? Str("(") : Str(", ")));
        return value.fmt(value.value, *fmt_);
    });
    // A count is kept rather than a flag because finish() must recognise exactly one field.
    ++fields_;
    return *this;
}

Result DebugTuple::finish_non_exhaustive() {
    step(err_, [&]() -> Result {
        // The parenthesis is still unopened at this point, so the text supplies both.
        if (fields_ == 0) return fmt_->write_str(Str("(..)"));
        if (is_pretty()) {
            LUMO_TRY(write_ellipsis_line(*fmt_));
            return fmt_->write_str(Str(")"));
        }
        return fmt_->write_str(Str(", ..)"));
    });
    if (err_) return Err(Error{});
    return Ok();
}

Result DebugTuple::finish() {
    if (fields_ > 0) {
        step(err_, [&]() -> Result {
            // (x,) tells a one-element anonymous tuple from a parenthesized value.
            if (fields_ == 1 && empty_name_ && !is_pretty()) LUMO_TRY(fmt_->write_str(Str(",")));
            return fmt_->write_str(Str(")"));
        });
    }
    if (err_) return Err(Error{});
    return Ok();
}

// ---------------------------------------------------------------------------------------------
// DebugInner, DebugList, DebugSet

void DebugInner::entry(DebugRef value) {
    // The opening bracket was already written by debug_list() or debug_set(), so the first entry
    // adds only a line break in the pretty form and nothing in the plain one.
    step(err_, [&]() -> Result {
        if (is_pretty()) {
            if (!has_fields_) LUMO_TRY(fmt_->write_str(Str("\n")));
            Padded p(*fmt_);
            LUMO_TRY(value.fmt(value.value, p.f));
            return p.f.write_str(Str(",\n"));
        }
        if (has_fields_) LUMO_TRY(fmt_->write_str(Str(", ")));
        return value.fmt(value.value, *fmt_);
    });
    has_fields_ = true;
}

Result DebugInner::finish_non_exhaustive(Str close) {
    step(err_, [&]() -> Result {
        // With no entries the dots follow the opening bracket directly, giving [..] for a list and
        // {..} for a set.
        if (!has_fields_) {
            LUMO_TRY(fmt_->write_str(Str("..")));
        } else if (is_pretty()) {
            LUMO_TRY(write_ellipsis_line(*fmt_));
        } else {
            LUMO_TRY(fmt_->write_str(Str(", ..")));
        }
        return fmt_->write_str(close);
    });
    if (err_) return Err(Error{});
    return Ok();
}

Result DebugInner::finish(Str close) {
    // The closing bracket is written even without entries, unlike in DebugStruct::finish(),
    // because the opening one is already out; an empty list reads [].
    step(err_, [&] { return fmt_->write_str(close); });
    if (err_) return Err(Error{});
    return Ok();
}

Result DebugList::finish_non_exhaustive() { return inner_.finish_non_exhaustive(Str("]")); }
Result DebugList::finish() { return inner_.finish(Str("]")); }
Result DebugSet::finish_non_exhaustive() { return inner_.finish_non_exhaustive(Str("}")); }
Result DebugSet::finish() { return inner_.finish(Str("}")); }

// ---------------------------------------------------------------------------------------------
// DebugMap

DebugMap& DebugMap::key(DebugRef key) {
    step(err_, [&]() -> Result {
        // Inside the step, so after a failed write the call order is no longer checked and the map
        // just stays failed.
        if (has_key_) panicking::panic("attempted to begin a new map entry without completing the previous one", LUMO_HERE);
        if (is_pretty()) {
            if (!has_fields_) LUMO_TRY(fmt_->write_str(Str("\n")));
            // A new entry starts a line; the value continues with whatever state the key left.
            state_ = PadAdapterState{};
            // The state lives in the map and not in p, so it outlasts this call and value() can
            // carry on from it.
            Padded p(*fmt_, state_);
            LUMO_TRY(key.fmt(key.value, p.f));
            LUMO_TRY(p.f.write_str(Str(": ")));
        } else {
            if (has_fields_) LUMO_TRY(fmt_->write_str(Str(", ")));
            LUMO_TRY(key.fmt(key.value, *fmt_));
            LUMO_TRY(fmt_->write_str(Str(": ")));
        }
        // Reached only when the whole key was written. After an earlier return the flag stays
        // false, but err_ then stops value() before it tests the flag.
        has_key_ = true;
        return Ok();
    });
    return *this;
}

DebugMap& DebugMap::value(DebugRef value) {
    step(err_, [&]() -> Result {
        if (!has_key_) panicking::panic("attempted to format a map value before its key", LUMO_HERE);
        if (is_pretty()) {
            // The key ended with ": ", which left on_newline false, so the value continues on the
            // same line without indentation. A fresh state would put four spaces between them.
            Padded p(*fmt_, state_);
            LUMO_TRY(value.fmt(value.value, p.f));
            LUMO_TRY(p.f.write_str(Str(",\n")));
        } else {
            LUMO_TRY(value.fmt(value.value, *fmt_));
        }
        has_key_ = false;
        return Ok();
    });
    // Set here and not in key(), so a separator is written only once a full entry precedes it.
    has_fields_ = true;
    return *this;
}

Result DebugMap::finish_non_exhaustive() {
    step(err_, [&]() -> Result {
        // A key still waiting for its value would leave the output cut off after ": ".
        if (has_key_) panicking::panic("attempted to finish a map with a partial entry", LUMO_HERE);
        if (!has_fields_) return fmt_->write_str(Str("..}"));
        if (is_pretty()) {
            LUMO_TRY(write_ellipsis_line(*fmt_));
            return fmt_->write_str(Str("}"));
        }
        return fmt_->write_str(Str(", ..}"));
    });
    if (err_) return Err(Error{});
    return Ok();
}

Result DebugMap::finish() {
    step(err_, [&]() -> Result {
        if (has_key_) panicking::panic("attempted to finish a map with a partial entry", LUMO_HERE);
        // The brace was opened by debug_map(), so it is closed for an empty map as well, which
        // reads {}.
        return fmt_->write_str(Str("}"));
    });
    if (err_) return Err(Error{});
    return Ok();
}

}  // namespace builders

// ---------------------------------------------------------------------------------------------
// The formatter's entry points and shortcuts

builders::DebugStruct Formatter::debug_struct(Str name) {
    // A failure to write the name is handed to the builder, whose steps then do nothing until
    // finish() reports it.
    bool err = write_str(name).is_err();
    return builders::DebugStruct(*this, err);
}

builders::DebugTuple Formatter::debug_tuple(Str name) {
    bool err = write_str(name).is_err();
    // Whether the name is empty decides about the trailing comma: one field holding 1 reads (1,)
    // without a name but Name(1) with one.
    return builders::DebugTuple(*this, err, name.is_empty());
}

builders::DebugList Formatter::debug_list() {
    // Written before the builder exists, which is why DebugInner writes only separators and the
    // closing bracket.
    bool err = write_str(Str("[")).is_err();
    return builders::DebugList(builders::DebugInner(*this, err));
}

builders::DebugSet Formatter::debug_set() {
    bool err = write_str(Str("{")).is_err();
    return builders::DebugSet(builders::DebugInner(*this, err));
}

builders::DebugMap Formatter::debug_map() {
    bool err = write_str(Str("{")).is_err();
    return builders::DebugMap(*this, err);
}

Result Formatter::debug_struct_field1_finish(Str name, Str n1, DebugRef v1) {
    return debug_struct(name).field(n1, v1).finish();
}

Result Formatter::debug_struct_field2_finish(Str name, Str n1, DebugRef v1, Str n2, DebugRef v2) {
    return debug_struct(name).field(n1, v1).field(n2, v2).finish();
}

Result Formatter::debug_struct_field3_finish(Str name, Str n1, DebugRef v1, Str n2, DebugRef v2, Str n3,
                                             DebugRef v3) {
    return debug_struct(name).field(n1, v1).field(n2, v2).field(n3, v3).finish();
}

Result Formatter::debug_struct_field4_finish(Str name, Str n1, DebugRef v1, Str n2, DebugRef v2, Str n3, DebugRef v3,
                                             Str n4, DebugRef v4) {
    return debug_struct(name).field(n1, v1).field(n2, v2).field(n3, v3).field(n4, v4).finish();
}

Result Formatter::debug_struct_field5_finish(Str name, Str n1, DebugRef v1, Str n2, DebugRef v2, Str n3, DebugRef v3,
                                             Str n4, DebugRef v4, Str n5, DebugRef v5) {
    return debug_struct(name).field(n1, v1).field(n2, v2).field(n3, v3).field(n4, v4).field(n5, v5).finish();
}

Result Formatter::debug_struct_fields_finish(Str name, slice::Slice<Str> names, slice::Slice<DebugRef> values) {
    usize names_len = names.len();
    usize values_len = values.len();
    // The loop below indexes both slices up to names_len, so a shorter values slice would be read
    // past its end.
    if (names_len != values_len) {
        panicking::assert_failed_inner(panicking::AssertKind::Eq, &names_len, &debug_erased<usize>, &values_len,
                                       &debug_erased<usize>, nullptr, LUMO_HERE);
    }
    builders::DebugStruct b = debug_struct(name);
    for (usize i = 0; i < names_len; ++i) b.field(names.data()[i], values.data()[i]);
    return b.finish();
}

Result Formatter::debug_tuple_field1_finish(Str name, DebugRef v1) { return debug_tuple(name).field(v1).finish(); }

Result Formatter::debug_tuple_field2_finish(Str name, DebugRef v1, DebugRef v2) {
    return debug_tuple(name).field(v1).field(v2).finish();
}

Result Formatter::debug_tuple_field3_finish(Str name, DebugRef v1, DebugRef v2, DebugRef v3) {
    return debug_tuple(name).field(v1).field(v2).field(v3).finish();
}

Result Formatter::debug_tuple_field4_finish(Str name, DebugRef v1, DebugRef v2, DebugRef v3, DebugRef v4) {
    return debug_tuple(name).field(v1).field(v2).field(v3).field(v4).finish();
}

Result Formatter::debug_tuple_field5_finish(Str name, DebugRef v1, DebugRef v2, DebugRef v3, DebugRef v4,
                                            DebugRef v5) {
    return debug_tuple(name).field(v1).field(v2).field(v3).field(v4).field(v5).finish();
}

Result Formatter::debug_tuple_fields_finish(Str name, slice::Slice<DebugRef> values) {
    builders::DebugTuple b = debug_tuple(name);
    for (const DebugRef& v : values) b.field(v);
    return b.finish();
}

// ---------------------------------------------------------------------------------------------
// Pointers with metadata

namespace {
// Fits the type-erased signature that DebugRef calls: addr points to the integer holding the
// address and is not the address to print.
Result address_as_pointer(const void* addr, Formatter& f) { return pointer_fmt_inner(*static_cast<const usize*>(addr), f); }
}  // namespace

Result wide_pointer_fmt_inner(usize addr, DebugRef metadata, Formatter& f) {
    // The field keeps a pointer to the parameter addr, which stays alive because the whole chain
    // finishes within this statement. An address of 4096 prints as addr: 0x1000 in the plain form.
    return f.debug_struct(Str("Pointer"))
        .field(Str("addr"), DebugRef(&addr, &address_as_pointer))
        .field(Str("metadata"), metadata)
        .finish();
}

}  // namespace lumo::core::fmt
