// Uses the library's thread-locals as the argument says, on a second thread, then makes two
// pthread keys of its own and prints their numbers, which tells whether the library made one:
//
//   tls_keys nothing | local-key | list
#include <lumo/std/sys/thread_local_/destructors.hpp>
#include <lumo/std/thread/local.hpp>

#include <pthread.h>
#include <stdio.h>
#include <string.h>

namespace {
struct Counted {
    int n = 0;
};
thread_local constinit lumo::std::thread::LocalKey<Counted> VALUE;
void nothing(void*) {}

void* body(void* arg) {
    const char* scenario = static_cast<const char*>(arg);
    if (strcmp(scenario, "local-key") == 0) VALUE.with([](Counted& c) { ++c.n; });
    if (strcmp(scenario, "list") == 0) lumo::std::sys::thread_local_::destructors::list::register_(nullptr, &nothing);
    return nullptr;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    pthread_t t;
    if (pthread_create(&t, nullptr, &body, argv[1]) != 0 || pthread_join(t, nullptr) != 0) return 3;
    pthread_key_t first, second;
    if (pthread_key_create(&first, nullptr) != 0 || pthread_key_create(&second, nullptr) != 0) return 4;
    printf("keys %u %u\n", static_cast<unsigned>(first), static_cast<unsigned>(second));
    return 0;
}
