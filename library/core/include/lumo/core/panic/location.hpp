// Source positions that panics report.
//
// Two carriers, one rule:
//  * Location (file text, line, column; laid out as a compiler emits it) is what panics report
//    and what the panic entry points take. A function that reports its caller's position takes
//    `const Location& loc = Location::caller()` as its last parameter.
//  * CallSite (file pointer, line, column: two registers) is the defaulted last parameter of
//    inline operations that check on every call and fail rarely (push, reserve, insert, index,
//    copying an Arc). It becomes a Location only on the failing path, so a check that passes
//    stores nothing. slice::Index carries one for operator[].
// Library code never lets a position default inside a header (that would name the header, not
// the caller): it forwards its own caller's position, or, where no caller position can exist
// (operators, callbacks), reports its own site with LUMO_HERE, a repository-relative path.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>

// LUMO_CALLER_COLUMN: the column of the call whose defaulted argument evaluates it.
#if __has_builtin(__builtin_COLUMN)
#define LUMO_CALLER_COLUMN __builtin_COLUMN()
#else
#include <source_location>
#define LUMO_CALLER_COLUMN ::std::source_location::current().column()
#endif

namespace lumo::inline LUMO_ABI::core::str {
class Str;
}

namespace lumo::inline LUMO_ABI::core::panic {

namespace location {

class Location {
public:
    constexpr Location(const char* file, usize file_len, u32 line, u32 column)
        : file_(file), file_len_(file_len), line_(line), col_(column) {}

    // caller(): the position of the expression that called the function whose defaulted
    // argument evaluates it.
    static constexpr Location caller(const char* file = __builtin_FILE(), u32 line = __builtin_LINE(),
                                     u32 col = LUMO_CALLER_COLUMN) {
        return Location(file, __builtin_strlen(file), line, col);
    }
    // fixed(): a position written out (the fixed positions of some library panics).
    static constexpr Location fixed(const char* file, u32 line, u32 col) {
        return Location(file, __builtin_strlen(file), line, col);
    }

    // The file name as text.
    LUMO_API str::Str file() const;
    constexpr const char* file_ptr() const { return file_; }
    constexpr usize file_len() const { return file_len_; }
    constexpr u32 line() const { return line_; }
    constexpr u32 column() const { return col_; }

    // Ordering by file bytes (shorter prefix first), then line, then column.
    LUMO_API int compare(const Location& other) const;
    bool operator==(const Location& other) const { return compare(other) == 0; }
    bool operator<(const Location& other) const { return compare(other) < 0; }

private:
    const char* file_;
    usize file_len_;
    u32 line_;
    u32 col_;
};

}  // namespace location

using location::Location;

// CallSite: a caller's position in two registers; see the rule at the top of this file.
struct CallSite {
    const char* file;
    u32 line;
    u32 col;
    constexpr CallSite(const char* file = __builtin_FILE(), u32 line = __builtin_LINE(), u32 col = LUMO_CALLER_COLUMN)
        : file(file), line(line), col(col) {}
    // A position that is already a Location (forwarded from a caller's caller).
    constexpr CallSite(const Location& l) : file(l.file_ptr()), line(l.line()), col(l.column()) {}
    constexpr Location location() const { return Location::caller(file, line, col); }
};

namespace detail {

// RepoPath<F>: the repository-relative form of the file name F, for LUMO_HERE. Library sources
// are compiled with their paths made relative already; a header is compiled by each program
// under whatever path it was installed at, which maps back to where it lives in the tree:
// ".../include/lumo/<layer>/x.hpp" -> "library/<layer>/include/lumo/<layer>/x.hpp" (the prelude
// and other top-level headers belong to the std layer). Anything before a "library/" directory
// is dropped.
template <usize N>
struct RepoPath {
    static constexpr usize CAP = N + 24;  // room for "library/<layer>/" in front
    char text[CAP]{};
    usize len = 0;

    consteval RepoPath(const char (&path)[N]) {
        const usize n = N - 1;
        usize start = 0;
        bool mapped = false;
        // The last "/include/lumo/" (or a path that starts with "include/lumo/").
        constexpr const char INCLUDE[] = "include/lumo/";
        constexpr usize INCLUDE_LEN = sizeof INCLUDE - 1;
        for (usize i = 0; i + INCLUDE_LEN <= n; ++i) {
            if (matches(path, i, INCLUDE) && (i == 0 || path[i - 1] == '/')) {
                start = i + INCLUDE_LEN;
                mapped = true;
            }
        }
        if (mapped) {
            usize slash = start;
            while (slash < n && path[slash] != '/') ++slash;
            bool top_level = slash == n;  // lumo/prelude.hpp
            append_literal("library/");
            if (top_level) append_literal("std");
            else append(path + start, slash - start);
            append_literal("/include/lumo/");
            append(path + start, n - start);
            return;
        }
        constexpr const char LIBRARY[] = "library/";
        for (usize i = 0; i + (sizeof LIBRARY - 1) <= n; ++i)
            if (matches(path, i, LIBRARY) && (i == 0 || path[i - 1] == '/')) start = i;
        append(path + start, n - start);
    }

private:
    static consteval bool matches(const char (&path)[N], usize at, const char* what) {
        for (usize k = 0; what[k] != 0; ++k)
            if (path[at + k] != what[k]) return false;
        return true;
    }
    consteval void append(const char* p, usize count) {
        for (usize k = 0; k < count; ++k) text[len++] = p[k];
    }
    template <usize M>
    consteval void append_literal(const char (&p)[M]) {
        append(p, M - 1);
    }
};

template <RepoPath P>
LUMO_HIDDEN inline constexpr auto repo_path = P;

}  // namespace detail

}  // namespace lumo::core::panic

#if __has_builtin(__builtin_COLUMN)
#define LUMO_HERE_COLUMN __builtin_COLUMN()
#else
#define LUMO_HERE_COLUMN ::std::source_location::current().column()
#endif

// LUMO_HERE: the Location of the library's own code at this point, with a repository-relative
// file name. For sites where no caller position exists; see the rule at the top of this file.
#define LUMO_HERE                                                                                       \
    ::lumo::core::panic::Location(::lumo::core::panic::detail::repo_path<__FILE__>.text,                \
                                  ::lumo::core::panic::detail::repo_path<__FILE__>.len, __LINE__,       \
                                  LUMO_HERE_COLUMN)
