// Real unwinding: payloads raised through the library's exception, through C++ frames, caught
// by catch_unwind; and what happens when C++ exceptions and panics meet.
#include <lumo/panic_unwind/panic_unwind.hpp>
#include <lumo/std/panic/catch_unwind.hpp>
#include <lumo/std/panic/panic_hook.hpp>
#include <lumo/std/panicking/panicking.hpp>

#include <support/child.hpp>

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>
#include <unwind.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using lumo::alloc::boxed::BoxAny;
using lumo::std::panic::catch_unwind;

// Raises `payload` as a panic without the hook or a message.
[[noreturn]] void raise_payload(BoxAny payload) { lumo::std::panic::resume_unwind(std::move(payload)); }

// A payload that counts its destructions.
struct Counted {
    int* drops;
    int value;
    Counted(int* d, int v) : drops(d), value(v) {}
    Counted(Counted&& o) noexcept : drops(o.drops), value(o.value) { o.drops = nullptr; }
    ~Counted() {
        if (drops != nullptr) ++*drops;
    }
};

TEST(CatchUnwind, ReturnsWhatTheCallableReturns) {
    auto r = catch_unwind([] { return 42; });
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(std::move(r).unwrap(), 42);

    auto s = catch_unwind([] { return std::string(100, 'x'); });
    ASSERT_TRUE(s.is_ok());
    EXPECT_EQ(std::move(s).unwrap(), std::string(100, 'x'));

    int calls = 0;
    auto v = catch_unwind([&] { ++calls; });
    EXPECT_TRUE(v.is_ok());
    EXPECT_EQ(calls, 1);

    // An lvalue callable is called as an lvalue, a temporary as an rvalue.
    struct Which {
        int operator()() & { return 1; }
        int operator()() && { return 2; }
    } which;
    EXPECT_EQ(catch_unwind(which).unwrap(), 1);
    EXPECT_EQ(catch_unwind(Which{}).unwrap(), 2);
}

TEST(CatchUnwind, GivesBackTheRaisedPayloadIntact) {
    int drops = 0;
    {
        auto r = catch_unwind([&]() -> int { raise_payload(BoxAny::new_<Counted>(&drops, 7)); });
        ASSERT_TRUE(r.is_err());
        EXPECT_EQ(drops, 0) << "the payload was destroyed on the way";
        BoxAny payload = *std::move(r).err();
        auto got = payload.downcast_ref<Counted>();
        ASSERT_TRUE(got.is_some());
        EXPECT_EQ(got.unwrap().value, 7);
        EXPECT_FALSE(payload.is<int>());
    }
    EXPECT_EQ(drops, 1);
}

// Destructors of every C++ frame between the raise and the catch run, innermost first, and
// typed C++ catch clauses do not stop a panic.
struct Trail {
    std::vector<int>* order;
    int id;
    ~Trail() { order->push_back(id); }
};
[[gnu::noinline]] void descend(std::vector<int>& order, int depth, int value) {
    Trail t{&order, depth};
    if (depth == 0) raise_payload(BoxAny::new_<int>(value));
    try {
        descend(order, depth - 1, value);
    } catch (const std::exception&) {
        order.push_back(-1000);
    }
    order.push_back(-depth);  // never reached
}

TEST(CatchUnwind, RunsDestructorsOfTheFramesItUnwinds) {
    std::vector<int> order;
    auto r = catch_unwind([&] {
        Trail outer{&order, 50};
        descend(order, 6, 99);
    });
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(*std::move(r).err()->downcast_ref<int>(), 99);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 50}));
}

// catch (...) { throw; } hands the panic on unchanged.
TEST(CatchUnwind, CxxRethrowPassesThePanicOn) {
    int cleanups = 0;
    auto r = catch_unwind([&] {
        try {
            raise_payload(BoxAny::new_<int>(5));
        } catch (...) {
            ++cleanups;
            throw;
        }
    });
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(*std::move(r).err()->downcast_ref<int>(), 5);
}

// A catch nests: the inner one takes the panic; a payload raised again from its catch path
// reaches the outer one; each panic is caught once.
TEST(CatchUnwind, NestsAndCatchesARaiseFromACatchPath) {
    int drops = 0;
    auto outer = catch_unwind([&] {
        auto inner = catch_unwind([&]() -> int { raise_payload(BoxAny::new_<Counted>(&drops, 1)); });
        EXPECT_TRUE(inner.is_err());
        BoxAny caught = *std::move(inner).err();
        raise_payload(std::move(caught));
    });
    ASSERT_TRUE(outer.is_err());
    EXPECT_EQ(drops, 0);
    EXPECT_EQ(std::move(outer).err()->downcast_ref<Counted>().unwrap().value, 1);
    EXPECT_EQ(drops, 1);

    auto after = catch_unwind([] { return catch_unwind([] { return 3; }).unwrap() + 1; });
    EXPECT_EQ(std::move(after).unwrap(), 4);
}

TEST(CatchUnwind, ManyPanicsInARowAndOnOtherThreads) {
    for (int i = 0; i < 200; ++i) {
        auto r = catch_unwind([i]() -> int { raise_payload(BoxAny::new_<int>(i)); });
        ASSERT_EQ(*std::move(r).err()->downcast_ref<int>(), i);
    }
    std::vector<std::thread> threads;
    std::vector<int> seen(4, -1);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < 50; ++i) {
                auto r = catch_unwind([&]() -> int { raise_payload(BoxAny::new_<int>(t * 1000 + i)); });
                seen[t] = *std::move(r).err()->downcast_ref<int>();
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(seen, (std::vector<int>{49, 1049, 2049, 3049}));
}

// What ends the process, with the exact report on standard error.
// Writes its text when the last owner of it is destroyed.
struct Marker {
    const char* text;
    explicit Marker(const char* t) : text(t) {}
    Marker(Marker&& o) noexcept : text(o.text) { o.text = nullptr; }
    ~Marker() {
        if (text != nullptr) (void)!write(2, text, std::strlen(text));
    }
};

TEST(CatchUnwind, CxxThrowReachingItAborts) {
    auto r = lumo_test::run_child([] {
        auto res = catch_unwind([] {
            Marker local("frame destructor ran\n");
            throw Marker("thrown object destroyed\n");
        });
        (void)res;
        std::fputs("catch_unwind returned\n", stderr);
    });
    EXPECT_TRUE(r.signaled());
    EXPECT_EQ(r.signal(), SIGABRT);
    // The C++ runtime got its object back before the abort.
    EXPECT_EQ(r.err,
              "frame destructor ran\nthrown object destroyed\n"
              "fatal runtime error: Lumo cannot catch foreign exceptions, aborting\n");
}

TEST(CatchUnwind, CxxCatchAllSwallowingAPanicAborts) {
    auto r = lumo_test::run_child([] {
        auto res = catch_unwind([] {
            try {
                raise_payload(BoxAny::new_<Marker>("payload destroyed\n"));
            } catch (...) {
            }
            std::fputs("swallowed\n", stderr);
        });
        (void)res;
    });
    EXPECT_TRUE(r.signaled());
    EXPECT_EQ(r.signal(), SIGABRT);
    EXPECT_EQ(r.err, "payload destroyed\nfatal runtime error: Lumo panics must be rethrown, aborting\n");
}

// An exception of the same class from another copy of the library (its canary differs) is
// not taken apart here.
TEST(CatchUnwind, PanicOfAnotherCopyOfTheLibraryAborts) {
    auto r = lumo_test::run_child([] {
        auto res = catch_unwind([] {
            alignas(16) static unsigned char block[64];
            static const unsigned char other_canary = 0;
            auto* header = reinterpret_cast<_Unwind_Exception*>(block);
            header->exception_class = lumo::panic_unwind::EXCEPTION_CLASS;
            header->exception_cleanup = nullptr;
            const unsigned char* canary = &other_canary;
            std::memcpy(block + 32, &canary, sizeof canary);
            _Unwind_RaiseException(header);
        });
        (void)res;
    });
    EXPECT_TRUE(r.signaled());
    EXPECT_EQ(r.err, "fatal runtime error: Lumo cannot catch foreign exceptions, aborting\n");
}

// A payload whose destructor unwinds while a C++ catch (...) discards the panic.
struct UnwindingDrop {
    ~UnwindingDrop() noexcept(false) { raise_payload(BoxAny::new_<int>(1)); }
};

TEST(CatchUnwind, PayloadDestructorUnwindingInForeignCleanupAborts) {
    auto r = lumo_test::run_child([] {
        try {
            raise_payload(BoxAny::new_<UnwindingDrop>());
        } catch (...) {
        }
    });
    EXPECT_TRUE(r.signaled());
    EXPECT_NE(r.err.find("panic in a function that cannot unwind"), std::string::npos) << r.err;
}

// With no catcher at all the unwinder reaches the end of the stack (reason 5).
TEST(CatchUnwind, RaiseWithoutCatcherIsAFatalError) {
    auto r = lumo_test::run_child([] {
        pthread_t t;
        pthread_create(
            &t, nullptr, [](void*) -> void* { raise_payload(BoxAny::new_<int>(1)); }, nullptr);
        pthread_join(t, nullptr);
    });
    EXPECT_TRUE(r.signaled());
    EXPECT_EQ(r.err, "fatal runtime error: failed to initiate panic, error 5, aborting\n");
}

TEST(StartPanic, FillsTheExceptionAsItsClassAndCanarySay) {
    // Caught by a plain landing pad (__lumo_try) to look at the exception itself.
    struct Seen {
        lumo::u64 cls = 0;
        const void* cleanup = nullptr;
        const void* canary = nullptr;
        BoxAny payload = BoxAny::new_<int>(0);
    } seen;
    int caught = __lumoc::__lumo_try(
        [](lumo::u8*) { raise_payload(BoxAny::new_<int>(77)); }, reinterpret_cast<lumo::u8*>(&seen),
        [](lumo::u8* data, lumo::u8* ex) {
            auto* s = reinterpret_cast<Seen*>(data);
            std::memcpy(&s->cls, ex, 8);
            std::memcpy(&s->cleanup, ex + 8, 8);
            std::memcpy(&s->canary, ex + 32, 8);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ex) % 16, 0u);
            auto raw = __lumoc::__lumo_panic_cleanup(ex);
            s->payload = BoxAny::from_raw_parts(raw.data, raw.vtable);
        });
    EXPECT_EQ(caught, 1);
    EXPECT_EQ(std::memcmp(&seen.cls, "QEB\0LUMO", 8), 0);
    EXPECT_NE(seen.cleanup, nullptr);
    EXPECT_NE(seen.canary, nullptr);
    EXPECT_EQ(*seen.payload.downcast_ref<int>(), 77);

    EXPECT_EQ(__lumoc::__lumo_try([](lumo::u8*) {}, nullptr, [](lumo::u8*, lumo::u8*) { std::abort(); }), 0);
}

}  // namespace
