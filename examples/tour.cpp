// A short tour of the library: formatted printing of numbers, texts, buffers and debug forms,
// Unicode case conversion, a file written and read back, a directory listing, a child process
// with captured output, threads with a channel and a scope, a TCP echo on loopback, a caught
// panic, and the backtrace of a panic with LUMO_BACKTRACE=1.
#include <lumo/alloc/str/case.hpp>
#include <lumo/interop/std.hpp>  // opt-in: std::string, std::string_view and std::span format too
#include <lumo/prelude.hpp>
#include <lumo/std/env/args.hpp>
#include <lumo/std/env/dirs.hpp>
#include <lumo/std/fs/dir.hpp>
#include <lumo/std/net/tcp.hpp>
#include <lumo/std/panic/catch_unwind.hpp>
#include <lumo/std/panic/panic_hook.hpp>
#include <lumo/std/process/command.hpp>
#include <lumo/std/rt/lang_start.hpp>
#include <lumo/std/sync/mpsc/mpsc.hpp>
#include <lumo/std/thread/builder.hpp>
#include <lumo/std/thread/scoped.hpp>

#include <string>
#include <string_view>

using namespace lumo::prelude;

namespace {

struct Point {
    i32 x;
    i32 y;
};

// A type gets its Debug form from a function next to it, found by argument-dependent lookup
// (lumo_display gives Display, and so on).
lumo::fmt::Result lumo_debug(const Point& p, lumo::fmt::Formatter& f) {
    return f.debug_struct("Point").field("x", p.x).field("y", p.y).finish();
}

// A panic two calls deep, for the backtrace below (not inlined, so each call is a frame).
[[gnu::noinline]] void parse_config(Str text) {
    if (!text.starts_with("key=")) panic("not a config line: {:?}", text);
}
[[gnu::noinline]] void load_settings() { parse_config("oops"); }

}  // namespace

// The program's main function; LUMO_MAIN below enters it through the runtime.
int tour() {
    // Run as the child of the last section: panic with a backtrace in the report.
    auto args = lumo::std::env::args();
    (void)args.next();
    if (auto a = args.next(); a.is_some() && a->as_str() == Str("panic-with-backtrace")) load_settings();

    println<"== integers in every radix ==">();
    u32 n = 48879;
    println<"decimal {} hex {:x} {:X} octal {:o} binary {:b}">(n, n, n, n, n);
    println<"alternate: {:#x} {:#o} {:#b}">(n, n, n);
    println<"exponent: {:e} {:.2e} {:E}">(n, n, u64(1200));
    println<"[{:>10}] [{:<10}] [{:^10}]">(n, n, n);
    println<"[{:*>10}] [{:-<10}] [{:~^10}]">(n, n, n);
    println<"signs: {:+} {:+} {}">(i32(42), i32(-42), i64(-9223372036854775807 - 1));
    println<"zero fill: {:08} {:+08} {:#010x} {:#06b}">(i32(-42), i32(42), n, u8(5));
    println<"widths from arguments: [{:>1$}] [{2:.3$}]">(n, 12, Str("truncated"), 3);
    println<"128 bits: {} {:#x}">(~u128(0), ~u128(0));
    println<"debug hex: {:x?} {:#X?}">(u8(255), u8(255));
    println<"parsed: {} {:?} {:?}">(lumo::core::num::from_str_radix<u32>("beef", 16).unwrap(),
                                    lumo::core::num::from_str<u8>("256").unwrap_err(),
                                    lumo::core::num::from_str<i32>("-12x").unwrap_err());

    println<"== floating point ==">();
    println<"shortest {} {} exact {:.3} exponent {:e} {:?}">(0.1 + 0.2, f32(0.1), 2.0 / 3.0, 6.02214076e23, 1.0);

    println<"== texts and characters ==">();
    println<"[{:>8}] [{:.3}] [{:^9}] [{}]">(Str("right"), Str("precision"), Str("h\u00e9llo"), Char(U'\u00e9'));
    String upper = lumo::alloc::str::to_uppercase(Str("stra\u00dfe \u03c3\u03bf\u03c6\u03af\u03b1"));
    String lower = lumo::alloc::str::to_lowercase(Str("\u039f\u0394\u039f\u03a3"));  // final sigma
    println<"case: {} {} {:?}">(upper.as_str(), lower.as_str(), Str("tab\t\u00e9"));

    println<"== debug forms ==">();
    Point p{3, -4};
    println<"{:?}">(p);
    println<"{:#?}">(p);

    println<"== growable buffers ==">();
    Vec<u64> v;
    for (u64 i = 1; i <= 5; ++i) v.push(i * i);
    println<"len {} capacity {} first {} last {}">(v.len(), v.capacity(), v[0], v[v.len() - 1]);
    String s = format<"{}-{:03}-{:x}">(Str("id"), 7, 255);
    println<"formatted into a String: {} ({} bytes)">(s.as_str(), s.len());

    println<"== assertions and the C++ library ==">();
    // On failure: the caller's position, both sides' Debug forms and the message.
    assert_eq(s.as_str(), Str("id-007-ff"), "formatting {:?}", p);
    std::string from_cpp = "caf\xC3\xA9 \xFF";  // the last byte is not UTF-8: shown as U+FFFD
    println<"std::string {} and {:?}">(from_cpp, std::string_view("view"));

    println<"== a file and a directory ==">();
    lumo::std::path::PathBuf dir = lumo::std::env::temp_dir().join("lumo-tour");
    (void)lumo::std::fs::remove_dir_all(dir.as_path());
    lumo::std::fs::create_dir_all(dir.as_path()).expect("create the directory");
    lumo::std::fs::write(dir.join("hello.txt").as_path(), Str("h\u00e9llo, file\n")).expect("write");
    lumo::std::fs::write(dir.join("second.txt").as_path(), Str("2\n")).expect("write");
    String back = lumo::std::fs::read_to_string(dir.join("hello.txt").as_path()).expect("read back");
    println<"read back {:?}">(back.as_str());
    auto list = lumo::std::fs::read_dir(dir.as_path()).expect("list");
    usize entries = 0;
    while (auto e = list.next()) {
        if (e->is_ok()) ++entries;
    }
    println<"{} entries in {}">(entries, dir.display());
    lumo::std::fs::remove_dir_all(dir.as_path()).expect("remove the directory");

    println<"== a child process ==">();
    auto out = lumo::std::process::Command("sh").arg("-c").arg("echo from the child; exit 3").output().expect("run sh");
    println<"{}: stdout {:?}">(out.status, lumo::core::str::from_utf8(out.stdout.as_slice()).unwrap_or(Str("<not UTF-8>")));

    println<"== threads and a channel ==">();
    auto [tx, rx] = lumo::std::sync::mpsc::channel<u64>();
    Vec<lumo::std::thread::JoinHandle<void>> workers;
    for (u64 w = 0; w < 3; ++w) {
        lumo::std::sync::mpsc::Sender<u64> sender = tx;  // copying a sender adds a producer
        workers.push(lumo::std::thread::Builder()
                         .name("worker")
                         .spawn([sender, w]() mutable {
                             for (u64 i = 1; i <= 100; ++i) (void)sender.send(w * 1000 + i);
                         })
                         .expect("spawn"));
    }
    { auto drop_last = static_cast<decltype(tx)&&>(tx); }  // the channel ends with the workers' senders
    u64 sum = 0, count = 0;
    for (;;) {
        auto m = rx.recv();  // an error once every sender is gone and the channel is empty
        if (m.is_err()) break;
        sum += m.value_unchecked();
        ++count;
    }
    for (usize i = 0; i < workers.len(); ++i) (void)static_cast<lumo::std::thread::JoinHandle<void>&&>(workers[i]).join();
    println<"received {} messages, sum {}">(count, sum);
    // Scoped threads may borrow locals: all of them have finished when scope() returns.
    u64 halves[2] = {0, 0};
    lumo::std::thread::scope([&](const lumo::std::thread::Scope& sc) {
        for (usize h = 0; h < 2; ++h)
            sc.spawn([&halves, h] {
                for (u64 i = h * 50 + 1; i <= h * 50 + 50; ++i) halves[h] += i;
            });
    });
    println<"scoped threads summed 1..100 in two halves: {} + {} = {}">(halves[0], halves[1], halves[0] + halves[1]);

    println<"== a TCP echo on loopback ==">();
    auto listener = lumo::std::net::TcpListener::bind("127.0.0.1", u16(0)).expect("bind");
    auto addr = listener.local_addr().expect("local address");
    auto server = lumo::std::thread::Builder().name("echo").spawn([&listener] {
        auto conn = listener.accept().expect("accept");
        u8 buf[64];
        usize n = conn.stream.read(lumo::core::slice::SliceMut<u8>(buf, sizeof buf)).expect("read");
        conn.stream.write_all(lumo::core::slice::Slice<u8>(buf, n)).expect("echo");
    }).expect("spawn");
    auto client = lumo::std::net::TcpStream::connect(addr).expect("connect");
    client.write_all(Str("ping over loopback").as_bytes()).expect("send");
    u8 reply[64];
    usize got = client.read(lumo::core::slice::SliceMut<u8>(reply, sizeof reply)).expect("receive");
    (void)static_cast<decltype(server)&&>(server).join();
    println<"{} echoed {:?}">(addr, Str::from_utf8_unchecked(lumo::core::slice::Slice<u8>(reply, got)));

    println<"== a caught panic ==">();
    auto caught = lumo::std::panic::catch_unwind([] {
        Vec<i32> empty;
        return empty[3];  // index out of bounds: the report goes to standard error, then unwinding
    });
    println<"caught: {}">(caught.is_err() ? lumo::std::panicking::payload_as_str(caught.error_unchecked().as_any_ref())
                                         : Str("no panic"));

    println<"== a backtrace ==">();
    // The tour runs itself with LUMO_BACKTRACE=1 and a panic; the child's report, stack included:
    auto exe = lumo::std::env::current_exe().expect("current executable");
    auto child = lumo::std::process::Command(exe)
                     .arg("panic-with-backtrace")
                     .env("LUMO_BACKTRACE", "1")
                     .output()
                     .expect("run the tour as a child");
    println<"{}; its standard error:">(child.status);
    print<"{}">(lumo::core::str::from_utf8(child.stderr.as_slice()).unwrap_or(Str("<not UTF-8>")));
    return 0;
}

LUMO_MAIN(tour)
