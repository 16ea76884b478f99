// An empty shared object that needs the unwinder, as the library does: what loading one more
// object found through the program's RUNPATH costs, whatever it holds.
int lumo_bench_empty_object(void) { return 0; }
