// Walking a path's components from either end, on the bytes in place, and comparing paths.
#include <lumo/std/path/path.hpp>

#include <cstring>

namespace lumo::inline LUMO_ABI::std::path {

using core::option::None;
using core::option::Option;

// What parsing one component found: the bytes it covers (the component and its separator) and
// the component, None for the ones that are skipped (empty, ".").
struct Components::Parsed {
    usize size;
    Option<Component> comp;
};

namespace {

// Searching for the separator a word (8 bytes) at a time: components are short and of every
// length, so a byte loop spends most of its time on the mispredicted exit.
constexpr u64 LOW7 = 0x7F7F7F7F7F7F7F7Full;
constexpr u64 HIGH = 0x8080808080808080ull;
constexpr u64 SEPARATORS = 0x2F2F2F2F2F2F2F2Full;

inline u64 load(const u8* p) {
    u64 w;
    ::std::memcpy(&w, p, 8);
    return w;
}
// separator_bytes(): the top bit of every byte of w that is "/", exactly (no carries between
// bytes: the low seven bits plus 0x7F reach the top bit unless they are all zero).
inline u64 separator_bytes(u64 w) {
    const u64 x = w ^ SEPARATORS;
    return ~(((x & LOW7) + LOW7) | x) & HIGH;
}

// find_separator(): the position of the first "/" in p[0, n), or n.
inline usize find_separator(const u8* p, usize n) {
    usize i = 0;
    for (; i + 8 <= n; i += 8)
        if (u64 m = separator_bytes(load(p + i))) return i + static_cast<usize>(__builtin_ctzll(m)) / 8;
    if (i == n) return n;
    if (n >= 8) {
        // The last 8 bytes, without the ones already searched.
        const usize base = n - 8;
        const u64 m = separator_bytes(load(p + base)) >> (8 * (i - base));
        return m ? i + static_cast<usize>(__builtin_ctzll(m)) / 8 : n;
    }
    while (i < n && !is_separator(p[i])) ++i;
    return i;
}

// rfind_separator(): one past the last "/" in p[start, n), or start when there is none.
inline usize rfind_separator(const u8* p, usize start, usize n) {
    usize i = n;
    for (; i - start >= 8; i -= 8)
        if (u64 m = separator_bytes(load(p + i - 8))) return i - 8 + (63 - static_cast<usize>(__builtin_clzll(m))) / 8 + 1;
    if (i == start) return start;
    if (n - start >= 8) {
        // The first 8 bytes, without the ones already searched.
        const u64 m = separator_bytes(load(p + start)) & ((u64{1} << (8 * (i - start))) - 1);
        return m ? start + (63 - static_cast<usize>(__builtin_clzll(m))) / 8 + 1 : start;
    }
    while (i > start && !is_separator(p[i - 1])) --i;
    return i;
}

[[gnu::always_inline]] inline Option<Component> parse_single_component(const u8* p, usize n) {
    if (n == 0) return None;
    if (p[0] == '.') {
        if (n == 1) return None;
        if (n == 2 && p[1] == '.') return Component::parent_dir();
    }
    return Component::normal(OsStr::from_bytes(core::slice::Slice<u8>(p, n)));
}

}  // namespace

// A leading "." of a relative path counts as a component: the rest is "." or starts "./".
[[gnu::always_inline]] inline bool Components::include_cur_dir() const {
    if (has_physical_root_ || len_ == 0 || ptr_[0] != '.') return false;
    return len_ == 1 || is_separator(ptr_[1]);
}

// The bytes at the front that the front end may still claim (the root, a leading "."), which
// the back end must not take as part of the body.
[[gnu::always_inline]] inline usize Components::len_before_body() const {
    if (front_ > State::StartDir) return 0;
    return (has_physical_root_ ? 1 : 0) + (include_cur_dir() ? 1 : 0);
}

[[gnu::always_inline]] inline Components::Parsed Components::parse_next_component() const {
    const usize i = find_separator(ptr_, len_);
    const usize extra = i < len_ ? 1 : 0;
    return Parsed{i + extra, parse_single_component(ptr_, i)};
}

[[gnu::always_inline]] inline Components::Parsed Components::parse_next_component_back() const {
    const usize start = len_before_body();
    const usize j = rfind_separator(ptr_, start, len_);
    const usize extra = j > start ? 1 : 0;
    return Parsed{len_ - j + extra, parse_single_component(ptr_ + j, len_ - j)};
}

void Components::trim_left() {
    while (len_ != 0) {
        Parsed p = parse_next_component();
        if (p.comp.is_some()) return;
        ptr_ += p.size;
        len_ -= p.size;
    }
}

void Components::trim_right() {
    while (len_ > len_before_body()) {
        Parsed p = parse_next_component_back();
        if (p.comp.is_some()) return;
        len_ -= p.size;
    }
}

Option<Component> Components::next() {
    // Most calls: both ends in the body, one component to parse.
    while (front_ == State::Body && back_ == State::Body) {
        if (len_ == 0) {
            front_ = State::Done;
            return None;
        }
        Parsed p = parse_next_component();
        ptr_ += p.size;
        len_ -= p.size;
        if (p.comp.is_some()) return p.comp;
    }
    while (!finished()) {
        switch (front_) {
            case State::Prefix:
                front_ = State::StartDir;
                break;
            case State::StartDir:
                front_ = State::Body;
                if (has_physical_root_) {
                    ++ptr_;
                    --len_;
                    return Component::root_dir();
                }
                if (include_cur_dir()) {
                    ++ptr_;
                    --len_;
                    return Component::cur_dir();
                }
                break;
            case State::Body:
                if (len_ == 0) {
                    front_ = State::Done;
                    break;
                } else {
                    Parsed p = parse_next_component();
                    ptr_ += p.size;
                    len_ -= p.size;
                    if (p.comp.is_some()) return p.comp;
                }
                break;
            case State::Done:
                __builtin_unreachable();
        }
    }
    return None;
}

Option<Component> Components::next_back() {
    while (!finished()) {
        switch (back_) {
            case State::Body:
                if (len_ > len_before_body()) {
                    Parsed p = parse_next_component_back();
                    len_ -= p.size;
                    if (p.comp.is_some()) return p.comp;
                } else {
                    back_ = State::StartDir;
                }
                break;
            case State::StartDir:
                back_ = State::Done;
                if (has_physical_root_) {
                    --len_;
                    return Component::root_dir();
                }
                if (include_cur_dir()) {
                    --len_;
                    return Component::cur_dir();
                }
                break;
            case State::Prefix:
                back_ = State::Done;
                break;
            case State::Done:
                __builtin_unreachable();
        }
    }
    return None;
}

Path Components::as_path() const {
    Components c = *this;
    if (c.front_ == State::Body) c.trim_left();
    if (c.back_ == State::Body) c.trim_right();
    return Path::from_bytes(core::slice::Slice<u8>(c.ptr_, c.len_));
}

bool Components::eq(const Components& other) const {
    // Identical bytes in identical states are equal; this is most equal paths.
    if (len_ == other.len_ && front_ == other.front_ && back_ == State::Body && other.back_ == State::Body &&
        (len_ == 0 || __builtin_memcmp(ptr_, other.ptr_, len_) == 0))
        return true;
    // From the back: paths that differ tend to share long prefixes.
    Components a = *this;
    Components b = other;
    for (;;) {
        Option<Component> x = a.next_back();
        Option<Component> y = b.next_back();
        if (x.is_none() || y.is_none()) return x.is_none() && y.is_none();
        if (!(x.unwrap_unchecked() == y.unwrap_unchecked())) return false;
    }
}

::std::weak_ordering Components::compare(Components left, Components right) {
    if (left.front_ == right.front_) {
        const usize n = left.len_ < right.len_ ? left.len_ : right.len_;
        usize diff = 0;
        while (diff < n && left.ptr_[diff] == right.ptr_[diff]) ++diff;
        if (diff == n && left.len_ == right.len_) return 0 <=> 0;
        // Parsing restarts just after the last separator before the difference, where both
        // paths are at the same component boundary ("." and ".." must be seen whole).
        usize start = diff;
        while (start > 0 && !is_separator(left.ptr_[start - 1])) --start;
        if (start > 0) {
            left.ptr_ += start;
            left.len_ -= start;
            left.front_ = State::Body;
            right.ptr_ += start;
            right.len_ -= start;
            right.front_ = State::Body;
        }
    }
    for (;;) {
        Option<Component> x = left.next();
        Option<Component> y = right.next();
        // Orderings made from comparisons, not the named constants, which would be exported.
        if (x.is_none() || y.is_none()) return y.is_none() <=> x.is_none();
        ::std::strong_ordering c = x.unwrap_unchecked() <=> y.unwrap_unchecked();
        if (c != 0) return c;
    }
}

}  // namespace lumo::std::path
