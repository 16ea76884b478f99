#!/usr/bin/env python3
"""Compile time per distinct format string, this library against {fmt}, and what the format
strings add to a shared object's dynamic symbol table.

Generates one C++ file with N distinct messages (1 to 3 arguments of int, text and u64, some
with options) written once with alloc::fmt::format<"..."> and once with fmt::format("...")
(compile-time checked, {fmt}'s default in C++20), plus a baseline per side with the same
include and no message. Each file is compiled at -O2 with the same compiler and flags,
`--repeat` times, interleaved; the figure per side is

    (median CPU time of the file - median CPU time of its baseline) / N

in milliseconds, CPU time being the compiler's user + system time (steady on a shared machine,
unlike wall time). Then the Lumo file is linked as a shared object (-fPIC -shared, default
visibility, as a program's library would be) and its exported dynamic symbols are counted:
those whose names carry a format string (the FixedString template argument) should be none.

Writes a JSON report (--out) that bench/ratios.py reads, and prints a summary.
"""

import argparse
import json
import os
import random
import shlex
import statistics
import subprocess
import sys
import tempfile

WORDS_NOUN = ["connection", "worker", "request", "cache entry", "file", "segment", "job", "session",
              "buffer", "index", "upload", "query", "thread", "peer", "block", "packet", "lease",
              "snapshot", "socket", "table", "record", "stream", "task", "node", "volume", "page",
              "message", "transaction", "shard", "checkpoint"]
WORDS_VERB = ["closed", "opened", "failed", "stalled", "retried", "expired", "finished", "started",
              "dropped", "resumed", "flushed", "evicted", "rejected", "accepted", "moved", "merged"]
WORDS_UNIT = ["ms", "bytes", "entries", "retries", "seconds", "blocks", "pages", "attempts"]
WORDS_PLACE = ["in the queue", "on disk", "from the pool", "over the limit", "at shutdown",
               "during recovery", "after compaction", "before the deadline", "in memory"]

# Placeholders per argument type: mostly plain, some with the options real messages use. Every
# form means the same in both syntaxes.
SPECS = {
    "int": ["{}"] * 6 + ["{:>6}", "{:+}", "{:05}"],
    "text": ["{}"] * 6 + ["{:<12}", "{:>10}", "{:^9}"],
    "u64": ["{}"] * 6 + ["{:x}", "{:#x}", "{:>14}"],
}

# Message shapes: literal text around typed slots, like a program's log and error lines.
SHAPES = [
    ["{noun} ", "u64", " {verb} after ", "int", " {unit}"],
    ["failed to open ", "text", ": error ", "int"],
    ["", "text", " took ", "u64", " {unit} (", "int", " {unit2})"],
    ["{noun} ", "int", " of ", "int", " {verb}"],
    ["{noun} {verb} {place}: ", "text"],
    ["{noun} ", "text", " holds ", "u64", " {unit}"],
    ["", "int", " {noun}s {verb} {place}"],
    ["{noun} id ", "u64", " {verb}"],
    ["cannot {verb2} {noun} ", "text", " {place}"],
    ["", "text", ": ", "u64", " {unit} {verb}, ", "int", " left"],
    ["{noun} ", "u64", " at offset ", "u64", " {verb}"],
    ["{noun} limit reached (", "int", " {unit}) for ", "text"],
    ["[", "text", "] {noun} ", "int", " {verb} {place}"],
    ["", "int", "/", "int", " {noun}s {verb}"],
    ["{noun} ", "text", " {verb} with code ", "int"],
]

TYPES = {
    "lumo": {"int": "int", "text": "lumo::Str", "u64": "lumo::u64"},
    "fmt": {"int": "int", "text": "fmt::string_view", "u64": "std::uint64_t"},
}
INCLUDES = {
    "lumo": "#include <lumo/alloc/fmt/format.hpp>\n",
    "fmt": "#include <cstdint>\n#include <fmt/format.h>\n",
}


def messages(count, seed):
    """`count` distinct (format string, argument types) pairs."""
    rng = random.Random(seed)
    seen = set()
    out = []
    attempts = 0
    while len(out) < count:
        attempts += 1
        if attempts > 100 * count:
            raise SystemExit(f"compile_time: cannot make {count} distinct messages from the word lists")
        shape = rng.choice(SHAPES)
        words = {"noun": rng.choice(WORDS_NOUN), "verb": rng.choice(WORDS_VERB),
                 "verb2": rng.choice(["read", "write", "lock", "map", "sync", "resize"]),
                 "unit": rng.choice(WORDS_UNIT), "unit2": rng.choice(WORDS_UNIT),
                 "place": rng.choice(WORDS_PLACE)}
        text, types = "", []
        for part in shape:
            if part in SPECS:
                text += rng.choice(SPECS[part])
                types.append(part)
            else:
                text += part.format(**words)
        if text in seen:
            continue
        seen.add(text)
        out.append((text, types))
    return out


def source(side, msgs):
    """The translation unit of one side; no messages gives its baseline."""
    lines = [INCLUDES[side], "namespace gen {"]
    for k, (text, types) in enumerate(msgs):
        params = ", ".join(f"{TYPES[side][t]} a{i}" for i, t in enumerate(types))
        args = ", ".join(f"a{i}" for i in range(len(types)))
        if side == "lumo":
            body = f'return lumo::alloc::fmt::format<"{text}">({args}).len();'
            ret = "lumo::usize"
        else:
            body = f'return fmt::format("{text}", {args}).size();'
            ret = "std::size_t"
        lines.append(f"{ret} m{k:03d}({params}) {{ {body} }}")
    lines.append("}  // namespace gen")
    return "\n".join(lines) + "\n"


def run(cmd):
    """Runs cmd; a failure (a compile error) ends the script with the compiler's message."""
    proc = subprocess.run(cmd, capture_output=True)
    if proc.returncode != 0:
        sys.stderr.write(proc.stderr.decode(errors="replace"))
        raise SystemExit(f"compile_time: command failed: {shlex.join(cmd)}")


def timed(cmd):
    """Runs cmd; returns its user + system CPU time in seconds."""
    before = os.times()
    run(cmd)
    after = os.times()
    return (after.children_user - before.children_user) + (after.children_system - before.children_system)


def dynamic_exports(path):
    """Names of the symbols the shared object defines in its dynamic symbol table."""
    out = subprocess.run(["nm", "-D", "--defined-only", path], check=True, capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 3:
            names.append(fields[2])
    return names


def dynstr_size(path):
    """Size in bytes of the shared object's .dynstr section (every dynamic name, also imports)."""
    out = subprocess.run(["readelf", "-S", "-W", path], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        fields = line.replace("[ ", "[").split()
        if len(fields) > 5 and fields[1] == ".dynstr":
            return int(fields[5], 16)
    return 0


def export_report(path):
    names = dynamic_exports(path)
    fmt_string = [n for n in names if "FixedString" in n]
    return {
        "dynstr_bytes": dynstr_size(path),
        "exported_symbols": len(names),
        "exported_name_bytes": sum(len(n) + 1 for n in names),
        "format_string_symbols": len(fmt_string),
        "format_string_name_bytes": sum(len(n) + 1 for n in fmt_string),
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--cxx", default="g++", help="C++ compiler (default g++)")
    ap.add_argument("-I", dest="include", action="append", default=[], help="include directory (repeatable)")
    ap.add_argument("--lumo-lib", required=True, help="the built libstd-<hash>.so, to link the shared object")
    ap.add_argument("--strings", type=int, default=200, help="distinct format strings per file (default 200)")
    ap.add_argument("--repeat", type=int, default=3, help="compilations of each file (default 3)")
    ap.add_argument("--seed", type=int, default=1, help="seed of the message generator")
    ap.add_argument("--flags", default="-std=c++20 -O2", help="compile flags for both sides (default '-std=c++20 -O2')")
    ap.add_argument("--work-dir", help="keep the generated files here (default: a temporary directory)")
    ap.add_argument("--out", help="write the JSON report here")
    opts = ap.parse_args()
    if opts.strings < 1 or opts.repeat < 1:
        ap.error("--strings and --repeat must be at least 1")

    flags = shlex.split(opts.flags) + [f"-I{d}" for d in opts.include]
    msgs = messages(opts.strings, opts.seed)

    with tempfile.TemporaryDirectory(prefix="lumo-compile-time-") as tmp:
        work = opts.work_dir or tmp
        os.makedirs(work, exist_ok=True)
        files = {}
        for side in ("lumo", "fmt"):
            for kind, body in (("strings", source(side, msgs)), ("baseline", source(side, []))):
                path = os.path.join(work, f"{side}_{kind}.cpp")
                with open(path, "w") as f:
                    f.write(body)
                files[(side, kind)] = path

        samples = {key: [] for key in files}
        for _ in range(opts.repeat):
            for key, path in files.items():
                obj = os.path.join(work, f"{key[0]}_{key[1]}.o")
                samples[key].append(timed([opts.cxx, *flags, "-c", path, "-o", obj]))

        report = {"compile_time": {
            "compiler": subprocess.run([opts.cxx, "--version"], capture_output=True, text=True).stdout.splitlines()[0],
            "flags": opts.flags,
            "strings": opts.strings,
            "repeat": opts.repeat,
            "sides": {},
        }}
        for side in ("lumo", "fmt"):
            with_strings = statistics.median(samples[(side, "strings")])
            baseline = statistics.median(samples[(side, "baseline")])
            report["compile_time"]["sides"][side] = {
                "file_s": with_strings,
                "baseline_s": baseline,
                "ms_per_string": (with_strings - baseline) * 1000 / opts.strings,
                "samples_file_s": samples[(side, "strings")],
                "samples_baseline_s": samples[(side, "baseline")],
            }

        # The shared objects, default visibility, linked as a program's library would be.
        exports = {}
        lib_dir = os.path.dirname(os.path.abspath(opts.lumo_lib))
        for side, extra in (("lumo", [f"-L{lib_dir}", f"-l:{os.path.basename(opts.lumo_lib)}"]), ("fmt", ["-lfmt"])):
            so = os.path.join(work, f"{side}_strings.so")
            run([opts.cxx, *flags, "-fPIC", "-shared", files[(side, "strings")], "-o", so, *extra])
            exports[side] = export_report(so)
        report["compile_time"]["exports"] = exports

    if opts.out:
        with open(opts.out, "w") as f:
            json.dump(report, f, indent=1)
            f.write("\n")

    ct = report["compile_time"]
    print(f"compile time, {ct['strings']} distinct format strings, {ct['compiler']} {ct['flags']}, "
          f"median of {ct['repeat']} (CPU time):")
    for side in ("lumo", "fmt"):
        s = ct["sides"][side]
        print(f"  {side:5} {s['file_s']:.2f} s with strings, {s['baseline_s']:.2f} s baseline: "
              f"{s['ms_per_string']:.1f} ms per string")
    for side in ("lumo", "fmt"):
        e = ct["exports"][side]
        print(f"  {side:5} shared object exports {e['exported_symbols']} symbols ({e['exported_name_bytes']} bytes of "
              f"names, .dynstr {e['dynstr_bytes']} bytes); format strings: {e['format_string_symbols']} symbols, "
              f"{e['format_string_name_bytes']} bytes")


if __name__ == "__main__":
    main()
