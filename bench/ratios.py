#!/usr/bin/env python3
"""The Lumo / peer ratio table of a benchmark run, from the medians in its JSON files.

Reads the Google Benchmark JSON files that run-bench writes (and the report of
bench/compile_time.py when given), pairs every BM_<Module>_<Work>_Lumo row with the rows of the
same work by other sides (BM_<Module>_<Work>_<Peer>, same arguments), and prints one Markdown
table per module: Lumo time, peer time, ratio (Lumo / peer; below 1 means Lumo is faster).
Times are the median over the repetitions of each row's CPU time (its wall time for rows that
run with UseRealTime, whose work happens in child processes); user counters named *_ns are
shown as rows of their own ("Spawn [child_cpu_ns]"). A file without repetitions is
read from its single run, and the table says so.

Then the targets that the library has to meet, each marked met or missed. With --check the
exit status is 1 when a target is missed. With --baseline DIR every Lumo row is also set
against the same row of an earlier run (bench/results-baseline is the committed one).
"""

import argparse
import glob
import json
import os
import re
import sys
from collections import OrderedDict

# BM_<Module>_<Work>_<Who>, then the arguments ("/4096") and, for a counter, its name.
NAME = re.compile(r"^BM_(?P<module>[A-Za-z0-9]+)_(?P<work>[A-Za-z0-9]+)_(?P<who>[A-Za-z0-9]+)"
                  r"(?P<args>/[^ ]*)?(?P<measure> \[[a-z_]+\])?$")
UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

# (module, work pattern, peer, largest ratio, what the target says). Start-up is judged on the
# child's CPU time: on a shared machine the wall time mostly adds the wait for the pinned CPU,
# the same on both sides, which pulls the ratio towards 1.
TARGETS = [
    ("Num", r"Write(Hex)?[UI]\d+", "Fmt", 0.8, "one integer, whole call, at most 0.8x fmt::format_to"),
    ("Format", r"ThreeArgs", "Fmt", 0.9, "three-argument format at most 0.9x fmt::format"),
    ("Startup", r"Spawn \[child_cpu_ns\]", "C", 1.2, "process start-up within 1.2x of a C program"),
    ("Startup", r"Hello \[child_cpu_ns\]", "C", 1.2, "start-up and exit of a hello program through the runtime within 1.2x of C"),
    ("Socket", r"TcpEcho|TcpBulk|UdpRate", "Raw", 1.05, "socket wrappers within 1.05x of the same loop on raw system calls"),
    ("Str", r"ValidateAscii", "Icu", 0.25, "ASCII validation at least 4x ICU's u_strFromUTF8"),
    ("Str", r"ValidateAscii", "Unistring", 0.5, "ASCII validation at least 2x libunistring's u8_check"),
    ("Str", r"FindShort", "Memmem", 1.0, "substring search, needles of 2 to 16 bytes, at most 1.0x memmem"),
    ("Str", r"FindLong", "Memmem", 1.5, "substring search within 1.5x of memmem"),
    ("Case", r"Lower(Ascii|Mixed)", "Icu", 1.0, "to_lowercase of ASCII and mixed text faster than ICU's u_strToLower"),
    # Floating point: shortest digits within 1.1x of every peer (so of the fastest); parsing
    # within 1.1x of std::from_chars and at least 3x faster than strtod.
    ("Float", r"ShortestF(64|32)", "ToChars", 1.1, "shortest digits within 1.1x of std::to_chars"),
    ("Float", r"ShortestF(64|32)", "FmtCompile", 1.1, "shortest digits within 1.1x of {fmt}"),
    ("Float", r"ShortestF(64|32)", "DoubleConversion", 1.1, "shortest digits within 1.1x of double-conversion"),
    ("Float", r"Parse(Random|Short)F(64|32)", "FromChars", 1.1, "parsing within 1.1x of std::from_chars"),
    ("Float", r"Parse(Random|Short)F(64|32)", "Strtod", 1 / 3, "parsing at least 3x faster than strtod"),
    # Sorting: at least 1.3x faster than the C++ library (ratio at most 1 / 1.3 = 0.769), within 1.1x of
    # pdqsort, on random 8-byte integers (unstable) and every stable row against std::stable_sort.
    ("Sort", r"UnstableU64Random", "Std", 0.769, "unstable sort of random u64 at least 1.3x faster than std::sort"),
    ("Sort", r"UnstableU64Random", "Pdq", 1.1, "unstable sort of random u64 within 1.1x of Boost's pdqsort"),
    ("Sort", r"Stable\w+", "Std", 0.769, "stable sort at least 1.3x faster than std::stable_sort"),
    ("Demangle", r"(Legacy|V0) \[per_byte_ns\]", "Cxa", 0.5,
     "demangling at least 2x abi::__cxa_demangle per byte of output"),
    ("Demangle", r"(Legacy|V0) \[per_byte_ns\]", "LlvmItanium", 0.5,
     "demangling at least 2x llvm::itaniumDemangle per byte of output"),
    # Locks: the uncontended mutex no slower than pthread's; contended throughput (wall time per
    # increment of all threads, 2, 4 and 8 of them) at least std::mutex's.
    ("Sync", r"MutexUncontended", "Pthread", 1.0, "uncontended mutex lock and unlock no slower than pthread_mutex_t"),
    ("Sync", r"MutexContended", "Std", 1.0, "contended mutex throughput at least that of std::mutex"),
    ("Io", r"Error(FromOsCode|FromKind|Kind)", "Std", 1.0, "io::Error creation and kind() no slower than std::error_code"),
    ("Buffered", r"ReadLine100MiB", "Getline", 0.667, "BufReader::read_line at least 1.5x faster than std::getline"),
    ("Fs", r"Copy256MiB", "Cp", 1.05, "copying a large file within 1.05x of cp, process for process"),
    ("Dir", r"RemoveTree10k", "Rm", 1.1, "removing a 10 000-file tree within 1.1x of rm -rf, process for process"),
    ("Dir", r"ReadDir10k", "StdFs", 1.0, "listing 10 000 entries at least as fast as std::filesystem::directory_iterator"),
    ("Io", r"ReadToEnd64MiB", "Fread", 1.05, "read_to_end of a 64 MiB file within 1.05x of an fread loop into a std::vector"),
    ("Panic", r"CatchNoPanic", "Direct", 1.05, "catch_unwind of a closure that does not panic within 1.05x of a direct call"),
    ("Panic", r"Unwind", "Cxx", 1.0, "a panic caught over N frames no slower than a C++ throw/catch over the same frames"),
    ("Time", r"InstantNow", "ClockGettime", 1.05, "Instant::now within 1.05x of a bare clock_gettime"),
    # Standard output: a formatted line, line-buffered (one write per line) and through a BufWriter
    # over the locked stream, at most the time of fprintf and fmt::print with the same buffering.
    ("Stdio", r"(Println|Buffered)(File|Pipe)", "Printf", 1.0, "printing a line at most 1.0x fprintf with the same buffering"),
    ("Stdio", r"(Println|Buffered)(File|Pipe)", "Fmt", 1.0, "printing a line at most 1.0x fmt::print with the same buffering"),
    ("Path", r"Components(Back)?|Join", "Std", 0.5, "path component iteration and join at least 2x std::filesystem::path"),
    ("Net", r"Parse(V4|V6)", "Inet", 0.5, "address parsing at least 2x inet_pton"),
    ("Net", r"Print(V4|V6)", "Inet", 0.5, "address printing at least 2x inet_ntop"),
    # DWARF resolution, process for process on the same 10 000 addresses of libstd-*.so.
    ("Dwarf", r"Batch10k", "Addr2line", 0.5, "resolving 10 000 addresses at least 2x faster than addr2line"),
    ("Dwarf", r"Batch10k", "LlvmSymbolizer", 1.0, "resolving 10 000 addresses faster than llvm-symbolizer"),
    ("Dwarf", r"Batch10k", "Libdw", 1.0, "resolving 10 000 addresses faster than elfutils' libdw"),
    ("Dwarf", r"FirstSymbol", "Addr2line", 1.5, "time to the first symbol within 1.5x of addr2line"),
    ("Dwarf", r"FirstSymbol", "LlvmSymbolizer", 1.5, "time to the first symbol within 1.5x of llvm-symbolizer"),
    ("Dwarf", r"FirstSymbol", "Libdw", 1.5, "time to the first symbol within 1.5x of libdw"),
    # Channels: the unbounded channel with 4 producers at least 2x a mutex-and-condvar queue.
    ("Channel", r"Unbounded4to(1|4)", "MutexQueue", 0.5, "unbounded channel with 4 producers at least 2x a std::mutex/condition_variable queue"),
    ("Random", r"Keys|Fill", "Getrandom", 1.05, "getrandom fill within 1.05x of a bare getrandom call"),
    # Hash maps, every work and size from 1e3 to 1e6 entries: the tables compared with the same
    # fast hasher, and the keyed default against std::unordered_map's std::hash.
    ("HashMap", r"\w+Fast", "Absl", 1.1, "HashMap with the fast hasher within 1.1x of absl::flat_hash_map"),
    ("HashMap", r"\w+Default", "Std", 0.5, "HashMap with the keyed default at least 2x faster than std::unordered_map"),
    ("Process", r"OutputTrue", "PosixSpawn", 1.1, "Command::output of /bin/true within 1.1x of a bare posix_spawn + waitpid"),
    ("Scope", r"Spawn8", "Jthread", 1.1, "a scope spawning and joining 8 threads within 1.1x of 8 std::jthread"),
    # The ordered map, every size from 1e3 to 1e6 entries.
    ("BTree", r"(Insert|Lookup|Iterate|Remove)U64", "Std", 0.5, "BTreeMap on u64 keys at least 2x faster than std::map"),
    ("BTree", r"(Insert|Lookup|Iterate|Remove)(U64|Text)", "Absl", 1.1, "BTreeMap within 1.1x of absl::btree_map"),
    ("Thread", r"SpawnJoin", "Std", 1.1, "thread spawn and join within 1.1x of std::thread"),
    ("Backtrace", r"Capture50", "Boost", 1.0, "Backtrace::force_capture of a 50-frame stack no slower than Boost.Stacktrace's capture"),
]


def load(paths):
    """(rows, compile-time report, whether any file lacked repetitions, load averages); rows:
    OrderedDict name -> (time in ns, repetitions, wall time or not) in registration order."""
    rows = {}
    order = {}
    loads = []
    compile_time = None
    single_runs = False
    for file_index, path in enumerate(paths):
        with open(path) as f:
            data = json.load(f)
        if "compile_time" in data:
            compile_time = data["compile_time"]
            continue
        ctx = data.get("context", {})
        if "load_avg" in ctx:
            loads.append(f"{os.path.basename(path)} {ctx['load_avg'][0]:.1f}")
        benches = data.get("benchmarks", [])
        medians = [b for b in benches if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median"]
        if not medians:
            medians = [b for b in benches if b.get("run_type", "iteration") == "iteration"]
            single_runs = single_runs or bool(medians)
        for b in medians:
            name = b.get("run_name", b["name"])
            real = name.endswith("/real_time")
            if real:
                name = name[: -len("/real_time")]
            # A row's own minimum time is part of its name but not of its work.
            name = re.sub(r"/min_time:[0-9.]+", "", name)
            t = b["real_time" if real else "cpu_time"] * UNIT_NS[b.get("time_unit", "ns")]
            rows[name] = (t, b.get("repetitions", 1), real)
            # Registration order: interleaved repetitions leave the file in random order.
            place = (file_index, b.get("family_index", 0), b.get("per_family_instance_index", 0))
            order[name] = place + (0,)
            # Counters that are times in ns (the start-up rows' child CPU time) are rows too.
            for key, value in b.items():
                if key.endswith("_ns") and isinstance(value, (int, float)):
                    rows[f"{name} [{key}]"] = (float(value), b.get("repetitions", 1), False)
                    order[f"{name} [{key}]"] = place + (1,)
    rows = OrderedDict(sorted(rows.items(), key=lambda item: order[item[0]]))
    return rows, compile_time, single_runs, loads


def show_time(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.3g} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.3g} µs"
    return f"{ns:.3g} ns"


def pairs(rows):
    """module -> list of (work + args, lumo time, [(peer, time)]) in the order of the files."""
    groups = OrderedDict()
    for name, (t, _, _) in rows.items():
        m = NAME.match(name)
        if not m:
            continue
        key = (m["module"], m["work"], (m["args"] or "") + (m["measure"] or ""))
        groups.setdefault(key, OrderedDict())[m["who"]] = t
    out = OrderedDict()
    for (module, work, args), sides in groups.items():
        lumo = sides.get("Lumo")
        peers = [(who, t) for who, t in sides.items() if who != "Lumo"]
        out.setdefault(module, []).append((work + args, lumo, peers))
    return out


def compare(rows, compile_time, baseline_dir):
    """Lines of a table: every Lumo row (and compile time) now against the run in baseline_dir."""
    paths = sorted(glob.glob(os.path.join(baseline_dir, "*.json")))
    if not paths:
        sys.exit(f"ratios: no JSON files in {baseline_dir}")
    before, before_ct, _, before_loads = load(paths)
    lines = [f"### Against the baseline in {baseline_dir}\n",
             "Load average at the baseline's start: " + ", ".join(before_loads) + "\n",
             "| row | baseline | now | now / baseline |",
             "|---|---|---|---|"]
    for name, (t, _, _) in rows.items():
        m = NAME.match(name)
        if not m or m["who"] != "Lumo" or name not in before:
            continue
        b = before[name][0]
        lines.append(f"| {name} | {show_time(b)} | {show_time(t)} | {t / b:.2f} |")
    if compile_time is not None and before_ct is not None:
        b = before_ct["sides"]["lumo"]["ms_per_string"]
        t = compile_time["sides"]["lumo"]["ms_per_string"]
        lines.append(f"| compile time per string | {b:.1f} ms | {t:.1f} ms | {t / b:.2f} |")
    lines.append("")
    return lines


def main():
    lines = []

    def out(text=""):
        lines.append(text)

    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("json", nargs="+", help="benchmark JSON files (and the compile-time report)")
    ap.add_argument("--check", action="store_true", help="exit with status 1 when a target is missed")
    ap.add_argument("--output", help="also write the tables to this file")
    ap.add_argument("--baseline", metavar="DIR",
                    help="also compare every Lumo row with the JSON files of an earlier run in DIR "
                         "(bench/results-baseline holds the committed one)")
    opts = ap.parse_args()

    rows, compile_time, single_runs, loads = load(opts.json)
    if not rows and compile_time is None:
        sys.exit("ratios: no benchmark rows in " + ", ".join(opts.json))
    out("Lumo / peer, " + ("single runs (no repetitions)" if single_runs else "medians over the repetitions")
          + "; CPU time, wall time for real-time rows.\n")
    if loads:
        # Absolute times, and to a lesser degree the ratios, follow the load of the machine.
        out("Load average (1 min) when each benchmark started: " + ", ".join(loads) + "\n")

    table = pairs(rows)
    for module, entries in table.items():
        out(f"### {module}\n")
        out("| work | Lumo | peer | peer time | ratio |")
        out("|---|---|---|---|---|")
        for work, lumo, peers in entries:
            if not peers:
                out(f"| {work} | {show_time(lumo)} | (none) | | |")
            for who, t in peers:
                lumo_s = show_time(lumo) if lumo is not None else "(none)"
                ratio = f"{lumo / t:.2f}" if lumo is not None and t > 0 else ""
                out(f"| {work} | {lumo_s} | {who} | {show_time(t)} | {ratio} |")
        out()

    if compile_time is not None:
        out(f"### Compile time ({compile_time['strings']} distinct format strings, {compile_time['compiler']}, "
              f"{compile_time['flags']}, median of {compile_time['repeat']})\n")
        out("| side | ms per string | file | baseline | exported symbols | of them format strings |")
        out("|---|---|---|---|---|---|")
        for side, label in (("lumo", "Lumo `alloc::fmt::format<\"...\">`"), ("fmt", "{fmt} `fmt::format(\"...\")`")):
            c, e = compile_time["sides"][side], compile_time["exports"][side]
            out(f"| {label} | {c['ms_per_string']:.1f} | {c['file_s']:.2f} s | {c['baseline_s']:.2f} s | "
                  f"{e['exported_symbols']} ({e['exported_name_bytes']} bytes) | "
                  f"{e['format_string_symbols']} ({e['format_string_name_bytes']} bytes) |")
        out()

    missed = 0
    out("### Targets\n")
    out("| target | row | ratio | limit | status |")
    out("|---|---|---|---|---|")
    for module, pattern, peer, limit, what in TARGETS:
        for work, lumo, peers in table.get(module, []):
            if not re.fullmatch(pattern, work.split("/")[0]):
                continue
            for who, t in peers:
                if who != peer or lumo is None:
                    continue
                r = lumo / t
                ok = r <= limit
                missed += not ok
                out(f"| {what} | {work} vs {peer} | {r:.3f} | {limit} | {'met' if ok else 'MISSED'} |")
    if compile_time is not None:
        sides = compile_time["sides"]
        lumo_ms, fmt_ms = sides["lumo"]["ms_per_string"], sides["fmt"]["ms_per_string"]
        ok = lumo_ms <= fmt_ms
        missed += not ok
        out(f"| compile time per distinct format string no more than {{fmt}}'s | {compile_time['strings']} strings | "
              f"{lumo_ms:.1f} vs {fmt_ms:.1f} ms | {fmt_ms:.1f} ms | {'met' if ok else 'MISSED'} |")
        e = compile_time["exports"]["lumo"]
        ok = e["format_string_symbols"] == 0
        missed += not ok
        out(f"| no exported format-string symbols | shared object with {compile_time['strings']} strings | "
              f"{e['format_string_symbols']} symbols, {e['format_string_name_bytes']} bytes | 0 | "
              f"{'met' if ok else 'MISSED'} |")
    out()
    text = "\n".join(lines)
    if opts.baseline:
        text += "\n" + "\n".join(compare(rows, compile_time, opts.baseline))
    print(text)
    if opts.output:
        with open(opts.output, "w") as f:
            f.write(text + "\n")
    if opts.check and missed:
        sys.exit(1)


if __name__ == "__main__":
    main()
