// Uses the library's thread-locals as the argument says, on a second thread, then tells whether
// the library made a pthread key meanwhile: the program's own keys made before and after are
// then not the same consecutive numbers (the runtime of a sanitizer may hold keys of its own).
//
//   tls_keys nothing | local-key | list   ->   "no library key" or "library key"
//   tls_keys list-race   eight threads make the key at once; then "ran N" (destructors run)
//   tls_keys no-keys-left   every key taken first; the list's registration then aborts
#include <lumo/std/sys/thread_local_/destructors.hpp>
#include <lumo/std/thread/local.hpp>

#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

namespace {
struct Counted {
    int n = 0;
};
thread_local constinit lumo::std::thread::LocalKey<Counted> VALUE;
void nothing(void*) {}

std::atomic<int> ready{0};
std::atomic<int> ran{0};
void count(void*) { ++ran; }
void* racer(void*) {
    ++ready;
    while (ready.load() < 8) {
    }
    lumo::std::sys::thread_local_::destructors::list::register_(nullptr, &count);
    return nullptr;
}

void* body(void* arg) {
    const char* scenario = static_cast<const char*>(arg);
    if (strcmp(scenario, "local-key") == 0) VALUE.with([](Counted& c) { ++c.n; });
    if (strcmp(scenario, "list") == 0) lumo::std::sys::thread_local_::destructors::list::register_(nullptr, &nothing);
    return nullptr;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    pthread_key_t baseline;
    if (pthread_key_create(&baseline, nullptr) != 0 || pthread_key_delete(baseline) != 0) return 4;
    if (strcmp(argv[1], "no-keys-left") == 0) {
        pthread_key_t k;
        while (pthread_key_create(&k, nullptr) == 0) {
        }
        lumo::std::sys::thread_local_::destructors::list::register_(nullptr, &nothing);
        return 0;
    }
    if (strcmp(argv[1], "list-race") == 0) {
        pthread_t ts[8];
        for (pthread_t& t : ts)
            if (pthread_create(&t, nullptr, &racer, nullptr) != 0) return 3;
        for (pthread_t& t : ts)
            if (pthread_join(t, nullptr) != 0) return 3;
        printf("ran %d\n", ran.load());
        return 0;
    }
    pthread_t t;
    if (pthread_create(&t, nullptr, &body, argv[1]) != 0 || pthread_join(t, nullptr) != 0) return 3;
    pthread_key_t first, second;
    if (pthread_key_create(&first, nullptr) != 0 || pthread_key_create(&second, nullptr) != 0) return 4;
    // The library never keeps key 0 (it takes another and gives 0 back), so with a library key
    // the program's two keys are not baseline and baseline + 1.
    puts(first == baseline && second == baseline + 1 ? "no library key" : "library key");
    return 0;
}
