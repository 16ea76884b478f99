// What the vocabulary headers mark constexpr works in constant evaluation: every check here is a
// static_assert, so this file failing to compile is the failure. The few run-time tests repeat
// some of the same sequences on values the compiler cannot see, so both paths agree.
#include <lumo/core/alloc/layout.hpp>
#include <lumo/core/fmt/arguments.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/fmt/options.hpp>
#include <lumo/core/fmt/write.hpp>
#include <lumo/core/num/error.hpp>
#include <lumo/core/num/nonzero.hpp>
#include <lumo/core/num/traits.hpp>
#include <lumo/core/ops/range.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/str.hpp>
#include <lumo/core/str/validation.hpp>

#include <gtest/gtest.h>

#include <compare>

using lumo::Char;
using lumo::i128;
using lumo::i16;
using lumo::i32;
using lumo::i64;
using lumo::i8;
using lumo::Str;
using lumo::u128;
using lumo::u16;
using lumo::u32;
using lumo::u64;
using lumo::u8;
using lumo::usize;
using lumo::core::option::None;
using lumo::core::option::Option;
using lumo::core::option::Some;
using lumo::core::result::Err;
using lumo::core::result::Ok;
using lumo::core::result::Result;
using lumo::core::slice::Slice;
using lumo::core::slice::SliceMut;
namespace fmt = lumo::core::fmt;
namespace num = lumo::core::num;
using lumo::core::alloc::Layout;
using lumo::core::panic::Location;

namespace {

// A literal type that is not trivially copyable: Option and Result take their other storage path
// (copy, move and destruction of the live side) for it.
struct Counted {
    // The value records how the object got here: a copy adds 1000, a move keeps the number and
    // leaves -1 in the source. After one copy 1 reads 1001, so a needless copy inside Option or
    // Result shows up in the checks below.
    int value;
    constexpr explicit Counted(int v) : value(v) {}
    constexpr Counted(const Counted& o) : value(o.value + 1000) {}
    constexpr Counted(Counted&& o) noexcept : value(o.value) { o.value = -1; }
    // Assignment follows the same scheme as construction, so the number means the same whether a
    // container assigns over a live value or constructs a new one.
    constexpr Counted& operator=(const Counted& o) {
        value = o.value + 1000;
        return *this;
    }
    constexpr Counted& operator=(Counted&& o) noexcept {
        value = o.value;
        o.value = -1;
        return *this;
    }
    // The body is empty, but a destructor written out like this is not trivial, and that alone
    // keeps the type from being trivially copyable. Defaulting it would not be equivalent.
    constexpr ~Counted() {}
};
// Guards the purpose of the type: if it became trivially copyable, the checks using it would
// quietly exercise the trivial storage path instead.
static_assert(!std::is_trivially_copyable_v<Counted>);

// The value 1 appears at indexes 1 and 3, so the slice of indexes 1 to 3 reads 1, 4, 1.
constexpr int kNumbers[] = {3, 1, 4, 1, 5};
// The second letter takes two bytes, so the text is 1 + 2 + 3 = 6 bytes long and the array, with
// its terminator, has 7 elements.
constexpr char kText[] = "h\xC3\xA9llo";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Slice and SliceMut

static_assert([] {
    Slice<int> empty;
    return empty.len() == 0 && empty.is_empty() && empty.begin() == empty.end();
}());
static_assert([] {
    Slice<int> s(kNumbers);
    return s.len() == 5 && !s.is_empty() && s.data() == kNumbers && s[2] == 4 && s.end() - s.begin() == 5;
}());
static_assert([] {
    Slice<int> s(kNumbers);
    // Bounds are a start and an exclusive end, so 1 to 4 gives three elements. A start equal to
    // the length is allowed and gives an empty slice, as slice(5, 5) shows below.
    Slice<int> mid = s.slice(1, 4);
    return mid.len() == 3 && mid[0] == 1 && mid[2] == 1 && s.slice_from(3).len() == 2 && s.slice_to(2)[1] == 1 &&
           s.slice(5, 5).is_empty();
}());
static_assert([] {
    Slice<int> s(kNumbers);
    // A separate array with the same numbers, so equality has to compare elements and not
    // addresses. The 0 to 3 slice has the same length but different contents and must differ.
    int other[] = {1, 4, 1};
    return s.slice(1, 4) == Slice<int>(other) && !(s.slice(0, 3) == Slice<int>(other)) && Slice<int>() == Slice<int>();
}());
static_assert([] {
    int a[] = {1, 2, 3};
    SliceMut<int> m(a);
    m[0] = 7;
    // The sub-slice views the same array: its index 1 is index 2 of a. After both writes a holds
    // 7, 2, 9, which gives the sum of 18.
    SliceMut<int> tail = m.slice(1, 3);
    tail[1] = 9;
    // A mutable slice converts to a read-only one over the same elements, so the write of 9 is
    // visible through it.
    Slice<int> read = m;
    int sum = 0;
    for (int v : m) sum += v;
    return a[0] == 7 && a[2] == 9 && read.len() == 3 && read[2] == 9 && sum == 18 && SliceMut<int>().is_empty();
}());

// ---------------------------------------------------------------------------------------------
// Str

static_assert(Str("abc").len() == 3 && Str().is_empty() && Str("").is_empty());
// Neither way of building the text counts the terminator, so both give 6 and not the array's 7.
static_assert(Str(kText).len() == 6 && Str::from_array(kText).len() == 6);
static_assert([] {
    // from_array stops at the first zero byte and not at the end of the array: the length is 2 and
    // the z after the zero is left out.
    constexpr char padded[8] = {'a', 'b', 0, 'z'};
    return Str::from_array(padded).len() == 2;
}());
static_assert(Str("abc") == Str("abc") && !(Str("abc") == Str("abd")) && !(Str("ab") == Str("abc")));
// A default Str, an empty literal and a zero-length view into other text are all equal, whatever
// their pointers are.
static_assert(Str() == Str("") && Str("") == Str(kText, 0));
// Order goes byte by byte first and by length only when one text is a prefix of the other, so b
// comes after abc although it is shorter.
static_assert(Str("abc") < Str("abd") && Str("ab") < Str("abc") && Str("b") > Str("abc"));
static_assert((Str("abc") <=> Str("abc")) == std::strong_ordering::equal && (Str() <=> Str("a")) < 0);
// The second argument is an end, not a count: 1 to 3 gives the two bytes el, where a count of 3
// would give ell.
static_assert(Str("hello").slice_unchecked(1, 3) == Str("el") && Str("hello").byte_unchecked(4) == 'o');
static_assert(Str("hello").data()[0] == 'h');

// ---------------------------------------------------------------------------------------------
// Option

static_assert([] {
    Option<int> none;
    Option<int> also_none = None;
    Option<int> some = 5;
    return none.is_none() && !none && also_none == None && some.is_some() && bool(some) && some.unwrap() == 5 &&
           *some == 5 && Some(5) == some && !(some == none);
}());
static_assert([] {
    Option<int> o;
    // emplace returns a reference to the stored value, so the increment changes the Option itself
    // from 3 to 4.
    int& v = o.emplace(3);
    v += 1;
    bool held = o.is_some() && *o == 4;
    o.reset();
    return held && o.is_none();
}());
static_assert([] {
    Option<int> o = 8;
    // take hands the value out and leaves the Option empty, so the second call finds nothing and
    // returns None.
    Option<int> taken = o.take();
    Option<int> again = o.take();
    return taken == Some(8) && o.is_none() && again.is_none();
}());
static_assert([] {
    Option<int> o = 1;
    // replace returns the previous state, not just a previous value: on an empty Option it yields
    // None and still stores the new value.
    Option<int> old = o.replace(2);
    Option<int> empty;
    Option<int> none_before = empty.replace(3);
    return old == Some(1) && o == Some(2) && none_before.is_none() && empty == Some(3);
}());
static_assert(Option<int>().unwrap_or(7) == 7 && Option<int>(2).unwrap_or(7) == 2);
// expect is called here on a temporary and, in the lambda, on a const object, so both must be
// usable in constant evaluation. A panic would make the expression non-constant and stop
// compilation.
static_assert(Option<int>(6).expect("six") == 6 && [] {
    const Option<int> o = 2;
    return o.expect("two") == 2 && o.unwrap() == 2 && *o == 2;
}());
static_assert([] {
    // The mapping function may change the type, here from int 21 to long 42, and on an empty
    // Option the result is empty too.
    const Option<int> o = 21;
    Option<long> doubled = o.map([](const int& v) { return long(v) * 2; });
    Option<long> nothing = Option<int>().map([](const int& v) { return long(v); });
    return doubled == Some(42L) && nothing.is_none();
}());
static_assert([] {
    Option<Str> name = Str("ada");
    // The operands of && run left to right, so name is read before the last one moves it out. Keep
    // the rvalue unwrap last.
    return name->len() == 3 && name.unwrap_unchecked() == Str("ada") && static_cast<Option<Str>&&>(name).unwrap() == Str("ada");
}());
static_assert([] {
    int x = 4;
    // An Option of a reference refers to x and holds no copy, so assigning 5 through it changes x.
    Option<int&> r = x;
    *r = 5;
    Option<int&> none;
    return x == 5 && r.is_some() && none.is_none() && none == None && r.unwrap() == 5;
}());
// The non-trivial storage path: copies, moves, emplace over a value, reset and take.
static_assert([] {
    // b is copied once and reads 1001, while c is moved and keeps 1. d receives a copy of b, which
    // emplace overwrites with 5; take moves that 5 into t, and replace passes it on to r, leaving
    // 9 in t. Not one of the moves may add 1000.
    Option<Counted> a = Counted(1);
    Option<Counted> b = a;  // copy
    Option<Counted> c = static_cast<Option<Counted>&&>(a);  // move
    Option<Counted> d;
    d = b;
    d.emplace(5);
    Option<Counted> t = d.take();
    Option<Counted> r = t.replace(Counted(9));
    return b->value == 1001 && c->value == 1 && d.is_none() && t->value == 9 && r->value == 5 &&
           Option<Counted>().unwrap_or(Counted(3)).value == 3;
}());

// ---------------------------------------------------------------------------------------------
// Result

static_assert([] {
    // The alternative passed to unwrap_or counts only on the error side: Ok(1) gives 1 and an
    // error gives 9.
    Result<int, Str> ok = Ok(3);
    Result<int, Str> err = Err(Str("bad"));
    return ok.is_ok() && !ok.is_err() && err.is_err() && ok.value_unchecked() == 3 && err.error_unchecked() == Str("bad") &&
           Result<int, Str>(Ok(1)).unwrap_or(9) == 1 && Result<int, Str>(Err(Str("x"))).unwrap_or(9) == 9;
}());
static_assert([] {
    // With void as the success type there is nothing to store for Ok, yet equality still has to
    // tell the two sides apart.
    Result<void, int> ok = Ok();
    Result<void, int> err = Err(4);
    return ok.is_ok() && err.is_err() && err.error_unchecked() == 4 && ok == Result<void, int>(Ok()) && !(ok == err);
}());
static_assert([] {
    // Both hold the number 1, so only the side distinguishes them. ok() and err() turn one side
    // into an Option and return None for the other.
    Result<int, int> a = Ok(1);
    Result<int, int> b = Err(1);
    return !(a == b) && a == Result<int, int>(Ok(1)) && Result<int, int>(Ok(5)).ok() == Some(5) &&
           Result<int, int>(Err(6)).err() == Some(6) && Result<int, int>(Ok(5)).err().is_none();
}());
static_assert([] {
    // These cover const objects, temporaries and the void form, since the accessors can be reached
    // through each of them.
    const Result<int, int> ok = Ok(3);
    const Result<int, int> err = Err(4);
    Result<void, int> void_ok = Ok();
    const Result<void, int> void_err = Err(5);
    // No result to compare here: these calls pass by not panicking, since a panic cannot occur in
    // a constant expression.
    void_ok.unwrap();
    void_ok.expect("fine");
    return ok.unwrap() == 3 && Result<int, int>(Ok(7)).unwrap() == 7 && Result<int, int>(Ok(8)).expect("eight") == 8 &&
           err.unwrap_err() == 4 && Result<int, int>(Err(9)).unwrap_err() == 9 && void_err.unwrap_err() == 5 &&
           Result<void, int>(Err(6)).err() == Some(6);
}());
static_assert([] {
    // The Ok value is moved in and stays 2, and copying the whole Result copies it once, giving
    // 1002. Moving r out comes last in the condition because it empties the Counted inside r.
    Result<Counted, int> r = Ok(Counted(2));
    Result<Counted, int> copy = r;
    return r.is_ok() && copy.value_unchecked().value == 1002 && static_cast<Result<Counted, int>&&>(r).unwrap_or(Counted(0)).value == 2;
}());

// ---------------------------------------------------------------------------------------------
// FormattingOptions

static_assert([] {
    // The default state has fill set to a space and everything else unset, so an unset width or
    // precision reads as None and not as zero.
    fmt::FormattingOptions o;
    return o.flags() == fmt::FormattingOptions::DEFAULT && o.get_fill() == U' ' && o.get_align().is_none() &&
           o.get_width().is_none() && o.get_precision().is_none() && o.get_sign().is_none() && !o.get_alternate() &&
           !o.get_sign_aware_zero_pad() && o.get_debug_as_hex().is_none();
}());
static_assert([] {
    fmt::FormattingOptions o;
    // The setters chain on the same object, so all eight settings are made in one expression and
    // must not disturb each other.
    o.fill(U'\u00e9')
        .align(fmt::Alignment::Center)
        .width(Option<u16>(12))
        .precision(Option<u16>(3))
        .sign(fmt::Sign::Plus)
        .alternate(true)
        .sign_aware_zero_pad(true)
        .debug_as_hex(fmt::DebugAsHex::Upper);
    bool set = o.get_fill() == U'\u00e9' && o.get_align() == Some(fmt::Alignment::Center) && o.get_width() == Some(u16(12)) &&
               o.get_precision() == Some(u16(3)) && o.get_sign() == Some(fmt::Sign::Plus) && o.get_alternate() &&
               o.get_sign_aware_zero_pad() && o.get_debug_as_hex() == Some(fmt::DebugAsHex::Upper);
    // Passing None clears an option, and the raw width field must go back to 0 along with it. The
    // fill is not touched here and has to survive clearing the alignment; the hex mode switches
    // from upper to lower.
    o.align(None).width(None).precision(None).sign(None).alternate(false).debug_as_hex(fmt::DebugAsHex::Lower);
    bool cleared = o.get_align().is_none() && o.get_width().is_none() && o.width_field() == 0 && o.get_precision().is_none() &&
                   o.get_sign().is_none() && !o.get_alternate() && o.get_debug_as_hex() == Some(fmt::DebugAsHex::Lower) &&
                   o.get_fill() == U'\u00e9';
    return set && cleared;
}());
static_assert([] {
    // Three routes to the same state: raw flags and fields in the constructor, the named setter,
    // and the raw setters. Equality needs them to agree, so the width setter must add the WIDTH
    // flag as well as store the 5.
    fmt::FormattingOptions a(fmt::FormattingOptions::DEFAULT | fmt::FormattingOptions::WIDTH, 5, 0);
    fmt::FormattingOptions b;
    b.width(Option<u16>(5));
    fmt::FormattingOptions c;
    c.set_flags(b.flags());
    c.set_width_field(5);
    c.set_precision_field(0);
    return a == b && b == c && !(a == fmt::FormattingOptions());
}());

// The formatter's option accessors, over a sink that is never written to.
namespace {
// The formatter needs a sink to refer to, but the check below reads options only. write_str is
// therefore not constexpr, and a formatter that wrote anything in that check would not compile.
class NullSink final : public fmt::Write {
public:
    fmt::Result write_str(Str) override { return Ok(); }
};
}  // namespace

static_assert([] {
    NullSink sink;
    fmt::FormattingOptions o;
    o.fill(U'*').align(fmt::Alignment::Right).width(Option<u16>(9)).alternate(true).sign(fmt::Sign::Minus);
    // The formatter reports width and precision as usize although the options take them as u16,
    // hence the usize(9) in the comparison.
    fmt::Formatter f(sink, o);
    bool read = f.fill() == U'*' && f.align() == Some(fmt::Alignment::Right) && f.width() == Some(usize(9)) &&
                f.precision().is_none() && f.alternate() && f.sign_minus() && !f.sign_plus() &&
                f.sign() == Some(fmt::Sign::Minus) && !f.sign_aware_zero_pad() && !f.debug_lower_hex() &&
                !f.debug_upper_hex() && &f.sink() == &sink && f.options() == o;
    // options_mut gives access to the formatter's own options, so the precision set through it is
    // seen by f.precision(). set_options then replaces everything, which brings back the space
    // fill and the missing width.
    f.options_mut().precision(Option<u16>(2));
    bool changed = f.precision() == Some(usize(2));
    f.set_options(fmt::FormattingOptions());
    return read && changed && f.width().is_none() && f.fill() == U' ';
}());

// ---------------------------------------------------------------------------------------------
// Layout

static_assert(Layout::new_<u64>().size() == 8 && Layout::new_<u64>().align() == alignof(u64));
static_assert(Layout::from_size_align(16, 8).is_ok() && Layout::from_size_align(16, 8).value_unchecked().size() == 16);
// An alignment must be a power of two, so 3 and 0 are refused. The size limit depends on the
// alignment: MAX_SIZE is accepted with alignment 1 but refused with 2, where rounding up would
// pass the limit.
static_assert(Layout::from_size_align(1, 3).is_err() && Layout::from_size_align(1, 0).is_err() &&
              Layout::from_size_align(Layout::MAX_SIZE, 2).is_err() && Layout::from_size_align(Layout::MAX_SIZE, 1).is_ok());
// Four elements of 4 bytes give 16. An element count whose byte size overflows usize is an error
// and does not wrap to a small layout.
static_assert(Layout::array<u32>(4).value_unchecked() == Layout::from_size_align_unchecked(16, 4) &&
              Layout::array<u64>(~usize{0}).is_err() && Layout::array_of(3, 5, 1).value_unchecked().size() == 15);
// Size 5 needs 3 more bytes to reach the multiple 8. The last check asks about an alignment larger
// than the layout's own: from 8 to 16 takes 8 bytes.
static_assert(Layout::from_size_align_unchecked(5, 4).padding_needed_for(4) == 3 &&
              Layout::from_size_align_unchecked(5, 4).pad_to_align() == Layout::from_size_align_unchecked(8, 4) &&
              Layout::from_size_align_unchecked(8, 8).padding_needed_for(16) == 8);
// align_to can only raise the alignment: 1 becomes 8, but 4 stays 4 when 2 is asked for. An
// alignment that is not a power of two is refused here as well.
static_assert(Layout::from_size_align_unchecked(3, 1).align_to(8).value_unchecked().align() == 8 &&
              Layout::from_size_align_unchecked(3, 4).align_to(2).value_unchecked().align() == 4 &&
              Layout::from_size_align_unchecked(3, 1).align_to(3).is_err());
static_assert([] {
    // The u32 cannot start at offset 1, so 3 bytes of padding put it at offset 4; the combined
    // layout has size 8 and takes the larger alignment, 4.
    auto r = Layout::from_size_align_unchecked(1, 1).extend(Layout::new_<u32>());
    // Already at the maximum size, so adding four bytes has to be reported as an error.
    auto over = Layout::from_size_align_unchecked(Layout::MAX_SIZE, 1).extend(Layout::new_<u32>());
    return r.is_ok() && r.value_unchecked().offset == 4 && r.value_unchecked().layout == Layout::from_size_align_unchecked(8, 4) &&
           over.is_err();
}());

// ---------------------------------------------------------------------------------------------
// Location

static_assert([] {
    // The line check counts back two lines from the return statement, so this declaration must
    // stay exactly two lines above it. Inserting anything in between breaks the assertion. The
    // fixed location keeps the numbers it is given, and its file name is 12 characters long.
    constexpr Location here = Location::caller();
    constexpr Location fixed = Location::fixed("library/x.rs", 12, 5);
    return here.line() == __LINE__ - 2 && here.column() > 0 && here.file_len() > 0 && fixed.line() == 12 &&
           fixed.column() == 5 && fixed.file_len() == 12 && fixed.file_ptr()[0] == 'l';
}());
static_assert(Location::caller("a/b.cpp", 3, 4).file_len() == 7);
static_assert([] {
    lumo::core::panic::CallSite site;
    lumo::core::panic::CallSite forwarded(Location::fixed("f.cpp", 9, 1));
    lumo::core::slice::Index ix(3);
    return site.line == __LINE__ - 3 && site.location().line() == site.line && forwarded.line == 9 &&
           forwarded.location().file_len() == 5 && ix.i == 3 && ix.location().line() == __LINE__ - 2;
}());
// This constructor is given the length of the name explicitly, 4 for file, followed by line and
// column.
static_assert(Location("file", 4, 1, 2).line() == 1);

// ---------------------------------------------------------------------------------------------
// Characters, integers, ranges, formatting arguments

static_assert([] {
    struct Case {
        Char c;
        usize len;
        u8 first, last;
    };
    // One character for each encoded length from 1 to 4, plus the highest code point. Only the
    // first and last bytes are listed: the euro sign, for example, is E2 82 AC, so E2 and AC.
    constexpr Case cases[] = {
        {U'A', 1, 0x41, 0x41}, {U'\u00e9', 2, 0xC3, 0xA9}, {U'\u20ac', 3, 0xE2, 0xAC}, {U'\U0001F600', 4, 0xF0, 0x80},
        {U'\U0010FFFF', 4, 0xF4, 0xBF},
    };
    for (const Case& k : cases) {
        // Four bytes is the longest encoding, so the buffer fits every row. The last byte is found
        // through the returned length, which is compared first.
        char buf[4] = {};
        usize n = fmt::encode_utf8(k.c, buf);
        if (n != k.len || u8(buf[0]) != k.first || u8(buf[n - 1]) != k.last) return false;
    }
    return true;
}());

static_assert(num::IntTraits<u8>::MAX_VALUE == 255 && num::IntTraits<i8>::MIN_VALUE == -128 &&
              num::IntTraits<i64>::BIT_COUNT == 64 && num::IntTraits<u128>::MAX_VALUE == ~u128(0) &&
              num::IntTraits<i128>::MIN_VALUE < 0 && !num::IntTraits<u32>::IS_SIGNED && num::IntTraits<i16>::IS_SIGNED);
// A const-qualified integer still counts, but bool, char and Char do not, although the language
// treats bool and char as integral types.
static_assert(num::Integer<const int> && !num::Integer<bool> && !num::Integer<char> && !num::Integer<Char>);
// The result type is unsigned because the magnitude of the smallest value does not fit the signed
// type: an i8 ends at 127, while the answer for -128 is 128.
static_assert(num::unsigned_abs(i8(-128)) == 128 && num::unsigned_abs(i64(-5)) == 5 && num::unsigned_abs(u16(7)) == 7);
// Conversion depends on the value, whatever the widths and signs: 255 fits u8, and 256 and -1 fail
// with opposite overflow kinds. 0x80000000 is one above the largest i32, and an i128 of -1 must
// not turn into a huge u64.
static_assert(num::try_from<u8>(255).value_unchecked() == 255 &&
              num::try_from<u8>(256).error_unchecked().kind() == num::IntErrorKind::PosOverflow &&
              num::try_from<u8>(-1).error_unchecked().kind() == num::IntErrorKind::NegOverflow &&
              num::try_from<i8>(-128).value_unchecked() == -128 &&
              num::try_from<i8>(i64(-129)).error_unchecked().kind() == num::IntErrorKind::NegOverflow &&
              num::try_from<i32>(u32(0x80000000)).is_err() && num::try_from<u64>(i128(-1)).is_err() &&
              num::try_from<i128>(~u64(0)).value_unchecked() == i128(~u64(0)) && num::try_from<u16>(u128(65535)).is_ok());
static_assert(num::ParseIntError(num::IntErrorKind::Empty).kind() == num::IntErrorKind::Empty &&
              num::ParseIntError(num::IntErrorKind::Zero) == num::ParseIntError(num::IntErrorKind::Zero));

static_assert([] {
    // Zero is refused in two ways: new_ returns None, while try_from returns an error of kind
    // Zero. new_unchecked makes no such report, so its caller must already know the value is not
    // zero.
    auto five = num::NonZero<u32>::new_(5);
    auto zero = num::NonZero<u32>::new_(0);
    auto tried = num::NonZero<i8>::try_from(0);
    auto big = num::NonZero<i64>::new_unchecked(-9);
    return five.is_some() && five->get() == 5 && zero.is_none() && tried.is_err() &&
           tried.error_unchecked().kind() == num::IntErrorKind::Zero && big.get() == -9 &&
           num::NonZero<i64>::try_from(3).value_unchecked() > big && five == Some(num::NonZero<u32>::new_unchecked(5));
}());

// The end is excluded, so 2 to 5 contains 2 but not 5. Equal bounds make a range empty, and so
// does a start above the end, as in 6 to 5.
static_assert(lumo::core::ops::Range<int>{2, 5}.contains(2) && !lumo::core::ops::Range<int>{2, 5}.contains(5) &&
              lumo::core::ops::Range<int>{5, 5}.is_empty() && lumo::core::ops::Range<int>{6, 5}.is_empty() &&
              !lumo::core::ops::Range<int>{1, 2}.is_empty() &&
              lumo::core::ops::Range<int>{1, 2} == lumo::core::ops::Range<int>{1, 2} &&
              lumo::core::ops::RangeFull{} == lumo::core::ops::RangeFull{});

static_assert([] {
    // Text without arguments stays available as a whole through as_str.
    fmt::Arguments a = fmt::Arguments::new_const(Str("static"));
    // A count argument carries its number in count and leaves the value pointer null, which sets
    // it apart from an argument built from a value and a function.
    fmt::Argument count = fmt::Argument::from_count(7);
    fmt::Argument value = fmt::Argument::from_fn(nullptr, nullptr);
    return a.is_static() && a.as_str() == Some(Str("static")) && count.count == 7 && count.value == nullptr &&
           value.fmt == nullptr;
}());

static_assert([] {
    // An error may carry no length for the invalid part; that must read back as None, and the two
    // errors must not compare equal.
    lumo::core::str::Utf8Error e(4, u8(2));
    lumo::core::str::Utf8Error cut(1, None);
    return e.valid_up_to() == 4 && e.error_len() == Some(u8(2)) && cut.error_len().is_none() && !(e == cut);
}());

// ---------------------------------------------------------------------------------------------
// The same sequences where the compiler cannot see the values.

namespace {
// Hides a value from the optimiser: the empty assembly statement claims to read and write v in
// memory, so the compiler cannot assume it is unchanged. Without this, the test below could be
// folded at compile time and would not exercise the run-time path.
template <class T>
T opaque(T v) {
    asm volatile("" : "+m"(v));
    return v;
}
}  // namespace

TEST(Constexpr, RunTimeAgreesWithConstantEvaluation) {
    Option<int> o;
    o.emplace(opaque(3));
    // The old 3 comes back and 4 takes its place; the take() on the next line then returns that 4,
    // not the fallback 0, and leaves the Option empty.
    EXPECT_EQ(o.replace(opaque(4)).unwrap(), 3);
    EXPECT_EQ(o.take().unwrap_or(0), 4);
    EXPECT_TRUE(o.is_none());
    // Index 2 of the slice starting at 1 is index 3 of the array, which holds 1.
    EXPECT_EQ(Slice<int>(kNumbers).slice(opaque<usize>(1), 4)[2], 1);
    EXPECT_EQ(Slice<int>().len(), 0u);
    EXPECT_NE(Slice<int>().data(), nullptr);  // non-null outside constant evaluation
    // Here the length has to be found from a bare pointer at run time, and it must match the one
    // from_array takes from the array.
    EXPECT_TRUE(Str(opaque(kText + 0)) == Str::from_array(kText));
    EXPECT_EQ(num::try_from<u8>(opaque(300)).is_err(), true);
    char buf[4];
    EXPECT_EQ(fmt::encode_utf8(opaque(U'\u20ac'), buf), 3u);
    // The value is moved into c and stays 1. The one copy that follows gives 1001, the same count
    // as in the constant-evaluated check.
    Option<Counted> c = Counted(opaque(1));
    Option<Counted> copy = c;
    EXPECT_EQ(copy->value, 1001);
}
