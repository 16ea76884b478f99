// The DWARF line reader is private to the library (hidden in the shared object), so the tests
// link their own copy of it, built from the same source.
#include "../../library/std/src/sys/backtrace/dwarf/line.cpp"
