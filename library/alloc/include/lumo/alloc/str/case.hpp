// Case conversion of whole texts into new Strings: lower case (with the final form of the
// Greek capital sigma), upper case, case folding, and title case of one word.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/raw_vec/raw_vec.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::alloc::str {

// to_lowercase(): the text in lower case, character by character (char_::to_lowercase), except
// that a capital sigma (U+03A3) becomes the final small sigma U+03C2 at the end of a word and
// U+03C3 elsewhere (map_uppercase_sigma()). One allocation of the input's length up front;
// the result grows only when mappings are longer than their input ("İ" gives two characters).
// A length that cannot be allocated panics with "capacity overflow" at `loc`.
LUMO_API string::String to_lowercase(Str s, raw_vec::CallSite loc = raw_vec::CallSite());

// to_uppercase(): the text in upper case (char_::to_uppercase: "ß" gives "SS").
LUMO_API string::String to_uppercase(Str s, raw_vec::CallSite loc = raw_vec::CallSite());

// to_casefold_unnormalized(): the full case folding of the text (char_::to_casefold), for
// comparing texts without regard to case; neither normalized nor language-dependent.
LUMO_API string::String to_casefold_unnormalized(Str s, raw_vec::CallSite loc = raw_vec::CallSite());

// word_to_titlecase(): the text taken as one word: everything before its first cased character
// unchanged, that character in title case ("ǆ" gives "ǅ"), the rest as to_lowercase() makes it
// (a sigma still sees the whole text around it). A text without a cased character is copied.
LUMO_API string::String word_to_titlecase(Str s, raw_vec::CallSite loc = raw_vec::CallSite());

// map_uppercase_sigma(): the small sigma that the capital sigma at byte `i` of `s` becomes in
// lower case: U+03C2 (final) when a cased character comes before it and none after it, skipping
// case-ignorable characters both ways; U+03C3 otherwise. Panics with "byte index {i} of a text
// of length {len} does not start a capital sigma" at the caller unless one starts at `i`.
LUMO_API Char map_uppercase_sigma(Str s, usize i,
                                  const core::panic::Location& loc = core::panic::Location::caller());

}  // namespace lumo::alloc::str
