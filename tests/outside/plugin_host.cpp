// Loads the plugin (linked, so the loader resolves it through the RUNPATH) and runs it:
// prints the plugin's line, then "host <sum>".
#include <cstdio>

extern "C" long lumo_outside_plugin_run(int n);

int main() {
    long sum = lumo_outside_plugin_run(3);
    std::printf("host %ld\n", sum);
    return sum == 60 ? 0 : 1;
}
