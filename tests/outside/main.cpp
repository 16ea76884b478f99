// Sees only the installed headers and shared object. Each line leans on another part of the
// installed copy: formatting, the interop header with the C++ library, a spawned thread whose
// panic comes back through join(), and a panic caught in the main thread (the library's
// personality routine and the unwinder, from a program built outside the tree).
#include <lumo/interop/std.hpp>
#include <lumo/prelude.hpp>
#include <lumo/std/panic/catch_unwind.hpp>
#include <lumo/std/panic/panic_hook.hpp>
#include <lumo/std/thread/builder.hpp>

#include <string>

using namespace lumo::prelude;

int main() {
    println<"outside {} {:#x}">(1, 255);

    std::string text = "caf\xC3\xA9 \xFF";  // the last byte is not UTF-8
    println<"interop {:?} {}">(text, text.size());

    auto worker = lumo::std::thread::spawn([] {
        Vec<u64> squares;
        for (u64 i = 1; i <= 4; ++i) squares.push(i * i);
        if (squares.len() == 4) panic("worker saw {} squares", squares.len());
        return squares.len();
    });
    auto joined = static_cast<decltype(worker)&&>(worker).join();
    println<"thread {}">(joined.is_err() ? lumo::std::panicking::payload_as_str(joined.error_unchecked().as_any_ref())
                                         : Str("returned"));

    auto caught = lumo::std::panic::catch_unwind([] {
        Vec<i32> empty;
        return empty[2];
    });
    println<"caught {}">(caught.is_err() ? lumo::std::panicking::payload_as_str(caught.error_unchecked().as_any_ref())
                                         : Str("nothing"));
    return 0;
}
