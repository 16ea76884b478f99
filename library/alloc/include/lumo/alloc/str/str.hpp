// The text operations that make a new String: replacing matches.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/raw_vec/raw_vec.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::alloc::str {

// replace(): a copy of s with every match of the pattern (a character, a text or a predicate,
// as Str::find takes) replaced by `to`, matches found front to back without overlapping.
template <class P>
string::String replace(Str s, const P& from, Str to, raw_vec::CallSite loc = raw_vec::CallSite()) {
    string::String out = string::String::with_capacity(s.len(), loc);
    usize last = 0;
    for (auto m : s.match_indices(from)) {
        out.push_str(s.slice_unchecked(last, m.index), loc);
        out.push_str(to, loc);
        last = m.index + m.text.len();
    }
    out.push_str(s.slice_unchecked(last, s.len()), loc);
    return out;
}

// replacen(): the same for the first `count` matches only.
template <class P>
string::String replacen(Str s, const P& from, Str to, usize count, raw_vec::CallSite loc = raw_vec::CallSite()) {
    string::String out = string::String::with_capacity(s.len(), loc);
    usize last = 0;
    auto it = s.match_indices(from);
    for (usize k = 0; k < count; ++k) {
        auto m = it.next();
        if (m.is_none()) break;
        out.push_str(s.slice_unchecked(last, m->index), loc);
        out.push_str(to, loc);
        last = m->index + m->text.len();
    }
    out.push_str(s.slice_unchecked(last, s.len()), loc);
    return out;
}

}  // namespace lumo::alloc::str
