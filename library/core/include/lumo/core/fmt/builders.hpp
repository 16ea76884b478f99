// Debug builders: the composite Debug forms (structures, tuples, lists, sets and maps), compact
// on one line or, with {:#?}, pretty with one field per line indented by four spaces per level.
//
//   return f.debug_struct("Foo").field("a", foo.a).field("b", foo.b).finish();
//
// Every builder call returns the builder; once a write has failed every later call writes
// nothing and finish() returns fmt::Error. No builder allocates.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/fmt/write.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/str/str.hpp>

#include <initializer_list>
#include <type_traits>

namespace lumo::inline LUMO_ABI::core::fmt::detail {
// A callable `Result(Formatter&)` as a DebugRef; the callable must outlive the call.
template <class F>
DebugRef with_fn(F& fn) {
    using Fn = ::std::remove_reference_t<F>;
    return DebugRef(static_cast<const void*>(&fn),
                    [](const void* p, Formatter& f) -> Result { return (*static_cast<Fn*>(const_cast<void*>(p)))(f); });
}

template <class R>
concept Iterable = requires(const R& r) {
    r.begin();
    r.end();
};

}  // namespace lumo::core::fmt::detail

namespace lumo::inline LUMO_ABI::core::fmt::builders {

// PadAdapterState: whether the next byte written through a PadAdapter starts a line.
struct PadAdapterState {
    bool on_newline = true;
};

// PadAdapter: a sink that indents every line written through it by four spaces before passing
// it on to `buf`. The state lives outside so a map can carry it from a key to its value.
class LUMO_API PadAdapter final : public Write {
public:
    PadAdapter(Write& buf, PadAdapterState& state) : buf_(&buf), state_(&state) {}

    // write_str(): each piece up to and including a line feed is written, preceded by four
    // spaces when it starts a line. An empty text writes nothing. Fails when `buf` does.
    Result write_str(Str s) override;
    // write_char(): the same for one character.
    Result write_char(Char c) override;

private:
    Write* buf_;
    PadAdapterState* state_;
};

// DebugStruct: `Name { a: 1, b: 2 }`; from Formatter::debug_struct.
class DebugStruct {
public:
    // field(): adds `name: value`.
    LUMO_API DebugStruct& field(Str name, DebugRef value);
    // field_with(): adds a field whose value `fn(Formatter&) -> Result` writes.
    template <class F>
    DebugStruct& field_with(Str name, F&& fn) {
        return field(name, detail::with_fn(fn));
    }
    // finish_non_exhaustive(): closes with `..` for fields not shown; fmt::Error if any write
    // failed.
    LUMO_API Result finish_non_exhaustive();
    // finish(): writes the closing brace (nothing for a structure without fields); fmt::Error
    // if any write failed.
    LUMO_API Result finish();

    // is_pretty(): the pretty form ({:#?}) is being written.
    bool is_pretty() const { return fmt_->alternate(); }

private:
    friend class fmt::Formatter;
    DebugStruct(Formatter& f, bool err) : fmt_(&f), err_(err), has_fields_(false) {}

    Formatter* fmt_;
    bool err_;
    bool has_fields_;
};

// DebugTuple: `Name(1, 2)`, or `(1,)` for an anonymous one-element tuple; from
// Formatter::debug_tuple.
class DebugTuple {
public:
    // field(): adds a positional field.
    LUMO_API DebugTuple& field(DebugRef value);
    // field_with(): adds a field that `fn(Formatter&) -> Result` writes.
    template <class F>
    DebugTuple& field_with(F&& fn) {
        return field(detail::with_fn(fn));
    }
    // finish_non_exhaustive(): closes with `..`; fmt::Error if any write failed.
    LUMO_API Result finish_non_exhaustive();
    // finish(): closes the parenthesis (nothing for a tuple without fields); fmt::Error if any
    // write failed.
    LUMO_API Result finish();

    bool is_pretty() const { return fmt_->alternate(); }

private:
    friend class fmt::Formatter;
    DebugTuple(Formatter& f, bool err, bool empty_name)
        : fmt_(&f), err_(err), empty_name_(empty_name), fields_(0) {}

    Formatter* fmt_;
    bool err_;
    bool empty_name_;
    usize fields_;
};

// DebugInner: the entries shared by DebugList and DebugSet.
class DebugInner {
public:
    // entry(): adds one entry.
    LUMO_API void entry(DebugRef value);
    bool is_pretty() const { return fmt_->alternate(); }

private:
    friend class DebugList;
    friend class DebugSet;
    friend class fmt::Formatter;
    DebugInner(Formatter& f, bool err) : fmt_(&f), err_(err), has_fields_(false) {}
    // Closes with `..` and `close`.
    LUMO_API Result finish_non_exhaustive(Str close);
    LUMO_API Result finish(Str close);

    Formatter* fmt_;
    bool err_;
    bool has_fields_;
};

// Entries from iterators, ranges and arrays; shared by DebugList and DebugSet.
template <class Self>
class DebugEntries {
public:
    // entries(): one entry per element from `it` up to `end`.
    template <class It, class End>
    Self& entries(It it, End end) {
        for (; it != end; ++it) self().entry(DebugRef(*it));
        return self();
    }
    // entries(): one entry per element of anything with begin() and end().
    template <detail::Iterable R>
    Self& entries(const R& r) {
        return entries(r.begin(), r.end());
    }
    // entries(): one entry per element of an array or a braced list.
    template <class T, usize N>
    Self& entries(const T (&a)[N]) {
        return entries(a + 0, a + N);
    }
    template <class T>
    Self& entries(::std::initializer_list<T> l) {
        return entries(l.begin(), l.end());
    }
    // entry_with(): an entry that `fn(Formatter&) -> Result` writes.
    template <class F>
    Self& entry_with(F&& fn) {
        return self().entry(detail::with_fn(fn));
    }

private:
    Self& self() { return static_cast<Self&>(*this); }
};

// DebugList: `[1, 2]`; from Formatter::debug_list.
class DebugList : public DebugEntries<DebugList> {
public:
    // entry(): adds one element.
    DebugList& entry(DebugRef value) {
        inner_.entry(value);
        return *this;
    }
    // finish_non_exhaustive(): closes with `..]`; fmt::Error if any write failed.
    LUMO_API Result finish_non_exhaustive();
    // finish(): writes `]`; fmt::Error if any write failed.
    LUMO_API Result finish();

    bool is_pretty() const { return inner_.is_pretty(); }

private:
    friend class fmt::Formatter;
    explicit DebugList(DebugInner inner) : inner_(inner) {}
    DebugInner inner_;
};

// DebugSet: `{1, 2}`; from Formatter::debug_set.
class DebugSet : public DebugEntries<DebugSet> {
public:
    // entry(): adds one element.
    DebugSet& entry(DebugRef value) {
        inner_.entry(value);
        return *this;
    }
    // finish_non_exhaustive(): closes with `..}`; fmt::Error if any write failed.
    LUMO_API Result finish_non_exhaustive();
    // finish(): writes `}`; fmt::Error if any write failed.
    LUMO_API Result finish();

    bool is_pretty() const { return inner_.is_pretty(); }

private:
    friend class fmt::Formatter;
    explicit DebugSet(DebugInner inner) : inner_(inner) {}
    DebugInner inner_;
};

// DebugMap: `{"a": 1, "b": 2}`; from Formatter::debug_map. Entries are written whole with
// entry() or in halves with key() then value().
//
// Misuse panics, checked only while no write has failed: key() while a key waits for its value
// ("attempted to begin a new map entry without completing the previous one"), value() without a
// key ("attempted to format a map value before its key"), finishing while a key waits
// ("attempted to finish a map with a partial entry").
class DebugMap {
public:
    // key(): writes `key: ` and waits for the value.
    LUMO_API DebugMap& key(DebugRef key);
    // value(): writes the value of the pending key.
    LUMO_API DebugMap& value(DebugRef value);
    // entry(): key() then value().
    DebugMap& entry(DebugRef key, DebugRef value) {
        this->key(key);
        return this->value(value);
    }
    // key_with() / value_with(): a key or value that `fn(Formatter&) -> Result` writes.
    template <class F>
    DebugMap& key_with(F&& fn) {
        return key(detail::with_fn(fn));
    }
    template <class F>
    DebugMap& value_with(F&& fn) {
        return value(detail::with_fn(fn));
    }
    // entries(): one entry per element from `it` up to `end`; each element is a pair (anything
    // that binds to `auto&& [k, v]`: std::pair, a two-member structure, ...).
    template <class It, class End>
    DebugMap& entries(It it, End end) {
        for (; it != end; ++it) {
            auto&& [k, v] = *it;
            entry(DebugRef(k), DebugRef(v));
        }
        return *this;
    }
    // entries(): the pairs of anything with begin() and end(), or of an array.
    template <detail::Iterable R>
    DebugMap& entries(const R& r) {
        return entries(r.begin(), r.end());
    }
    template <class T, usize N>
    DebugMap& entries(const T (&a)[N]) {
        return entries(a + 0, a + N);
    }
    // finish_non_exhaustive(): closes with `..}`; fmt::Error if any write failed.
    LUMO_API Result finish_non_exhaustive();
    // finish(): writes `}`; fmt::Error if any write failed.
    LUMO_API Result finish();

    bool is_pretty() const { return fmt_->alternate(); }

private:
    friend class fmt::Formatter;
    DebugMap(Formatter& f, bool err) : fmt_(&f), err_(err), has_fields_(false), has_key_(false), state_() {}

    Formatter* fmt_;
    bool err_;
    bool has_fields_;
    bool has_key_;
    // Carried from a key to its value in the pretty form.
    PadAdapterState state_;
};

}  // namespace lumo::core::fmt::builders

namespace lumo::inline LUMO_ABI::core::fmt {
using builders::DebugList;
using builders::DebugMap;
using builders::DebugSet;
using builders::DebugStruct;
using builders::DebugTuple;
}  // namespace lumo::core::fmt

