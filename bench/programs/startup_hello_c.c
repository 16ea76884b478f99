// The peer of startup_hello_lumo: the same program in C. Its output goes to /dev/null in the
// benchmark, so stdio buffers the line and writes it once at exit, as the line writer does.
#include <stdio.h>

int main(void) {
    puts("hello");
    return 0;
}
