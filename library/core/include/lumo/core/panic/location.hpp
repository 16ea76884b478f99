// The source position a panic reports: file, line and column of the caller.
#pragma once

#include <lumo/core/primitive.hpp>

#include <source_location>

#pragma GCC visibility push(default)

namespace lumo::core::str {
class Str;
}

namespace lumo::core::panic {

// Location: laid out as the compiler emits it (file text, line, column). Functions that report
// their caller's position take one built from a defaulted std::source_location.
struct Location {
    const char* file_ptr;
    usize file_len;
    u32 line_;
    u32 col_;

    // Location::caller(): the position of the expression that called the function whose
    // defaulted argument evaluates it.
    static constexpr Location caller(::std::source_location loc = ::std::source_location::current()) {
        return from(loc);
    }
    static constexpr Location from(const ::std::source_location& loc) {
        return Location{loc.file_name(), __builtin_strlen(loc.file_name()), loc.line(), loc.column()};
    }
    static constexpr Location fixed(const char* file, u32 line, u32 col) {
        return Location{file, __builtin_strlen(file), line, col};
    }

    // The file name as text.
    str::Str file() const;
    constexpr u32 line() const { return line_; }
    constexpr u32 column() const { return col_; }

    // Ordering by file bytes (shorter prefix first), then line, then column.
    int compare(const Location& other) const;
    bool operator==(const Location& other) const { return compare(other) == 0; }
    bool operator<(const Location& other) const { return compare(other) < 0; }
};

}  // namespace lumo::core::panic

#pragma GCC visibility pop
