#!/usr/bin/env python3
"""The table of scripts/run-benchmarks.sh: for each ours/rival pair of bench/goals.txt, both
figures, their ratio, the goal and whether it is met.

  scripts/benchmark-table.py GOALS RESULTS BUILD NAME...

Every row is decided by the clock: each figure is the median of the benchmark's repetitions,
which scripts/run-benchmarks.sh runs interleaved at random with the rival's in one process, so
that a change in the machine's speed falls on both sides alike. The "spread" column is the
larger of the two sides' (max - min) / median over their repetitions; a row over SPREAD (default
0.10) is flagged, its verdict no firmer than the machine was quiet. Instructions per iteration
are information only, beside the ratio: counted with `perf stat -e instructions:u` where the
machine has the counter, and with callgrind (slow: a short run of each side) only when
INSTRUCTIONS=1. The programs name their processor level and kernel forms in their context,
which the lines under the table repeat.
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Measures that are a speed, and which way they point: a time (lower is better) or a rate.
SPEED = {"time": "time", "cpu_ms_per_frame": "time", "rate": "rate", "fps": "rate"}
SPREAD = float(os.environ.get("SPREAD", "0.10"))


def load(results, name):
    try:
        return json.load(open(os.path.join(results, name + ".json")))["benchmarks"]
    except (OSError, ValueError, KeyError):
        return None


def find(rows, wanted):
    """The runs of the benchmark named `wanted`, or whose name starts with it up to a '/': its
    repetitions, else its aggregate median (a run that kept only aggregates), else its one run.
    The first benchmark that matches is taken, as check-benchmark-goals.py names it; a run that
    ended in an error has no figure."""
    chosen, runs, median = None, [], None
    for row in rows:
        name = row.get("run_name", row["name"])
        if name != wanted and not name.startswith(wanted + "/"):
            continue
        if chosen is None:
            chosen = name
        if name != chosen or row.get("error_occurred"):
            continue
        if row.get("run_type") == "aggregate":
            if row.get("aggregate_name") == "median":
                median = row
        else:
            runs.append(row)
    return runs or ([median] if median else [])


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def summary(runs, measure):
    """(median, spread) of a benchmark's figure over its repetitions; spread None for one run."""
    values = [figure(row, measure)[0] for row in runs]
    values = [value for value in values if value is not None]
    if not values:
        return None, None
    middle = median(values)
    spread = (max(values) - min(values)) / middle if len(values) > 1 and middle else None
    return middle, spread


def figure(row, measure):
    """(value, unit) of a benchmark in the measure; time in ms."""
    if measure in ("time", "rate"):
        name = row["name"]
        real = "/real_time" in name or "/manual_time" in name
        seconds = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[row.get("time_unit", "ns")]
        ms = row["real_time" if real else "cpu_time"] * seconds * 1e3
        return (ms, "ms") if measure == "time" else (1e3 / ms if ms else 0.0, "/s")
    value = row.get(measure)
    return (float(value), measure) if value is not None else (None, measure)


def shown(value, measure=""):
    if value is None:
        return "-"
    if measure == "time":
        for unit, size in (("s", 1e3), ("ms", 1.0), ("us", 1e-3), ("ns", 1e-6)):
            if value >= size or unit == "ns":
                return f"{value / size:.4g} {unit}"
    if value == 0 or 0.01 <= abs(value) < 1e6:
        return f"{value:.4g}"
    return f"{value:.3e}"


def met_by(goal, ratio, ours_value):
    if goal.startswith("ours<="):
        return "yes" if ours_value <= float(goal[6:]) else "NO"
    if goal.startswith(">="):
        return "yes" if ratio >= float(goal[2:]) else "NO"
    if goal.startswith("<="):
        return "yes" if ratio <= float(goal[2:]) else "NO"
    return "bad goal"


class InstructionCounter:
    """Instructions per iteration of one benchmark, counted in a run of its own."""

    def __init__(self, build, pin):
        self.build, self.pin = build, pin
        self.tool = None
        if shutil.which("perf"):
            probe = subprocess.run(["perf", "stat", "-x,", "-e", "instructions:u", "true"],
                                   capture_output=True, text=True)
            if re.match(r"\d", probe.stderr.strip().splitlines()[-1] if probe.stderr else ""):
                self.tool = "perf"
        if (self.tool is None and os.environ.get("INSTRUCTIONS") == "1"
                and shutil.which("valgrind") and shutil.which("callgrind_annotate")):
            self.tool = "callgrind"

    def _run(self, program, name, prefix, options, work):
        """Runs one benchmark alone; its iterations per repetition (None when it failed)."""
        out = os.path.join(work, "run.json")
        command = prefix + [os.path.join(self.build, "bench", "bench_" + program),
                            "--benchmark_filter=^" + re.escape(name) + "$",
                            "--benchmark_enable_random_interleaving=false",
                            "--benchmark_out=" + out, "--benchmark_out_format=json"] + options
        try:
            run = subprocess.run(self.pin + command, cwd=self.build, capture_output=True,
                                 text=True, timeout=int(os.environ.get("TIMEOUT", "600")))
        except subprocess.TimeoutExpired:
            return None
        if run.returncode != 0:
            return None
        rows = [row for row in load(work, "run") or [] if row.get("run_type") != "aggregate"]
        return [int(row["iterations"]) for row in rows] or None

    def _perf(self, program, name):
        # Two runs of one iteration a repetition, one repetition and four: their difference is
        # three repetitions' worth, without the program's start and end. The benchmark's own
        # set-up inside its function counts with each repetition.
        counts = []
        with tempfile.TemporaryDirectory() as work:
            for repetitions in (1, 4):
                stat = os.path.join(work, "stat")
                iterations = self._run(program, name,
                                       ["perf", "stat", "-x,", "-e", "instructions:u", "-o", stat,
                                        "--"],
                                       ["--benchmark_min_time=0.000001",
                                        f"--benchmark_repetitions={repetitions}"], work)
                if iterations is None:
                    return None
                value = None
                for line in open(stat):
                    fields = line.split(",")
                    if len(fields) > 2 and "instructions" in fields[2] and fields[0].isdigit():
                        value = int(fields[0])
                if value is None:
                    return None
                counts.append((value, sum(iterations)))
        (one, iterations_one), (four, iterations_four) = counts
        if iterations_four <= iterations_one:
            return None  # the benchmark fixes its own repetitions: callgrind tells apart
        return (four - one) / (iterations_four - iterations_one)

    def _callgrind(self, program, name):
        threads = int((re.search(r"/threads:(\d+)", name) or [0, "1"])[1])
        with tempfile.TemporaryDirectory() as work:
            # First the function that runs the benchmark's loop: the outermost function of the
            # program taking the benchmark's state (not the framework's wrappers).
            # Each thread's counts go to a file of their own: a thread that never runs that
            # function does work the count of the function alone would leave out.
            whole = os.path.join(work, "whole")
            if self._run(program, name, ["valgrind", "--tool=callgrind", "--separate-threads=yes",
                                         "--callgrind-out-file=" + whole],
                         ["--benchmark_min_time=0.000001", "--benchmark_repetitions=1"],
                         work) is None:
                return None
            best = None
            threads_seen = []
            for path in glob.glob(whole + "*"):
                annotated = subprocess.run(["callgrind_annotate", "--inclusive=yes",
                                            "--threshold=100", path],
                                           capture_output=True, text=True).stdout
                own = None
                for line in annotated.splitlines():
                    match = re.match(r"\s*([\d,]+) \([^)]*\)\s+[^:]*:(.*\(benchmark::State&.*) \[",
                                     line)
                    if match and not match.group(2).startswith("benchmark::"):
                        cost = int(match.group(1).replace(",", ""))
                        if own is None or cost > own[0]:
                            own = (cost, match.group(2))
                total = 0
                for line in open(path, errors="replace"):
                    if line.startswith(("summary:", "totals:")):
                        total = int(line.split()[1])
                        break
                threads_seen.append((own, total))
                if own is not None and (best is None or own[0] > best[0]):
                    best = own
            if best is None:
                return None
            elsewhere = sum(total for own, total in threads_seen if own is None)
            if elsewhere > best[0] / 2:
                return None  # most of the work is on threads of the benchmark's objects
            # Then a short run of two repetitions counting that function alone, a part for each
            # call: the last call is the second repetition's, past any set-up the benchmark
            # makes once on its first call; the set-up it makes on every call is shared out
            # among the call's iterations.
            pattern = best[1].replace("*", "?")
            parts = os.path.join(work, "parts")
            iterations = self._run(program, name,
                                   ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + parts,
                                    "--collect-atstart=no", "--toggle-collect=" + pattern,
                                    "--dump-after=" + pattern],
                                   ["--benchmark_min_time=0.05", "--benchmark_repetitions=2"], work)
            if iterations is None:
                return None

            def number(path):
                match = re.search(r"\.(\d+)$", path)
                return int(match[1]) if match else 0

            counts = []
            for path in sorted(glob.glob(parts + "*"), key=number):
                for line in open(path, errors="replace"):
                    if line.startswith(("summary:", "totals:")):
                        if int(line.split()[1]):
                            counts.append(int(line.split()[1]))
                        break
        # The call ends on each of the benchmark's threads, each ending a part.
        if len(counts) < threads:
            return None
        return sum(counts[-threads:]) / iterations[-1]

    def per_iteration(self, program, name):
        value = None
        if self.tool == "perf":
            value = self._perf(program, name)
        if value is None and self.tool == "callgrind":
            value = self._callgrind(program, name)
        return value


def context_lines(results, names):
    """The processor level and kernel forms each program named in its context."""
    lines = []
    for name in names:
        try:
            context = json.load(open(os.path.join(results, name + ".json"))).get("context", {})
        except (OSError, ValueError):
            continue
        notes = [f"{key} {value}" for key, value in sorted(context.items())
                 if key == "cpu_level" or key.startswith(("kernels_", "rival_"))]
        if notes:
            lines.append(f"bench_{name}: " + "; ".join(notes))
    return lines


def main():
    goals_file, results, build, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    pin = os.environ.get("CPUS")
    counter = InstructionCounter(os.path.abspath(build), ["taskset", "-c", pin] if pin else [])
    pairs = []
    for line in open(goals_file):
        fields = line.split("#", 1)[0].split()
        if len(fields) in (5, 6) and fields[0] in names:
            pairs.append(fields + [""] * (6 - len(fields)))
    rows = [("benchmark", "ours", "rival", "measure", "ours", "rival", "ratio", "spread",
             "instr ratio", "goal", "met")]
    runs = {}
    flagged = 0
    for program, ours, rival, measure, goal, why in pairs:
        if program not in runs:
            runs[program] = load(results, program)
        data = runs[program]
        ours_runs = find(data or [], ours)
        rival_runs = find(data or [], rival)
        ours_value, ours_spread = summary(ours_runs, measure)
        rival_value, rival_spread = summary(rival_runs, measure)
        ratio = ours_value / rival_value if ours_value is not None and rival_value else None
        spreads = [x for x in (ours_spread, rival_spread) if x is not None]
        spread = max(spreads) if spreads else None
        instructions = None
        if data is None:
            met = "no run"
        elif not ours_runs or not rival_runs:
            met = "not found"
        elif goal == "-":
            met = ""
        elif ratio is None:
            met = "no figure"
        else:
            met = met_by(goal, ratio, ours_value)
            if met == "NO" and why == "explained":
                met = f"NO, explained in bench/{program}.cpp"
        if goal != "-" and measure in SPEED and ratio is not None and counter.tool:
            ours_count = counter.per_iteration(program, ours_runs[0].get("run_name",
                                                                         ours_runs[0]["name"]))
            rival_count = counter.per_iteration(program, rival_runs[0].get("run_name",
                                                                           rival_runs[0]["name"]))
            if ours_count and rival_count:
                instructions = (ours_count / rival_count if SPEED[measure] == "time"
                                else rival_count / ours_count)
        spread_text = "-" if spread is None else f"{spread * 100:.0f} %"
        if spread is not None and spread > SPREAD and goal != "-":
            spread_text += " SPREAD"
            flagged += 1
        rows.append((program, ours, rival, measure + (" (/s)" if measure == "rate" else ""),
                     shown(ours_value, measure), shown(rival_value, measure), shown(ratio),
                     spread_text, shown(instructions), goal, met))
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    for row in rows:
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())
    paired = {program for program, *_ in pairs}
    for name in names:
        if name not in paired:
            print(f"bench_{name}: no pair in bench/goals.txt")
    for line in context_lines(results, names):
        print(line)
    goals = [row for row in rows[1:] if row[9] != "-"]
    explained = sum(row[10].startswith("NO, explained") for row in goals)
    print(f"goals met: {sum(row[10] == 'yes' for row in goals)} of {len(goals)}"
          + (f", {explained} missed with the reason in the benchmark's head comment"
             if explained else "")
          + " (by the clock: medians of interleaved repetitions; build type Release, -O2 with"
            " assertions)")
    if flagged:
        print(f"{flagged} rows with a goal spread over {SPREAD * 100:.0f} % between their"
              " repetitions: run them again on a quieter machine before trusting their verdict")
    if counter.tool:
        print(f"instr ratio: instructions per iteration ({counter.tool}), information only:"
              " ours / rival for times, rival / ours for rates")


if __name__ == "__main__":
    main()
