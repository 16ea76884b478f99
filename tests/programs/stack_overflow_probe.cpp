// Faults in a process that set up stack overflow detection as start-up does, one scenario per
// run (the faulting thread's kernel id and the process id go to stdout first):
//
//   stack_overflow_probe main-recursion     the main thread recurses without end
//   stack_overflow_probe worker-recursion   a thread named worker recurses without end
//   stack_overflow_probe unnamed-recursion  an unnamed spawned thread recurses without end
//   stack_overflow_probe foreign-recursion  a thread started by foreign code recurses
//   stack_overflow_probe null-read          the main thread reads through a null pointer
//   stack_overflow_probe worker-null-read   a spawned thread reads through a null pointer
//   stack_overflow_probe wild-read          the main thread reads a page that allows no access
//   stack_overflow_probe own-handlers       the program handles SIGSEGV and SIGBUS before set-up
//   stack_overflow_probe own-segv           the program handles SIGSEGV (only) before set-up
//   stack_overflow_probe altstacks          the alternate stacks of the main and a spawned thread
#include <lumo/std/sys/pal/unix/stack_overflow.hpp>
#include <lumo/std/thread/builder.hpp>
#include <lumo/std/thread/current.hpp>

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/overflow.hpp"

namespace thread = lumo::std::thread;

namespace {

void print_tid() {
    printf("%ld %ld\n", static_cast<long>(syscall(SYS_gettid)), static_cast<long>(getpid()));
    fflush(stdout);
}

int read_null() {
    volatile int* p = nullptr;
    return *p;
}

// read_wild(): a read of a mapped page that allows no access.
int read_wild() {
    void* p = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return *static_cast<volatile int*>(p);
}

void own_handler(int) {
    static const char msg[] = "own handler\n";
    (void)!write(2, msg, sizeof msg - 1);
    _exit(42);
}

void install_own(int sig) {
    struct sigaction a = {};
    a.sa_handler = &own_handler;
    sigemptyset(&a.sa_mask);
    sigaction(sig, &a, nullptr);
}

bool handler_is(int sig, void (*h)(int)) {
    struct sigaction a = {};
    sigaction(sig, nullptr, &a);
    return a.sa_handler == h;
}

// The calling thread's alternate stack: "none" or "SIZE guard=PERMS" with the permissions of
// the page below it as /proc/self/maps shows them.
std::string altstack() {
    stack_t s = {};
    sigaltstack(nullptr, &s);
    if (s.ss_flags & SS_DISABLE) return "none";
    unsigned long below = reinterpret_cast<unsigned long>(s.ss_sp) - static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
    std::ifstream maps("/proc/self/maps");
    std::string line, perms = "?";
    while (std::getline(maps, line)) {
        unsigned long lo = 0, hi = 0;
        char p[8] = {};
        if (sscanf(line.c_str(), "%lx-%lx %7s", &lo, &hi, p) == 3 && lo <= below && below < hi) perms = p;
    }
    return std::to_string(s.ss_size) + " guard=" + perms;
}

bool mapped(void* p) {
    long page = sysconf(_SC_PAGESIZE);
    void* base = reinterpret_cast<void*>(reinterpret_cast<unsigned long>(p) & ~static_cast<unsigned long>(page - 1));
    unsigned char v;
    return mincore(base, static_cast<size_t>(page), &v) == 0;
}

void* foreign_recursion(void*) {
    print_tid();
    return reinterpret_cast<void*>(static_cast<long>(lumo_test::overflow_stack(0)));
}

void set_up() {
    thread::main_thread::set_current_as_main();
    lumo::std::sys::pal::unix::stack_overflow::init();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::string s = argv[1];
    if (s == "own-handlers") {
        install_own(SIGSEGV);
        install_own(SIGBUS);
    } else if (s == "own-segv") {
        install_own(SIGSEGV);
    }
    set_up();
    if (s == "main-recursion") {
        print_tid();
        return lumo_test::overflow_stack(0);
    } else if (s == "worker-recursion" || s == "unnamed-recursion") {
        auto body = [] {
            print_tid();
            return lumo_test::overflow_stack(0);
        };
        if (s == "worker-recursion")
            (void)thread::Builder().name("worker").spawn(body).unwrap().join();
        else
            (void)thread::Builder().spawn(body).unwrap().join();
    } else if (s == "foreign-recursion") {
        pthread_t t;
        pthread_create(&t, nullptr, &foreign_recursion, nullptr);
        pthread_join(t, nullptr);
    } else if (s == "null-read") {
        return read_null();
    } else if (s == "worker-null-read") {
        (void)thread::Builder().name("worker").spawn([] { return read_null(); }).unwrap().join();
    } else if (s == "wild-read") {
        return read_wild();
    } else if (s == "own-handlers" || s == "own-segv") {
        // The program's handlers are where it put them; a spawned thread gets a stack only when
        // the library installed its handler for some signal.
        printf("segv=%s bus=%s\n", handler_is(SIGSEGV, &own_handler) ? "own" : "other",
               handler_is(SIGBUS, &own_handler) ? "own" : handler_is(SIGBUS, SIG_DFL) ? "default" : "library");
        printf("main=%s\n", altstack() == "none" ? "none" : "altstack");
        std::string in_thread = thread::spawn([] { return altstack(); }).join().unwrap();
        printf("spawned=%s\n", in_thread == "none" ? "none" : "altstack");
        fflush(stdout);
        return read_wild();
    } else if (s == "altstacks") {
        unsigned long min = getauxval(AT_MINSIGSTKSZ);
        printf("expected=%lu\n", min > 8192 ? min : 8192);
        printf("main=%s\n", altstack().c_str());
        void* sp = nullptr;
        std::string in_thread = thread::spawn([&] {
                                    stack_t st = {};
                                    sigaltstack(nullptr, &st);
                                    sp = st.ss_sp;
                                    return altstack();
                                }).join().unwrap();
        printf("spawned=%s\n", in_thread.c_str());
        // The thread's stack went with it.
        printf("after-join=%s\n", sp == nullptr ? "?" : mapped(sp) ? "mapped" : "unmapped");
    } else {
        return 2;
    }
    return 0;
}
