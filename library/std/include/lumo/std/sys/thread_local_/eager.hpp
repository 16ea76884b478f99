// Thread-local storage with a destructor: the value and one state byte, in the static TLS block
// of whoever defines it. The storage itself is trivially destructible and constant-initialised,
// so the C++ thread_local around it needs no guard and no wrapper call: an access is one TLS
// address computation and one byte test.
//
//   thread_local constinit Storage<Vec<int>> LIST;
//   if (Vec<int>* v = LIST.get_or_init([] { return Vec<int>(); })) v->push(1);
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/panic/location.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/str/str_type.hpp>
#include <lumo/std/rt/fatal.hpp>
#include <lumo/std/sys/thread_local_/destructors.hpp>

#include <new>
#include <utility>

namespace lumo::inline LUMO_ABI::std::sys::thread_local_::native::eager {

// The state byte.
enum class State : u8 {
    Alive = 0,         // registered, the value may be used
    Unregistered = 1,  // the byte of the initial TLS image: nothing registered, no value yet
    Destroyed = 2,     // the destructor ran; final for this thread
    Initializing = 3,  // the first access is making the value
};

template <class T>
class Storage {
public:
    constexpr Storage() = default;
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // get_or_init(): the value, made in place by init() and its destructor registered on the
    // thread's first access; null once it was destroyed. An access from inside init() itself
    // panics: the value does not exist yet.
    template <class Init>
    T* get_or_init(Init&& init, core::panic::CallSite where = core::panic::CallSite()) {
        if (state_ == State::Alive) [[likely]]
            return value();
        return initialize(init, where);
    }
    // state(): the state byte now.
    State state() const { return state_; }
    // value_unchecked(): the value; the state is Alive.
    T* value_unchecked() { return value(); }

    // destroy(): the destructor registered for the storage at `object`: marks it destroyed
    // first (so the value's own destructor sees it as gone), then destroys the value. The value's
    // destructor must not unwind: "thread local panicked on drop" and an abort.
    static void destroy(void* object) {
        Storage* s = static_cast<Storage*>(object);
        struct AbortOnUnwind {
            bool armed = true;
            ~AbortOnUnwind() {
                if (armed) rt::fatal_error_abort<"thread local panicked on drop">();
            }
        } guard;
        s->state_ = State::Destroyed;
        s->value()->~T();
        guard.armed = false;
    }

private:
    T* value() { return ::std::launder(reinterpret_cast<T*>(bytes_)); }

    template <class Init>
    [[gnu::noinline]] T* initialize(Init& init, core::panic::CallSite where) {
        if (state_ == State::Destroyed) return nullptr;
        if (state_ == State::Initializing) [[unlikely]]
            core::panicking::panic(core::str::Str("thread local value accessed while it was being initialized"), where.location());
        state_ = State::Initializing;
        // Restores the unregistered state when init() panics, so a later access tries again.
        struct Reset {
            State* state;
            ~Reset() {
                if (state != nullptr) *state = State::Unregistered;
            }
        } reset{&state_};
        ::new (static_cast<void*>(bytes_)) T(init());
        reset.state = nullptr;
        destructors::linux_like::register_(this, &Storage::destroy);
        state_ = State::Alive;
        return value();
    }

    alignas(T) u8 bytes_[sizeof(T)] = {};
    State state_ = State::Unregistered;
};

}  // namespace lumo::std::sys::thread_local_::native::eager
