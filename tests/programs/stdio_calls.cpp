// The system calls of standard output, for a test that runs this under strace: each complete
// line is one write, a partial line waits for its newline, the last partial line goes out at exit.
#include <lumo/prelude.hpp>

using namespace lumo::prelude;

int main() {
    for (int i = 0; i < 3; ++i) println<"{} {} {} {}">(i, i * 10, -i, Str("text"));
    print<"par">();
    print<"tial">();
    println<"">();
    print<"a\nb">();
    print<"tail">();
    return 0;
}
