// compile-fail-compiler: clang
// compile-fail-flags: -Werror=dangling-gsl -Werror=dangling
//
// Views that outlive the owner they borrow from. The owners (String, Vec, Box, BoxSlice, BoxStr,
// OwnedFd, FileDesc) and views (Str, Slice, Arguments, BorrowedFd) carry clang's lifetime annotations, so each failing case is
// a dangling-view diagnostic, an error under the flags above; case 0 is everyday code that must
// stay free of them. A view converted from a temporary owner is reported by both analyses (the
// owner/view pair and the annotated conversion), so cases 1, 4 and 12 print two errors for their
// one line.
#include <lumo/interop/std.hpp>
#include <lumo/prelude.hpp>
#include <lumo/std/io/pipe.hpp>
#include <lumo/std/os/fd/owned.hpp>

#include <string_view>

using namespace lumo::prelude;

void take(Str s);
void take_bytes(Slice<u8> b);
Vec<int> make_vec();
lumo::std::os::fd::OwnedFd make_fd();
void take_fd(lumo::std::os::fd::BorrowedFd fd);

// Everyday helpers that case 0 uses; they compile cleanly in every case.
Str first(const String& s LUMO_LIFETIMEBOUND) { return s.as_str(); }
struct Named {
    String name;
    Str view() const { return name.as_str(); }
};

void probe(int x) {
#if LUMO_CASE == 0
    String named = format<"{}">(x);
    Str s = named;
    Str t = named.as_str();
    take(s);
    take(t);
    take(named.as_str());
    take(format<"{}">(x));
    take(format<"{}">(x).as_str());
    take_bytes(format<"{}">(x).as_bytes());
    take(first(named));
    Vec<int> v = make_vec();
    Slice<int> all = v;
    const int* p = v.data();
    int& r = v[0];
    for (int i : make_vec()) (void)i;
    Box<String> boxed = Box<String>::new_(format<"{}">(x));
    Str inside = boxed->as_str();
    lumo::alloc::boxed::BoxStr frozen = format<"{}">(x).into_boxed_str();
    Str frozen_view = frozen;
    std::string_view sv = lumo::interop::to_string_view(named);
    lumo::fmt::Arguments args = lumo::fmt::format_args<"static">();
    take(Named{named}.view());
    lumo::std::os::fd::OwnedFd fd = make_fd();
    lumo::std::os::fd::BorrowedFd lent = fd.as_fd();
    take_fd(lent);
    take_fd(make_fd().as_fd());
    lumo::std::io::PipeReader reader(make_fd());
    const lumo::std::sys::fd::unix::FileDesc& inner = reader.as_inner();
    (void)all, (void)p, (void)r, (void)inside, (void)frozen_view, (void)sv, (void)args, (void)inner;
#elif LUMO_CASE == 1
    Str s = format<"{}">(x);  // expect: object backing the pointer will be destroyed at the end of the full-expression
    take(s);
#elif LUMO_CASE == 2
    Str s = format<"{}">(x).as_str();  // expect: temporary whose address is used as value of local variable 's' will be destroyed
    take(s);
#elif LUMO_CASE == 3
    Slice<u8> b = format<"{}">(x).as_bytes();  // expect: temporary whose address is used as value of local variable 'b' will be destroyed
    take_bytes(b);
#elif LUMO_CASE == 4
    Slice<int> s = make_vec();  // expect: object backing the pointer will be destroyed at the end of the full-expression
    (void)s;
#elif LUMO_CASE == 5
    const int* p = make_vec().data();  // expect: temporary whose address is used as value of local variable 'p' will be destroyed
    (void)p;
#elif LUMO_CASE == 6
    int& r = make_vec()[0];  // expect: temporary bound to local reference 'r' will be destroyed
    (void)r;
#elif LUMO_CASE == 7
    String& r = *Box<String>::new_(format<"{}">(x));  // expect: temporary bound to local reference 'r' will be destroyed
    (void)r;
#elif LUMO_CASE == 8
    Str s = format<"{}">(x).into_boxed_str().as_str();  // expect: temporary whose address is used as value of local variable 's' will be destroyed
    take(s);
#elif LUMO_CASE == 9
    Slice<int> s = make_vec().into_boxed_slice().as_slice();  // expect: temporary whose address is used as value of local variable 's' will be destroyed
    (void)s;
#elif LUMO_CASE == 10
    std::string_view sv = lumo::interop::to_string_view(format<"{}">(x));  // expect: temporary whose address is used as value of local variable 'sv' will be destroyed
    (void)sv;
#elif LUMO_CASE == 11
    lumo::fmt::Arguments a = lumo::fmt::format_args<"{}">(x);  // expect: temporary whose address is used as value of local variable 'a' will be destroyed
    (void)a;
#elif LUMO_CASE == 14
    lumo::std::os::fd::BorrowedFd b = make_fd().as_fd();  // expect: temporary whose address is used as value of local variable 'b' will be destroyed
    take_fd(b);
#elif LUMO_CASE == 15
    const lumo::std::sys::fd::unix::FileDesc& d = lumo::std::io::PipeReader(make_fd()).as_inner();  // expect: temporary bound to local reference 'd' will be destroyed
    (void)d;
#endif
    (void)x;
}

#if LUMO_CASE == 12
// expect: address of stack memory associated with local variable 's' returned
Str local_name(int x) {
    String s = format<"{}">(x);
    return s;
}
#elif LUMO_CASE == 13
// expect: returning address of local temporary object
Str temporary_name(int x) {
    return format<"{}">(x).as_str();
}
#endif
