#!/usr/bin/env bash
# Builds every benchmark in a Release tree (-O2, assertions on), runs each one and prints one
# table: for each ours/rival pair of bench/goals.txt, both figures (the median of a benchmark's
# repetitions where it has them), their ratio, the goal and whether it is met. Run it before
# resolving a change to a benchmarked path, on a quiet machine.
#   scripts/run-benchmarks.sh [name...]     (default: every benchmark; names without bench_)
# BUILD_DIR (default build/release); JOBS (build jobs, default all cores); CPUS pins the runs to
# those cores (taskset list, e.g. 2,3; default unpinned); TIMEOUT ends a program after that many
# seconds (default 600); RESULTS (default $BUILD_DIR/bench-results) keeps each program's JSON
# and console output.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build/release}
JOBS=${JOBS:-$(nproc)}
RESULTS=${RESULTS:-$BUILD_DIR/bench-results}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_SANITIZE=OFF -DZV_TSAN=OFF \
    -DZV_BUILD_BENCH=ON >/dev/null
if [ $# -gt 0 ]; then
    names=("$@")
else
    mapfile -t names < <(cd "$BUILD_DIR" && ninja -t targets all |
        sed -n 's/^bench_\([a-z0-9_]*\): .*/\1/p' | sort -u)
fi
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${names[@]/#/bench_}"
mkdir -p "$RESULTS"
RESULTS=$(cd "$RESULTS" && pwd)
build=$(cd "$BUILD_DIR" && pwd)
pin=()
if [ -n "${CPUS:-}" ]; then pin=(taskset -c "$CPUS"); fi
for name in "${names[@]}"; do
    program=$build/bench/bench_$name
    rm -f "$RESULTS/$name.json"
    if [ ! -x "$program" ]; then
        echo "bench_$name: not built" | tee "$RESULTS/$name.log"
        continue
    fi
    echo "running bench_$name"
    status=0
    (cd "$build" && timeout "${TIMEOUT:-600}" "${pin[@]}" "$program" \
        --benchmark_out="$RESULTS/$name.json" --benchmark_out_format=json) \
        >"$RESULTS/$name.log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        echo "bench_$name: exit $status (see $RESULTS/$name.log)" | tee -a "$RESULTS/$name.log"
    fi
done
python3 - "$top/bench/goals.txt" "$RESULTS" "${names[@]}" <<'PY'
import json, os, sys
goals_file, results, names = sys.argv[1], sys.argv[2], sys.argv[3:]

def load(name):
    try:
        return json.load(open(os.path.join(results, name + ".json")))["benchmarks"]
    except (OSError, ValueError, KeyError):
        return None

def find(rows, wanted):
    """The benchmark named `wanted`, or whose name starts with it up to a '/': the median of
    its repetitions where it has them, else its one run."""
    first = None
    for row in rows:
        name = row.get("run_name", row["name"])
        if name != wanted and not name.startswith(wanted + "/"):
            continue
        if row.get("run_type") == "aggregate":
            if row.get("aggregate_name") == "median":
                return row
        elif first is None:
            first = row
    return first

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

pairs = []
for line in open(goals_file):
    fields = line.split("#", 1)[0].split()
    if len(fields) in (5, 6) and fields[0] in names:
        pairs.append(fields + [""] * (6 - len(fields)))
rows = [("benchmark", "ours", "rival", "measure", "ours", "rival", "ratio", "goal", "met")]
runs = {}
for program, ours, rival, measure, goal, why in pairs:
    if program not in runs:
        runs[program] = load(program)
    data = runs[program]
    ours_row = find(data or [], ours)
    rival_row = find(data or [], rival)
    ours_value = figure(ours_row, measure)[0] if ours_row else None
    rival_value = figure(rival_row, measure)[0] if rival_row else None
    ratio = ours_value / rival_value if ours_value is not None and rival_value else None
    if data is None:
        met = "no run"
    elif ours_row is None or rival_row is None:
        met = "not found"
    elif goal == "-":
        met = ""
    elif ratio is None:
        met = "no figure"
    elif goal.startswith("ours<="):
        met = "yes" if ours_value <= float(goal[6:]) else "NO"
    elif goal.startswith(">="):
        met = "yes" if ratio >= float(goal[2:]) else "NO"
    elif goal.startswith("<="):
        met = "yes" if ratio <= float(goal[2:]) else "NO"
    else:
        met = "bad goal"
    if met == "NO" and why == "explained":
        met = f"NO, explained in bench/{program}.cpp"
    rows.append((program, ours, rival, measure + (" (/s)" if measure == "rate" else ""),
                 shown(ours_value, measure), shown(rival_value, measure), shown(ratio), goal,
                 met))
widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
for row in rows:
    print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())
paired = {program for program, *_ in pairs}
for name in names:
    if name not in paired:
        print(f"bench_{name}: no pair in bench/goals.txt")
goals = [row for row in rows[1:] if row[7] != "-"]
explained = sum(row[8].startswith("NO, explained") for row in goals)
print(f"goals met: {sum(row[8] == 'yes' for row in goals)} of {len(goals)}"
      + (f", {explained} missed with the reason in the benchmark's head comment" if explained else "")
      + " (ratios within one run; build type Release, -O2 with assertions)")
PY
