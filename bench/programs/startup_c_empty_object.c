// The empty C program, linked against startup_empty_object (which needs libgcc_s) the way
// startup_lumo is linked against the library: the start-up floor of any such library.
int lumo_bench_empty_object(void);

int main(void) { return lumo_bench_empty_object(); }
