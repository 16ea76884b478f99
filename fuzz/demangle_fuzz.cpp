// Demangles the input twice over:
//  1. as it is (its valid UTF-8 prefix): no crash, the printed path never above the size
//     limit, text that is not a mangled name printed unchanged, and a v0 name that validated
//     prints without a grammar error unless printing went where validation does not look
//     (a back-reference, or a lifetime index checked against its binders);
//  2. as choices for a generator of well-formed v0 names (back-references only to earlier
//     productions of the same kind, lifetimes only inside their binders): every one must
//     validate and print without a grammar error other than the depth limit, which chains of
//     back-references can reach.
// Any failed check aborts, so the driver or libFuzzer reports the input. With
// LUMO_DEMANGLE_FUZZ_SHOW=1 in the environment each generated name and its display are printed.
#include <lumo/core/str/validation.hpp>
#include <lumo/demangle/demangle.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace dm = lumo::demangle;
namespace fmt = lumo::core::fmt;
using lumo::Str;

namespace {

// Does not return on failure, so a caller may rely on the condition afterwards: the entry function
// unwraps parsed without another test once is_ok() has been checked here.
void check(bool ok, const char* what, const std::string& sym) {
    if (ok) return;
    std::fprintf(stderr, "demangle_fuzz: %s\n  symbol: %s\n", what, sym.c_str());
    std::abort();
}

// Collects the output in memory and never reports an error, so an error that reaches show() or
// walk() arose in the formatting code and not in the destination.
class Sink final : public fmt::Write {
public:
    std::string text;
    fmt::Result write_str(Str s) override {
        text.append(s.data(), s.len());
        return lumo::core::result::Ok();
    }
};

std::string show(const dm::Demangle& d, bool alternate) {
    Sink sink;
    fmt::Formatter f(sink, fmt::FormattingOptions().alternate(alternate));
    if (fmt::Display<dm::Demangle>::fmt(d, f).is_err()) std::abort();
    return sink.text;
}

// The v0 walk under the size limit, keeping its outcome.
struct Walk {
    // The result in error counts only when finished is true. A walk that was stopped leaves error
    // at None, which then says nothing about the unread rest of the name.
    dm::v0::Demangle name;
    bool finished = false;  // false: the size limit stopped it
    lumo::core::option::Option<dm::v0::ParseError> error;
};
// Matches the callback shape that fmt_size_limited takes, a const void pointer. Casting the const
// away is allowed because walk() passes the address of its own non-const local.
fmt::Result walk_fn(const void* p, fmt::Formatter& f) {
    Walk& w = *static_cast<Walk*>(const_cast<void*>(p));
    auto r = dm::v0::print(w.name, f);
    // A formatting error is how a stopped walk shows up; returning before the assignments leaves
    // finished false. A grammar error is different: it arrives inside an Ok result and is stored.
    if (r.is_err()) return lumo::core::result::Err(fmt::Error{});
    w.finished = true;
    w.error = r.value_unchecked();
    return lumo::core::result::Ok();
}
Walk walk(dm::v0::Demangle name) {
    Walk w{name, false, lumo::core::option::None};
    Sink sink;
    fmt::Formatter f(sink);
    // Reaching the size limit has to come back as Ok here, with finished still false; an Err
    // aborts the run. The text in the sink is thrown away, since only the outcome matters.
    if (dm::fmt_size_limited(f, dm::MAX_SIZE, &walk_fn, &w).is_err()) std::abort();
    return w;
}

// Looks at raw bytes without parsing, so a 'B' inside an identifier counts as well. That makes the
// checks in check_symbol() lenient: such a name is excused even if it holds no back-reference.
bool contains(Str s, char c) {
    for (lumo::usize i = 0; i < s.len(); ++i)
        if (s.byte_unchecked(i) == static_cast<lumo::u8>(c)) return true;
    return false;
}

// Checks both display forms against the size bound, then walks v0 names a second time through
// walk(), because the displayed text alone does not tell which parse error occurred.
void check_symbol(const std::string& sym) {
    const dm::Demangle d = dm::demangle(Str(sym.data(), sym.size()));
    // The marker and the suffix may come on top of the limit, so the bound is MAX_SIZE plus the
    // marker's 20 bytes plus the suffix length.
    const std::string mark = "{size limit reached}";
    for (bool alternate : {false, true}) {
        const std::string out = show(d, alternate);
        if (d.style().is_none()) {
            // Built from pointer and length, so that a NUL byte within the name is compared too
            // and does not end the string early.
            check(out == std::string(d.as_str().data(), d.as_str().len()), "an unrecognised name did not print as it is", sym);
            continue;
        }
        check(out.size() <= dm::MAX_SIZE + mark.size() + d.suffix().len(), "output above the size limit", sym);
    }
    // as_v0() is dereferenced below, so names without a style and names of another style must
    // leave here.
    if (d.style().is_none() || d.style()->kind() != dm::DemangleStyle::Kind::V0) return;
    const dm::v0::Demangle v = *d.style()->as_v0();
    const Walk w = walk(v);
    if (!w.finished || w.error.is_none()) return;
    // Only what validation does not follow can fail: back-references ('B') for both errors,
    // lifetime indices ('L') for invalid syntax.
    if (*w.error == dm::v0::ParseError::RecursedTooDeep)
        check(contains(v.inner(), 'B'), "a validated name without back-references recursed too deep", sym);
    else
        check(contains(v.inner(), 'B') || contains(v.inner(), 'L'),
              "a validated name without back-references or lifetimes printed {invalid syntax}", sym);
}

// ---------------------------------------------------------------------------------------------
// The generator

struct Input {
    const uint8_t* p;
    size_t n;
    // Once the bytes run out this keeps returning 0 and leaves p alone, so generation can still
    // finish the name it is in.
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    // below(k): a choice in [0, k); 0 once the input is used up, which every caller makes the
    // choice that ends the recursion.
    unsigned below(unsigned k) { return byte() % k; }
};

// Zero is a bare underscore and other values are written as n - 1 in base 62: 1 gives "0_", 62
// gives "Z_" and 63 gives "10_". The loop tests at the end so that n = 1 still yields a digit.
std::string b62(uint64_t n) {
    if (n == 0) return "_";
    const char* alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    uint64_t v = n - 1;
    std::string d;
    do {
        d.insert(d.begin(), alphabet[v % 62]);
        v /= 62;
    } while (v != 0);
    return d + "_";
}

// Writes the name front to back into s_ by recursive descent, one method per grammar production.
// Nothing resets s_ or the recorded positions, so an object serves for one symbol() call.
class Gen {
public:
    explicit Gen(Input in) : in_(in) {}

    // With no input at all the result is "_RC0": path() falls to crate(), and the identifier has
    // length 0.
    std::string symbol() {
        path();
        // An optional second crate root may follow the main path. It is the last part of the body,
        // so its position need not be recorded.
        if (in_.below(4) == 1) crate();
        // The prefix is added only now because back-references count from the first byte after
        // "_R", which is exactly an offset into s_.
        std::string sym = "_R" + s_;
        if (in_.below(4) == 1) sym += ".cold";
        return sym;
    }

private:
    static constexpr int MAX_NEST = 12;
    static constexpr size_t MAX_LEN = 2048;

    // Both limits are soft. They stop new nesting, but productions already open still write their
    // remaining parts, so s_ can end up longer than MAX_LEN.
    bool leaf() const { return nest_ >= MAX_NEST || s_.size() >= MAX_LEN; }

    void ident() {
        // Fixed samples, since randomly chosen letters need not decode as Punycode. The number
        // counts the bytes after it, underscore included: "gdel_5qa" is 8.
        static const char* const punycode[] = {"u8gdel_5qa", "u3tda", "u10mnchen_3ya", "u9bcher_kva", "u4ab_Z"};
        if (in_.below(8) == 1) {
            s_ += punycode[in_.below(5)];
            return;
        }
        const unsigned len = in_.below(7);
        std::string id;
        for (unsigned i = 0; i < len; ++i) id += static_cast<char>('a' + in_.below(26));
        s_ += std::to_string(len);
        // The separator is not part of the length: "abc" becomes "3abc" or "3_abc". It is optional
        // here because the generated identifiers hold only the letters a to z.
        if (in_.below(3) == 1) s_ += "_";
        s_ += id;
    }
    void dis() {
        if (in_.below(3) == 1) s_ += "s" + b62(in_.byte());
    }
    void crate() {
        s_ += "C";
        dis();
        ident();
    }
    void lifetime() {
        // 0 (erased) or a lifetime bound by an enclosing binder.
        const unsigned pick = binders_ == 0 ? 0 : in_.below(binders_ + 1);
        s_ += "L" + b62(pick);
    }
    // The count is stored less one, so one lifetime is "G_", two are "G0_" and none writes
    // nothing. A count of 0 is still pushed, because end_binder() pops one entry per call.
    void binder() {
        const unsigned count = in_.below(3);
        if (count > 0) s_ += "G" + b62(count - 1);
        binders_ += count;
        binder_counts_.push_back(count);
    }
    void end_binder() {
        binders_ -= binder_counts_.back();
        binder_counts_.pop_back();
    }
    // Back-references go to an earlier production of the same kind that lies outside every
    // binder, so that its lifetimes mean the same wherever it is printed.
    bool backref(std::vector<size_t>& earlier) {
        // On false nothing has been written, and the caller must write the production itself.
        if (earlier.empty() || in_.below(4) != 1) return false;
        s_ += "B" + b62(earlier[in_.below(static_cast<unsigned>(earlier.size()))]);
        return true;
    }
    // Takes the offset before the production writes anything, and must be paired with end() to
    // bring nest_ back down.
    size_t begin(std::vector<size_t>& kind) {
        ++nest_;
        (void)kind;
        return s_.size();
    }
    void end(std::vector<size_t>& kind, size_t at) {
        --nest_;
        // Recording at the end, not at the start, keeps a production from referring to itself
        // while it is still open, which would be a cycle. A production that is just a
        // back-reference is recorded too, which is how chains arise.
        if (binders_ == 0) kind.push_back(at);
    }

    void generic_args() {
        const unsigned n = leaf() ? 0 : in_.below(4);
        for (unsigned i = 0; i < n; ++i) {
            switch (in_.below(4)) {
                case 1: lifetime(); break;
                case 2:
                    s_ += "K";
                    konst();
                    break;
                default: type(); break;
            }
        }
        s_ += "E";
    }

    void path() {
        const size_t at = begin(paths_);
        // At the limit no back-reference is tried and the switch takes case 0, so a crate root
        // ends the recursion.
        if (leaf() || !backref(paths_)) {
            switch (leaf() ? 0 : in_.below(8)) {
                case 0: crate(); break;
                case 1:
                case 2: {
                    static const char ns[] = {'v', 't', 'C', 'S', 'X', 'a'};
                    // The namespace letter comes before the parent path and the name after it: a
                    // function b in crate a is "NvC1a1b".
                    s_ += "N";
                    s_ += ns[in_.below(6)];
                    path();
                    dis();
                    ident();
                    break;
                }
                case 3:
                    s_ += "M";
                    dis();
                    path();
                    type();
                    break;
                case 4:
                    s_ += "X";
                    dis();
                    path();
                    type();
                    path();
                    break;
                case 5:
                    s_ += "Y";
                    type();
                    path();
                    break;
                default:
                    s_ += "I";
                    path();
                    generic_args();
                    break;
            }
        }
        end(paths_, at);
    }

    void type() {
        // Written before begin() takes the offset, so a back-reference to this type does not
        // include the "w".
        if (in_.below(16) == 1) s_ += "w";
        const unsigned pick = leaf() ? 0 : in_.below(16);
        // One-letter types return before begin(), so they are never targets of a back-reference.
        // This is also the way out at the limit or when the input is used up.
        if (pick == 0) {
            static const char basic[] = "abcdefhijlmnopstuvxyz";
            // The subtraction leaves out the terminating NUL of the array.
            s_ += basic[in_.below(sizeof basic - 1)];
            return;
        }
        const size_t at = begin(types_);
        if (!backref(types_)) {
            switch (pick) {
                case 1:
                case 2:
                    s_ += pick == 1 ? "R" : "Q";
                    if (in_.below(2) == 1) lifetime();
                    type();
                    break;
                case 3: s_ += "P", type(); break;
                case 4: s_ += "O", type(); break;
                case 5:
                    s_ += "A";
                    type();
                    konst();
                    break;
                case 6: s_ += "S", type(); break;
                case 7: {
                    s_ += "T";
                    const unsigned n = in_.below(4);
                    for (unsigned i = 0; i < n; ++i) type();
                    s_ += "E";
                    break;
                }
                case 8: {
                    s_ += "F";
                    // The binder must open before the parameters and close after the return type,
                    // since lifetimes in both may refer to it.
                    binder();
                    if (in_.below(3) == 1) s_ += "U";
                    switch (in_.below(4)) {
                        case 1: s_ += "KC"; break;
                        case 2: s_ += "K5sys_v"; break;
                        default: break;
                    }
                    const unsigned n = in_.below(3);
                    for (unsigned i = 0; i < n; ++i) type();
                    s_ += "E";
                    if (in_.below(2) == 1) s_ += "u";
                    else type();
                    end_binder();
                    break;
                }
                case 9: {
                    s_ += "D";
                    binder();
                    const unsigned n = in_.below(3);
                    for (unsigned i = 0; i < n; ++i) {
                        if (in_.below(2) == 1) {
                            // Written directly and not through path(), so this generic path is not
                            // recorded as a whole; the path inside it is.
                            s_ += "I";
                            path();
                            generic_args();
                        } else {
                            path();
                        }
                        const unsigned bindings = in_.below(3);
                        for (unsigned k = 0; k < bindings; ++k) {
                            s_ += "p";
                            ident();
                            if (in_.below(2) == 1) s_ += "K", konst();
                            else type();
                        }
                    }
                    s_ += "E";
                    // Closed before the lifetime that follows, because the object's own bound lies
                    // outside the binder and may name only lifetimes of outer ones.
                    end_binder();
                    lifetime();
                    break;
                }
                case 10:
                    s_ += "W";
                    type();
                    pattern();
                    break;
                default: path(); break;
            }
        }
        end(types_, at);
    }

    void pattern() {
        // When the input is used up the choice is 0, which nests again; the recursion then ends
        // through leaf(), as nest_ grows by one per level.
        switch (leaf() ? 2 : in_.below(3)) {
            case 0: {
                s_ += "O";
                // Patterns are not targets of back-references, so nest_ is kept by hand here and
                // not through begin() and end().
                ++nest_;
                // One to three alternatives, so an empty list is not generated.
                const unsigned n = 1 + in_.below(3);
                for (unsigned i = 0; i < n; ++i) pattern();
                s_ += "E";
                --nest_;
                break;
            }
            case 1:
                s_ += "R";
                konst();
                konst();
                break;
            default: s_ += "N"; break;
        }
    }

    // No digits at all, a bare "_", stands for zero. The caller allows 20 digits, more than the 16
    // that fit in 64 bits, so oversized integers are covered as well.
    void nibbles(unsigned max_digits) {
        const unsigned n = in_.below(max_digits + 1);
        for (unsigned i = 0; i < n; ++i) s_ += "0123456789abcdef"[in_.below(16)];
        s_ += "_";
    }
    void text() {
        // Characters of one to four UTF-8 bytes, as nibbles.
        static const char* const chars[] = {"61", "27", "22", "0a", "5c", "c3a9", "e282ac", "f09f9880", "7b", "00"};
        const unsigned n = in_.below(5);
        // Whole characters are appended, so the bytes are valid UTF-8 and the number of nibbles is
        // even.
        for (unsigned i = 0; i < n; ++i) s_ += chars[in_.below(10)];
        s_ += "_";
    }

    void konst() {
        const unsigned pick = leaf() ? 0 : in_.below(12);
        const size_t at = begin(consts_);
        // Pick 0 never becomes a back-reference, so a constant at the limit is an integer; with
        // the input used up it is "h_".
        if (pick == 0 || !backref(consts_)) {
            switch (pick) {
                case 0:
                case 1: {
                    static const char ints[] = "htmyojaslxni";
                    const char t = ints[in_.below(12)];
                    s_ += t;
                    // Only the signed integer types may carry the "n" that marks a negative value;
                    // for the other letters the test fails before a byte is consumed.
                    if (t >= 'a' && t <= 'x' && (t == 'a' || t == 's' || t == 'l' || t == 'x' || t == 'n' || t == 'i') &&
                        in_.below(2) == 1)
                        s_ += "n";
                    nibbles(20);
                    break;
                }
                case 2: s_ += "p"; break;
                case 3: s_ += in_.below(2) == 1 ? "b1_" : "b0_"; break;
                // Hexadecimal code points, all Unicode scalar values, up to the highest one,
                // 10ffff.
                case 4: {
                    static const char* const chars[] = {"61_", "27_", "22_", "a_", "e9_", "1f600_", "10ffff_", "200b_"};
                    s_ += "c";
                    s_ += chars[in_.below(8)];
                    break;
                }
                case 5: s_ += "e", text(); break;
                case 6: s_ += "Re", text(); break;
                case 7:
                case 8:
                    s_ += pick == 7 ? "R" : "Q";
                    konst();
                    break;
                case 9:
                case 10: {
                    s_ += pick == 9 ? "A" : "T";
                    const unsigned n = in_.below(4);
                    for (unsigned i = 0; i < n; ++i) konst();
                    s_ += "E";
                    break;
                }
                default: {
                    // After the path comes the shape of the value: "U" without fields, "T" with
                    // positional ones, "S" with named ones.
                    s_ += "V";
                    path();
                    switch (in_.below(3)) {
                        case 0: s_ += "U"; break;
                        case 1: {
                            s_ += "T";
                            const unsigned n = in_.below(3);
                            for (unsigned i = 0; i < n; ++i) konst();
                            s_ += "E";
                            break;
                        }
                        default: {
                            s_ += "S";
                            const unsigned n = in_.below(3);
                            for (unsigned i = 0; i < n; ++i) {
                                dis();
                                ident();
                                konst();
                            }
                            s_ += "E";
                            break;
                        }
                    }
                    break;
                }
            }
        }
        end(consts_, at);
    }

    Input in_;
    std::string s_;  // the body, after "_R"
    // Offsets into s_ of finished productions, kept apart by kind because a back-reference is
    // parsed as the kind expected where it stands.
    std::vector<size_t> paths_, types_, consts_;
    // A stack with one entry per open binder; binders_ is the sum of its entries.
    std::vector<unsigned> binder_counts_;
    unsigned binders_ = 0;
    int nest_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // 1. The input itself, as far as it is UTF-8.
    auto valid = lumo::core::str::from_utf8(lumo::core::slice::Slice<lumo::u8>(data, size));
    // On invalid UTF-8 only the bytes before the first error are used, possibly none.
    const size_t text_len = valid.is_ok() ? size : valid.error_unchecked().valid_up_to();
    check_symbol(std::string(reinterpret_cast<const char*>(data), text_len));

    // 2. A well-formed v0 name built from the same bytes.
    const std::string sym = Gen(Input{data, size}).symbol();
    // Calls the v0 parser directly, so a rejection here is told apart from try_demangle() below
    // failing to recognise the name.
    auto parsed = dm::v0::demangle(Str(sym.data(), sym.size()));
    check(parsed.is_ok(), "a well-formed v0 name did not validate", sym);
    const Walk w = walk(parsed.value_unchecked().name);
    check(!w.finished || w.error.is_none() || *w.error == dm::v0::ParseError::RecursedTooDeep,
          "a well-formed v0 name printed {invalid syntax}", sym);
    check(dm::try_demangle(Str(sym.data(), sym.size())).is_ok(), "a well-formed v0 name was not recognised", sym);
    check_symbol(sym);
    // Read once per process. Only the variable's presence is tested, so an empty value or 0 turns
    // the printing on too.
    static const bool show_generated = std::getenv("LUMO_DEMANGLE_FUZZ_SHOW") != nullptr;
    if (show_generated) std::printf("%s\n  %s\n", sym.c_str(), show(dm::demangle(Str(sym.data(), sym.size())), false).c_str());
    return 0;
}
