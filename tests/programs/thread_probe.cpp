// Thread facts that need a fresh process or interposed C library calls, one scenario per run:
//
//   thread_probe first-id      the first id the process hands out
//   thread_probe names         the names of the main thread (as start-up records it), a thread
//                              started by foreign code, and a spawned unnamed thread
//   thread_probe sleep-zero    clock_nanosleep calls made by sleep(0), sleep_ms(0), and sleep(1 ns)
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/thread/builder.hpp>
#include <lumo/std/thread/current.hpp>
#include <lumo/std/thread/functions.hpp>

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>

namespace thread = lumo::std::thread;

namespace {
int nanosleep_calls = 0;

std::string name_of(const thread::Thread& t) {
    lumo::core::option::Option<lumo::Str> n = t.name();
    return n.is_some() ? std::string(reinterpret_cast<const char*>(n->as_ptr()), n->len()) : std::string("(none)");
}

void* foreign(void* out) {
    *static_cast<std::string*>(out) = name_of(thread::current());
    return nullptr;
}
}  // namespace

extern "C" int clock_nanosleep(clockid_t clock, int flags, const struct timespec* req, struct timespec* rem) {
    ++nanosleep_calls;
    using Fn = int (*)(clockid_t, int, const struct timespec*, struct timespec*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "clock_nanosleep"));
    return real(clock, flags, req, rem);
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::string s = argv[1];
    if (s == "first-id") {
        printf("%llu\n", static_cast<unsigned long long>(thread::current_id().as_u64()));
    } else if (s == "names") {
        thread::main_thread::set_current_as_main();
        std::string from_foreign;
        pthread_t t;
        if (pthread_create(&t, nullptr, &foreign, &from_foreign) != 0 || pthread_join(t, nullptr) != 0) return 3;
        std::string spawned = thread::spawn([] { return name_of(thread::current()); }).join().unwrap();
        printf("main=%s foreign=%s spawned=%s\n", name_of(thread::current()).c_str(), from_foreign.c_str(), spawned.c_str());
    } else if (s == "sleep-zero") {
        thread::sleep(lumo::core::time::Duration::ZERO);
        thread::sleep_ms(0);
        int zero = nanosleep_calls;
        thread::sleep(lumo::core::time::Duration::NANOSECOND);
        printf("zero=%d one-ns=%d\n", zero, nanosleep_calls - zero);
    } else {
        return 2;
    }
    return 0;
}
