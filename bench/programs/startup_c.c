// The peer of startup_lumo: the same empty program in C, linked against the C library only.
int main(void) { return 0; }
