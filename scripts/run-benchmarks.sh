#!/usr/bin/env bash
# Builds every benchmark in a Release tree (-O2, assertions on), runs each one and prints one
# table: for each ours/rival pair of bench/goals.txt, both figures (the median of a benchmark's
# repetitions), their ratio, the goal and whether it is met by the clock, with the spread of the
# repetitions and, as information, the ratio of instructions (scripts/benchmark-table.py). Each
# program runs the repetitions of all its benchmarks interleaved at random, so that ours and its
# rival share the machine's moods. It fails before running anything on a row that names no
# benchmark its program reports. Run it before resolving a change to a benchmarked path, on a
# quiet machine, pinned (CPUS).
#   scripts/run-benchmarks.sh [name...]     (default: every benchmark; names without bench_)
# BUILD_DIR (default build/release); JOBS (build jobs, default all cores); CPUS pins the runs to
# those cores (taskset list, e.g. 2,3; default unpinned); TIMEOUT ends a program after that many
# seconds (default 600); RESULTS (default $BUILD_DIR/bench-results) keeps each program's JSON
# and console output; REPETITIONS (default 5) and MIN_TIME (seconds a repetition runs at least,
# default 0.2) for the benchmarks that do not fix their own; SPREAD (default 0.10) the spread
# over which a row is flagged; INSTRUCTIONS=1 counts instructions with callgrind where the
# machine has no counter (minutes); ZV_CPU_LEVEL caps the processor level (sse4, avx2, ...).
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
# Every row of the goals names a benchmark its program reports, before anything runs.
python3 scripts/check-benchmark-goals.py "$BUILD_DIR" "${names[@]}"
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
        --benchmark_enable_random_interleaving=true \
        --benchmark_repetitions="${REPETITIONS:-5}" --benchmark_min_time="${MIN_TIME:-0.2}" \
        --benchmark_out="$RESULTS/$name.json" --benchmark_out_format=json) \
        >"$RESULTS/$name.log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        echo "bench_$name: exit $status (see $RESULTS/$name.log)" | tee -a "$RESULTS/$name.log"
    fi
done
python3 "$top/scripts/benchmark-table.py" "$top/bench/goals.txt" "$RESULTS" "$build" "${names[@]}"
