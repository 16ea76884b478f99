// Where library panics say they happened: every panic a program can reach reports the
// program's own position or a repository-relative one ("library/..."), never a path of the
// machine that built the library or of the installed headers.
#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/alloc/fmt/format.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/alloc/sync/arc.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/num/int.hpp>
#include <lumo/core/num/overflow_panic.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/panic.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/str.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/child.hpp"
#include "support/sink.hpp"

using lumo::Char;
using lumo::Str;
using lumo::u8;
using lumo::usize;
using lumo::alloc::string::String;
using lumo::alloc::sync::Arc;
using lumo::alloc::sync::Weak;
using lumo::alloc::vec::Vec;
using lumo::core::option::None;
using lumo::core::option::Option;
namespace fmt = lumo::core::fmt;

namespace {

// Converting -1 to an unsigned type wraps around to its greatest value.
constexpr usize USIZE_MAX = static_cast<usize>(-1);

// Not inlined, so the null pointer reaches Str at run time and not as a constant visible at the
// call.
[[gnu::noinline]] const char* null_text() { return nullptr; }

// An Arc whose strong (or weak) counter says 2^63 owners were leaked; `w` gets a handle first.
Arc<int> leaked(bool weak, Weak<int>* w = nullptr) {
    Arc<int> a = Arc<int>::new_(1);
    // Has to come before the counter is overwritten: with `weak` set, downgrade() would otherwise
    // meet the huge count and panic here instead of in the case under test.
    if (w != nullptr) *w = Arc<int>::downgrade(a);
    // as_ptr() points at the value inside the shared block, so stepping back by DATA_OFFSET
    // reaches the start, where the counters can be accessed. With a 64-bit usize the stored number
    // is 2^63 - 1 + 1 = 2^63.
    auto* inner = reinterpret_cast<lumo::alloc::sync::ArcInner<int>*>(
        const_cast<u8*>(reinterpret_cast<const u8*>(a.as_ptr())) - lumo::alloc::sync::ArcInner<int>::DATA_OFFSET);
    (weak ? inner->weak : inner->strong).store((USIZE_MAX >> 1) + 1, lumo::core::sync::atomic::Ordering::Relaxed);
    return a;
}

struct Case {
    const char* name;
    // A plain function pointer, so a case cannot capture anything and has to build all it needs
    // itself.
    void (*run)();
};

}  // namespace

// The BoxSlice::from and BoxStr::from cases pass slices longer than any memory: the reservation
// panics before an element is read, but GCC follows the constant lengths into the copies after it
// and warns about those copies, which never run.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
TEST(PanicLocations, AreTheCallersOrRepositoryRelative) {
    const Case cases[] = {
        // core
        {"Option::unwrap", [] { (void)Option<int>().unwrap(); }},
        {"Option::expect", [] { (void)Option<int>().expect("wanted"); }},
        {"*Option", [] { (void)*Option<int>(None); }},
        {"Option<T&>::unwrap", [] { (void)Option<int&>().unwrap(); }},
        {"Result::unwrap", [] {
             // The cast turns `r` into an rvalue, as unwrap() is called on a result that is given
             // up.
             lumo::core::result::Result<int, int> r = lumo::core::result::Err(1);
             (void)static_cast<decltype(r)&&>(r).unwrap();
         }},
        {"Result::unwrap_err", [] {
             lumo::core::result::Result<int, int> r = lumo::core::result::Ok(1);
             (void)static_cast<decltype(r)&&>(r).unwrap_err();
         }},
        {"slice index", [] {
             const int a[] = {1};
             (void)lumo::core::slice::Slice<int>(a)[3];
         }},
        {"slice range", [] {
             // The range 0 to 2 ends one past the single element, so the end is what is out of
             // range, not the start.
             const int a[] = {1};
             (void)lumo::core::slice::Slice<int>(a).slice(0, 2);
         }},
        {"Str from null", [] { (void)Str(null_text()); }},
        {"panic", [] { lumo::core::panicking::panic("boom {}", 1); }},
        {"assert_eq", [] { lumo::core::panicking::assert_eq(1, 2); }},
        {"parse radix", [] { (void)lumo::core::num::from_str_radix<int>("1", 40); }},
        {"overflow", [] { lumo::core::num::imp::overflow_panic::add(); }},
        {"count out of range", [] { (void)lumo_test::render(fmt::format_args<"{:1$}">(Str("x"), 70000)); }},
        {"Display of a non-scalar", [] { (void)lumo_test::render(fmt::format_args<"{}">(Char(0xD800))); }},
        {"Formatter::write_char", [] {
             lumo_test::StringSink s;
             fmt::Formatter f(s);
             (void)f.write_char(0xD800);
         }},
        {"a map value before its key", [] {
             // An entry of a map needs its key first, so calling value() on a new builder breaks
             // the order and panics.
             lumo_test::StringSink s;
             fmt::Formatter f(s);
             (void)f.debug_map().value(1).finish();
         }},
        // alloc
        {"Vec index", [] { (void)Vec<int>()[0]; }},
        {"Vec insert", [] { Vec<int>().insert(1, 1); }},
        {"Vec remove", [] { (void)Vec<int>().remove(0); }},
        {"Vec reserve", [] { Vec<u8>().reserve(USIZE_MAX); }},
        {"Vec with_capacity", [] { (void)Vec<lumo::u64>::with_capacity(USIZE_MAX / 4); }},
        {"BoxSlice index", [] { (void)lumo::alloc::boxed::BoxSlice<int>()[0]; }},
        // A slice longer than any block: the reservation fails before an element is read.
        {"BoxSlice::from", [] {
             // USIZE_MAX / 4 elements of eight bytes come to about twice what a usize can hold, so
             // the size in bytes cannot even be computed without overflow.
             const lumo::u64 one = 1;
             (void)lumo::alloc::boxed::BoxSlice<lumo::u64>::from(lumo::core::slice::Slice<lumo::u64>(&one, USIZE_MAX / 4));
         }},
        {"BoxStr::from", [] {
             const char one = 'x';
             (void)lumo::alloc::boxed::BoxStr::from(Str(&one, USIZE_MAX));
         }},
        {"String push", [] { String().push(0xD800); }},
        {"String truncate", [] { String::from("é").truncate(1); }},
        {"String reserve", [] { String().reserve(USIZE_MAX); }},
        {"StringWriter::write_char", [] {
             // 0xDFFF is the last surrogate and 0xD800 the first. Neither is a Unicode scalar
             // value, so neither can be encoded as UTF-8.
             String t;
             lumo::alloc::string::StringWriter w(t);
             (void)w.write_char(0xDFFF);
         }},
        {"format", [] { (void)lumo::alloc::fmt::format<"{:>3}">(Char(0x110000)); }},
        {"Arc copy", [] {
             Arc<int> a = leaked(false);
             Arc<int> b = a;
         }},
        {"Arc assignment", [] {
             // `b` starts with a block of its own, so the panic comes from taking a further handle
             // on `a` during the assignment.
             Arc<int> a = leaked(false);
             Arc<int> b = Arc<int>::new_(2);
             b = a;
         }},
        {"Arc::downgrade", [] { (void)Arc<int>::downgrade(leaked(true)); }},
        {"Weak::upgrade", [] {
             // The weak handle is made while the strong count is still normal, so upgrade() is the
             // first operation to meet the oversized count.
             Weak<int> w;
             Arc<int> a = leaked(false, &w);
             (void)w.upgrade();
         }},
        {"Weak copy", [] {
             // Here the weak counter is the oversized one. `w` was obtained before that, and
             // copying it is what panics.
             Weak<int> w;
             Arc<int> a = leaked(true, &w);
             Weak<int> copy = w;
         }},
        {"Arc block layout", [] {
             (void)lumo::alloc::sync::arcinner_layout_for_value_layout(
                 lumo::core::alloc::Layout::from_size_align(USIZE_MAX >> 1, 8).unwrap());
         }},
    };
    for (const Case& c : cases) {
        // Holds the reported position as text, or nothing when the case ran to its end without a
        // panic.
        auto loc = lumo_test::panic_location(c.run);
        if (!loc.has_value()) {
            ADD_FAILURE() << c.name << " did not panic";
            // Goes on with the remaining cases, since there is no position to look at for this
            // one.
            continue;
        }
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The colon makes sure that the whole file name was compared.
        bool here = loc->rfind(__FILE__ ":", 0) == 0;
        // Being a prefix test, it rejects an absolute path that merely has a "library/" directory
        // somewhere inside it.
        bool library = loc->rfind("library/", 0) == 0;
        EXPECT_TRUE(here || library) << c.name << " reported " << *loc;
    }
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
