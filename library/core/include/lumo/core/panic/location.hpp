// The source position a panic reports: file, line and column of the caller.
#pragma once

#include <lumo/core/primitive.hpp>

// LUMO_CALLER_COLUMN: the column of the call whose defaulted argument evaluates it.
#if __has_builtin(__builtin_COLUMN)
#define LUMO_CALLER_COLUMN __builtin_COLUMN()
#else
#include <source_location>
#define LUMO_CALLER_COLUMN ::std::source_location::current().column()
#endif

#pragma GCC visibility push(default)

namespace lumo::core::str {
class Str;
}

namespace lumo::core::panic {

// Location: laid out as the compiler emits it (file text, line, column). Functions that report
// their caller's position take one as a defaulted argument, Location::caller().
struct Location {
    const char* file_ptr;
    usize file_len;
    u32 line_;
    u32 col_;

    // Location::caller(): the position of the expression that called the function whose
    // defaulted argument evaluates it. (The builtins, unlike std::source_location, exist in
    // every compiler the library supports.)
    static constexpr Location caller(const char* file = __builtin_FILE(), u32 line = __builtin_LINE(),
                                     u32 col = LUMO_CALLER_COLUMN) {
        return Location{file, __builtin_strlen(file), line, col};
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
