// Running a piece of a test in a child process: for panics (which abort for now), aborts and
// anything else that ends the process.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace lumo_test {

struct ChildResult {
    int status = 0;  // as waitpid reports it
    std::string out;
    std::string err;

    bool exited() const;
    int exit_code() const;
    bool signaled() const;
    int signal() const;
};

// run_child(): runs fn in a forked child with stdout and stderr captured; the child exits 0
// when fn returns.
ChildResult run_child(const std::function<void()>& fn);

// panic_message(): runs fn in a child; when it panicked (SIGABRT after a
// "panicked at FILE:LINE:COL:\n" report), the message without the trailing newline.
std::optional<std::string> panic_message(const std::function<void()>& fn);

// panic_location(): the "FILE:LINE:COL" a panic reported, when fn panicked.
std::optional<std::string> panic_location(const std::function<void()>& fn);

}  // namespace lumo_test
