// The runtime entry and the runtime cleanup.
#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/std/io/stdio.hpp>
#include <lumo/std/panic/catch_unwind.hpp>
#include <lumo/std/rt/fatal.hpp>
#include <lumo/std/rt/lang_start.hpp>
#include <lumo/std/sync/once.hpp>
#include <lumo/std/sys/args/unix.hpp>
#include <lumo/std/sys/pal/unix/stack_overflow.hpp>
#include <lumo/std/thread/current.hpp>
#include <std/src/sys/exit/exit.hpp>
#include <std/src/sys/pal/unix/init.hpp>

namespace lumo::inline LUMO_ABI::std::rt {

namespace {

using ::lumo::alloc::boxed::BoxAny;

constinit sync::Once RUNTIME_CLEANUP;

// A panic outside the program's main function: the runtime's own state may be half made, so
// nothing more of it runs; the payload is left alone, as its destructor might panic too.
[[noreturn, gnu::cold]] void init_or_cleanup_bug(BoxAny payload) {
    (void)static_cast<BoxAny&&>(payload).into_raw_parts();
    fatal_error_abort<"initialization or cleanup bug">();
}

template <class F>
void or_abort(F&& f) {
    auto r = panic::catch_unwind(static_cast<F&&>(f));
    if (r.is_err()) [[unlikely]]
        init_or_cleanup_bug(static_cast<decltype(r)&&>(r).error_unchecked());
}

void init(i64 argc, const char* const* argv, u8 sigpipe_mode) {
    thread::main_thread::set_current_as_main();
    sys::pal::unix::sanitize_standard_fds();
    sys::pal::unix::reset_sigpipe(sigpipe_mode);
    sys::pal::unix::stack_overflow::init();
    sys::args::unix::imp::init(argc, argv);
}

// The payload of a panic that ended main: destroyed here, under a catch of its own, since its
// destructor is program code.
[[gnu::cold]] void drop_payload(BoxAny payload) {
    auto [data, vtable] = static_cast<BoxAny&&>(payload).into_raw_parts();
    u8* value = data;
    const ::lumo::alloc::boxed::AnyVTable* table = vtable;
    auto dropped = panic::catch_unwind([value, table] { table->drop_in_place(value); });
    if (dropped.is_err()) {
        (void)static_cast<decltype(dropped)&&>(dropped).error_unchecked().into_raw_parts();
        fatal_error_abort<"drop of the panic payload panicked">();
    }
    ::lumo::alloc::alloc::dealloc(value, core::alloc::Layout::from_size_align_unchecked(table->size, table->align));
}

i64 run_main(MainFn main) {
    auto r = panic::catch_unwind([main] { return main.call(); });
    if (r.is_ok()) [[likely]]
        return static_cast<i64>(r.value_unchecked());
    drop_payload(static_cast<decltype(r)&&>(r).error_unchecked());
    return 101;
}

}  // namespace

i64 lang_start_internal(MainFn main, i64 argc, const char* const* argv, u8 sigpipe_mode) {
    or_abort([&] { init(argc, argv, sigpipe_mode); });
    i64 code = run_main(main);
    or_abort([] { cleanup(); });
    or_abort([] { sys::exit::unique_thread_exit(); });
    return code;
}

void cleanup() {
    RUNTIME_CLEANUP.call_once([] { io::cleanup(); });
}

}  // namespace lumo::std::rt
