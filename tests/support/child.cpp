#include "support/child.hpp"

#include <lumo/std/io/stdio.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace lumo_test {

bool ChildResult::exited() const { return WIFEXITED(status); }
int ChildResult::exit_code() const { return WEXITSTATUS(status); }
bool ChildResult::signaled() const { return WIFSIGNALED(status); }
int ChildResult::signal() const { return WTERMSIG(status); }

namespace {
std::string drain(int fd) {
    std::string s;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        s.append(buf, static_cast<size_t>(n));
    }
    return s;
}
}  // namespace

ChildResult run_child(const std::function<void()>& fn) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) std::abort();
    fflush(nullptr);
    // Nothing buffered may be copied into the child and printed twice.
    (void)lumo::std::io::stdout().flush();
    pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        close(out[1]);
        close(err[1]);
        // Keep abort's core dump out of the way.
        signal(SIGABRT, SIG_DFL);
        fn();
        fflush(nullptr);
        // What the runtime does at exit: standard output is flushed.
        lumo::std::io::cleanup();
        _exit(0);
    }
    close(out[1]);
    close(err[1]);
    ChildResult r;
    std::string o;
    std::thread t([&] { o = drain(out[0]); });
    r.err = drain(err[0]);
    t.join();
    r.out = std::move(o);
    close(out[0]);
    close(err[0]);
    waitpid(pid, &r.status, 0);
    return r;
}

namespace {
// Splits "panicked at LOC:\nMSG\n" out of a child's stderr.
bool parse_panic(const ChildResult& r, std::string* loc, std::string* msg) {
    if (!r.signaled() || r.signal() != SIGABRT) return false;
    const std::string head = "panicked at ";
    size_t at = r.err.find(head);
    if (at == std::string::npos) return false;
    size_t nl = r.err.find(":\n", at);
    if (nl == std::string::npos) return false;
    if (loc) *loc = r.err.substr(at + head.size(), nl - at - head.size());
    std::string rest = r.err.substr(nl + 2);
    if (!rest.empty() && rest.back() == '\n') rest.pop_back();
    if (msg) *msg = rest;
    return true;
}
}  // namespace

std::optional<std::string> panic_message(const std::function<void()>& fn) {
    ChildResult r = run_child(fn);
    std::string msg;
    if (!parse_panic(r, nullptr, &msg)) return std::nullopt;
    return msg;
}

std::optional<std::string> panic_location(const std::function<void()>& fn) {
    ChildResult r = run_child(fn);
    std::string loc;
    if (!parse_panic(r, &loc, nullptr)) return std::nullopt;
    return loc;
}

}  // namespace lumo_test
