#!/usr/bin/env python3
"""bench/table.py over a small run: pairing, ratios and targets, the reproduce filters, and a
table that Markdown can still split into its columns."""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TABLE = os.path.join(SOURCE_DIR, "bench", "table.py")
OPTIONS = ["--benchmark_min_time=0.05", "--benchmark_repetitions=15",
           "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true"]


def median(name, ns, family, instance, **counters):
    row = {"name": name + "_median", "run_name": name, "run_type": "aggregate",
           "aggregate_name": "median", "repetitions": 15, "family_index": family,
           "per_family_instance_index": instance, "real_time": ns, "cpu_time": ns, "time_unit": "ns"}
    row.update(counters)
    return row


# (file, rows); times in ns. Names as Google Benchmark writes them, suffixes included.
RUN = {
    "bench_num": [
        median("BM_Num_WriteU32_Lumo", 8.0, 0, 0),
        median("BM_Num_WriteU32_Fmt", 10.0, 1, 0),      # 0.80: exactly the limit, met
        median("BM_Num_WriteI64_Lumo", 9.0, 2, 0),
        median("BM_Num_WriteI64_Fmt", 10.0, 3, 0),      # 0.90: missed
        median("BM_Num_Digits_Lumo", 4.0, 4, 0),        # no peer
    ],
    "bench_hash_map": [
        median("BM_HashMap_InsertFast_Lumo/1000", 100.0, 0, 0),
        median("BM_HashMap_InsertFast_Lumo/10000", 1500.0, 0, 1),
        median("BM_HashMap_InsertFast_Absl/1000", 100.0, 1, 0),
        median("BM_HashMap_InsertFast_Absl/10000", 1000.0, 1, 1),  # 1.5 against 1.1: missed
    ],
    "bench_startup": [
        median("BM_Startup_Spawn_Lumo/min_time:0.200/real_time", 900e3, 0, 0, child_cpu_ns=500e3),
        median("BM_Startup_Spawn_C/min_time:0.200/real_time", 800e3, 1, 0, child_cpu_ns=450e3),
    ],
    "bench_sync": [
        median("BM_Sync_MutexUncontended_Lumo", 5.0, 0, 0),
        median("BM_Sync_MutexUncontended_Pthread", 6.0, 1, 0),
    ],
}

COMPILE_TIME = {"strings": 200, "compiler": "g++", "flags": "-O2", "repeat": 5,
                "sides": {"lumo": {"ms_per_string": 4.0, "file_s": 1.0, "baseline_s": 0.2},
                          "fmt": {"ms_per_string": 5.0, "file_s": 1.2, "baseline_s": 0.2}},
                "exports": {"lumo": {"exported_symbols": 10, "exported_name_bytes": 100,
                                     "format_string_symbols": 0, "format_string_name_bytes": 0},
                            "fmt": {"exported_symbols": 300, "exported_name_bytes": 9000,
                                    "format_string_symbols": 200, "format_string_name_bytes": 8000}}}


def cells(line):
    """The cells of a Markdown table row: split at every '|' that is not escaped."""
    return [c.strip() for c in re.split(r"(?<!\\)\|", line.strip())[1:-1]]


class BenchTable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        paths = []
        for target, rows in RUN.items():
            path = os.path.join(d, target + ".json")
            with open(path, "w") as f:
                json.dump({"context": {"load_avg": [1.0, 1.0, 1.0]}, "benchmarks": rows}, f)
            paths.append(path)
        ct = os.path.join(d, "compile_time.json")
        with open(ct, "w") as f:
            json.dump({"compile_time": COMPILE_TIME}, f)
        paths.append(ct)
        bench_dir = os.path.join(SOURCE_DIR, "build", "bench", "bench")
        commands = {t: ["/usr/bin/taskset", "-c", "1-9" if t == "bench_sync" else "1",
                        os.path.join(bench_dir, t)] + OPTIONS for t in RUN}
        commands["compile_time"] = ["/usr/bin/cmake", "--build", os.path.join(SOURCE_DIR, "build", "bench"),
                                    "--target", "compile-time"]
        cmd_path = os.path.join(d, "commands.json")
        with open(cmd_path, "w") as f:
            json.dump(commands, f)
        out = os.path.join(d, "table.md")
        subprocess.run([sys.executable, TABLE, "--commands", cmd_path, "--output", out] + paths,
                       check=True, stdout=subprocess.DEVNULL)
        with open(out) as f:
            cls.text = f.read()
        lines = [l for l in cls.text.splitlines() if l.startswith("|")]
        cls.header = cells(lines[0])
        cls.rows = {}
        for l in lines[2:]:
            c = cells(l)
            cls.rows[(c[0], c[2])] = dict(zip(cls.header, c))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_every_row_has_every_column(self):
        self.assertEqual(self.header, ["benchmark", "Lumo", "peer", "peer time", "ratio", "target", "status", "command"])
        for key, row in self.rows.items():
            self.assertEqual(len(row), len(self.header), key)

    def test_ratios_and_targets(self):
        cases = [
            (("Num WriteU32", "Fmt"), "0.80", "≤ 0.8", "met"),
            (("Num WriteI64", "Fmt"), "0.90", "≤ 0.8", "**missed**"),
            (("HashMap InsertFast/1000", "Absl"), "1.00", "≤ 1.1", "met"),
            (("HashMap InsertFast/10000", "Absl"), "1.50", "≤ 1.1", "**missed**"),
            # Start-up is judged on the child's CPU time, not on the wall time.
            (("Startup Spawn", "C"), "1.12", "", ""),
            (("Startup Spawn [child_cpu_ns]", "C"), "1.11", "≤ 1.2", "met"),
            (("Sync MutexUncontended", "Pthread"), "0.83", "≤ 1", "met"),
            (("compile time per distinct format string (200 strings)", "{fmt}"), "0.80", "≤ 1", "met"),
        ]
        for key, ratio, target, status in cases:
            with self.subTest(row=key):
                row = self.rows[key]
                self.assertEqual((row["ratio"], row["target"], row["status"]), (ratio, target, status))

    def test_row_without_peer_is_listed(self):
        row = self.rows[("Num Digits", "(none)")]
        self.assertEqual((row["Lumo"], row["ratio"], row["status"]), ("4 ns", "", ""))

    def test_summary_counts(self):
        # Judged: WriteU32, WriteI64, two InsertFast, Spawn's counter, the mutex, compile time, exports.
        self.assertRegex(self.text.splitlines()[0], r"^10 rows; 8 judged by a target: 6 met, 2 missed\.")

    def test_filters_select_the_row_and_its_peer_only(self):
        names = [r["name"][: -len("_median")] for rows in RUN.values() for r in rows]
        cases = [
            (("Num WriteU32", "Fmt"), {"BM_Num_WriteU32_Lumo", "BM_Num_WriteU32_Fmt"}),
            (("Num Digits", "(none)"), {"BM_Num_Digits_Lumo"}),
            (("HashMap InsertFast/1000", "Absl"), {"BM_HashMap_InsertFast_Lumo/1000", "BM_HashMap_InsertFast_Absl/1000"}),
            (("Startup Spawn [child_cpu_ns]", "C"), {"BM_Startup_Spawn_Lumo/min_time:0.200/real_time",
                                                     "BM_Startup_Spawn_C/min_time:0.200/real_time"}),
        ]
        for key, wanted in cases:
            with self.subTest(row=key):
                command = self.rows[key]["command"].strip("`").replace("\\|", "|")
                m = re.search(r"--benchmark_filter=([^' ]+)", command)
                self.assertIsNotNone(m, command)
                selected = {n for n in names if re.search(m.group(1), n)}
                self.assertEqual(selected, wanted)

    def test_commands_keep_pinning_and_options(self):
        self.assertIn("B=build/bench/bench", self.text)
        self.assertIn("O='" + " ".join(OPTIONS) + "'", self.text)
        self.assertTrue(self.rows[("Num WriteU32", "Fmt")]["command"].startswith("`taskset -c 1 $B/bench_num $O "))
        self.assertTrue(self.rows[("Sync MutexUncontended", "Pthread")]["command"].startswith(
            "`taskset -c 1-9 $B/bench_sync $O "))
        self.assertEqual(self.rows[("compile time per distinct format string (200 strings)", "{fmt}")]["command"],
                         "`cmake --build build/bench --target compile-time`")


if __name__ == "__main__":
    unittest.main()
