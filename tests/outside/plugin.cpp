// A plugin as a careful user builds one: a shared object compiled with -fvisibility=hidden
// -fvisibility-inlines-hidden against the installed headers, exporting one entry point.
// tests/build/install.cmake asserts that its dynamic symbol table holds that entry point and
// nothing else: any other name is library code (an inline function, a template instance)
// that the headers gave default visibility in spite of the plugin's flags.
#include <lumo/prelude.hpp>

using namespace lumo::prelude;

namespace {

struct Reading {
    u32 sensor;
    i64 value;
};

Result<i64, Str> checked_sum(const Vec<Reading>& readings) {
    i64 sum = 0;
    for (const Reading& r : readings) {
        if (r.value < 0) return Err(Str("negative reading"));
        sum += r.value;
    }
    return Ok(sum);
}

Option<u32> hottest(const Vec<Reading>& readings) {
    Option<u32> best = None;
    i64 best_value = 0;
    for (const Reading& r : readings) {
        if (!best.is_some() || r.value > best_value) {
            best = Some(r.sensor);
            best_value = r.value;
        }
    }
    return best;
}

}  // namespace

template <>
struct lumo::core::fmt::Debug<Reading> {
    static fmt::Result fmt(const Reading& r, fmt::Formatter& f) {
        return f.debug_struct("Reading").field("sensor", r.sensor).field("value", r.value).finish();
    }
};

// lumo_outside_plugin_run(): reads `n` made-up sensors and prints one line about them;
// returns the sum of their values, or -1 when it could not be formed.
extern "C" __attribute__((visibility("default"))) long lumo_outside_plugin_run(int n) {
    Vec<Reading> readings;
    for (int i = 1; i <= n; ++i) readings.push(Reading{u32(i), i64(i) * 10});
    Box<Reading> first = Box<Reading>::new_(readings[0]);
    Arc<String> label = Arc<String>::new_(format<"{} readings">(readings.len()));
    Result<i64, Str> sum = checked_sum(readings);
    if (!sum.is_ok()) return -1;
    i64 total = sum.unwrap();
    println<"plugin {} first {:?} hottest {:?} sum {:#x}">(label->as_str(), *first, hottest(readings), total);
    return long(total);
}
