#!/usr/bin/env python3
"""One Markdown table of every benchmark row of a run: row, peer, times, ratio, target, status
and the command that reproduces it.

Reads the same files as ratios.py (the JSON of every bench_<module> and compile_time.json) and
the commands.json that the bench build writes next to them (each benchmark's command line as
run-bench runs it). Rows pair with peers and targets exactly as in ratios.py; a row without a
peer is listed with "(none)". Each command runs the row and its peer alone
(--benchmark_filter) with run-bench's pinning and options.

    python3 bench/table.py --commands build/bench/bench/commands.json \\
        --output build/bench/bench/results/table.md build/bench/bench/results/*.json
"""

import argparse
import json
import os
import re
import shlex
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ratios  # noqa: E402  (the pairing, the targets and the loader live there)

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def short_path(arg, source_dir):
    """Paths inside the checkout relative to it; tools found on PATH by their name."""
    if os.path.isabs(arg):
        if arg.startswith(source_dir + os.sep):
            return os.path.relpath(arg, source_dir)
        base = os.path.basename(arg)
        if base in ("taskset", "cmake", "python3"):
            return base
    return arg


def filter_regex(module, work, args, who):
    """A --benchmark_filter that selects exactly this row's Lumo and peer sides."""
    sides = "Lumo" if who is None else f"(Lumo|{who})"
    # Row names hold only letters, digits, '_', '/', ':' and '.'; '.' is the one to escape.
    tail = re.escape(args).replace("\\/", "/").replace("\\:", ":") if args else ""
    return f"^BM_{module}_{work}_{sides}{tail}(/|$)"


def load_by_file(paths):
    """(rows in file order with the target file of each, compile-time report, loads)."""
    rows, files, compile_time, loads = {}, {}, None, []
    for path in paths:
        r, ct, _, ld = ratios.load([path])
        if ct is not None:
            compile_time = ct
            continue
        loads.extend(ld)
        target = os.path.splitext(os.path.basename(path))[0]
        for name, value in r.items():
            rows[name] = value
            files[name] = target
    return rows, files, compile_time, loads


def targets_for(module, work, peer):
    """The targets of ratios.TARGETS that judge this row against this peer."""
    return [t for t in ratios.TARGETS
            if t[0] == module and t[2] == peer and re.fullmatch(t[1], work.split("/")[0])]


def fmt_limit(limit):
    return f"≤ {limit:.3g}"


def cell(text):
    """A code span inside a table cell: '|' would end the cell."""
    return "`" + text.replace("|", "\\|") + "`"


def shorthands(commands, source_dir):
    """(B, O): the directory of the benchmark programs and the options that every benchmark's
    command shares, which the table writes as $B and $O."""
    argvs = [[short_path(a, source_dir) for a in v] for k, v in commands.items() if k.startswith("bench_")]
    dirs = {os.path.dirname(a) for v in argvs for a in v if os.path.basename(a).startswith("bench_")}
    b = dirs.pop() if len(dirs) == 1 else None
    common = None
    for v in argvs:
        opts = [a for a in v if a.startswith("--benchmark_")]
        common = opts if common is None else [a for a in common if a in opts]
    return b, common or []


def build(rows, files, compile_time, commands, source_dir):
    """(table lines, counts) for every row."""
    b, common = shorthands(commands, source_dir)

    def command(target, module, work, args, who):
        argv = commands.get(target)
        if argv is None:
            return ""
        words = []
        for a in (short_path(a, source_dir) for a in argv):
            if a in common:
                if "$O" not in words:
                    words.append("$O")
                continue
            if b is not None and os.path.dirname(a) == b and os.path.basename(a) == target:
                words.append("$B/" + target)
                continue
            words.append(shlex.quote(a))
        words.append(shlex.quote("--benchmark_filter=" + filter_regex(module, work, args, who)))
        return cell(" ".join(words))

    # Group as ratios.pairs does, keeping the file of each group.
    groups = {}
    order = []
    for name, (t, _, _) in rows.items():
        m = ratios.NAME.match(name)
        if not m:
            continue
        args = m["args"] or ""
        measure = m["measure"] or ""
        key = (m["module"], m["work"], args, measure)
        if key not in groups:
            groups[key] = {"sides": {}, "file": files[name]}
            order.append(key)
        groups[key]["sides"][m["who"]] = t

    lines = ["| benchmark | Lumo | peer | peer time | ratio | target | status | command |",
             "|---|---|---|---|---|---|---|---|"]
    counts = {"rows": 0, "targets": 0, "met": 0, "missed": 0}
    for module, work, args, measure in order:
        g = groups[(module, work, args, measure)]
        lumo = g["sides"].get("Lumo")
        lumo_s = ratios.show_time(lumo) if lumo is not None else "(none)"
        peers = [(who, t) for who, t in g["sides"].items() if who != "Lumo"]
        row = f"{module} {work}{args}{measure}"
        if not peers:
            counts["rows"] += 1
            lines.append(f"| {row} | {lumo_s} | (none) | | | | | "
                         f"{command(g['file'], module, work, args, None)} |")
            continue
        for who, t in peers:
            counts["rows"] += 1
            ratio = lumo / t if lumo is not None and t > 0 else None
            ratio_s = f"{ratio:.2f}" if ratio is not None else ""
            judged = targets_for(module, work + args + measure, who)
            target_s = "; ".join(fmt_limit(limit) for _, _, _, limit, _ in judged)
            status = ""
            if judged and ratio is not None:
                ok = all(ratio <= limit for _, _, _, limit, _ in judged)
                counts["targets"] += 1
                counts["met" if ok else "missed"] += 1
                status = "met" if ok else "**missed**"
            lines.append(f"| {row} | {lumo_s} | {who} | {ratios.show_time(t)} | {ratio_s} | {target_s} | "
                         f"{status} | {command(g['file'], module, work, args, who)} |")

    if compile_time is not None:
        argv = commands.get("compile_time")
        cmd = cell(shlex.join(short_path(a, source_dir) for a in argv)) if argv else ""
        sides = compile_time["sides"]
        lumo_ms, fmt_ms = sides["lumo"]["ms_per_string"], sides["fmt"]["ms_per_string"]
        ok = lumo_ms <= fmt_ms
        counts["rows"] += 1
        counts["targets"] += 1
        counts["met" if ok else "missed"] += 1
        lines.append(f"| compile time per distinct format string ({compile_time['strings']} strings) | "
                     f"{lumo_ms:.1f} ms | {{fmt}} | {fmt_ms:.1f} ms | {lumo_ms / fmt_ms:.2f} | ≤ 1 | "
                     f"{'met' if ok else '**missed**'} | {cmd} |")
        e = compile_time["exports"]["lumo"]
        ok = e["format_string_symbols"] == 0
        counts["rows"] += 1
        counts["targets"] += 1
        counts["met" if ok else "missed"] += 1
        lines.append(f"| exported format-string symbols of a shared object with {compile_time['strings']} strings | "
                     f"{e['format_string_symbols']} | | | | 0 symbols | {'met' if ok else '**missed**'} | {cmd} |")
    preamble = []
    if b is not None or common:
        preamble = ["The commands use two shell variables; set them first:", "", "```sh"]
        if b is not None:
            preamble.append(f"B={shlex.quote(b)}")
        if common:
            preamble.append("O=" + shlex.quote(" ".join(common)))
        preamble += ["```", ""]
    return preamble + lines, counts


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("json", nargs="+", help="benchmark JSON files (and compile_time.json)")
    ap.add_argument("--commands", required=True, help="commands.json of the bench build")
    ap.add_argument("--output", help="write the table here (else to standard output)")
    ap.add_argument("--source-dir", default=SOURCE_DIR, help="checkout that command paths are shown relative to")
    opts = ap.parse_args()

    paths = [p for p in opts.json if os.path.basename(p) != "commands.json"]
    rows, files, compile_time, loads = load_by_file(paths)
    if not rows and compile_time is None:
        sys.exit("table: no benchmark rows in " + ", ".join(paths))
    with open(opts.commands) as f:
        commands = json.load(f)
    lines, counts = build(rows, files, compile_time, commands, os.path.abspath(opts.source_dir))

    head = [f"{counts['rows']} rows; {counts['targets']} judged by a target: {counts['met']} met, "
            f"{counts['missed']} missed. Times are medians (CPU time; wall time for real-time rows), "
            "ratio = Lumo / peer (below 1: Lumo is faster).", ""]
    if loads:
        head += ["Load average (1 min) when each benchmark started: " + ", ".join(loads), ""]
    text = "\n".join(head + lines) + "\n"
    if opts.output:
        with open(opts.output, "w") as f:
            f.write(text)
        print(f"table: {counts['rows']} rows, {counts['met']} targets met, {counts['missed']} missed; "
              f"written to {opts.output}")
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
