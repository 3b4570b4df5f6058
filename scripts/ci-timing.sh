#!/usr/bin/env bash
# Times CI as it runs on a fresh machine: clones the repository afresh, runs .ci/run (the README's
# test command, then the ThreadSanitizer pass) pinned to a few cores with ccache off (unless
# CACHE=1), and prints the wall time of each phase, the tests that needed their retry or skipped, and the ten slowest
# tests.
#   scripts/ci-timing.sh [--load] [revision]        (default HEAD)
# CPUS (default 0,1) picks the cores and JOBS (default 2) the parallel jobs; KEEP=1 keeps the clone.
# --load: the same cores carry a steady background load the whole run (stress-ng, one worker a
# core, each busy LOAD percent of the time, default 50), as on a CI machine that is not idle.
# The tests should hold there without their retry: run it a few times in a row and look at the
# "retried:" lines.
# CACHE=1 keeps the compiler cache on (the clone goes under /work, the cache's base folder): for
# load runs that judge the tests rather than the build's time. CLONE=folder (new or empty) puts
# the clone there: the cache serves a clone best at the path of the clone that filled it.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
LOAD_MODE=
if [ "${1:-}" = "--load" ]; then
    LOAD_MODE=1
    shift
fi
REVISION=${1:-HEAD}
CPUS=${CPUS:-0,1}
export JOBS=${JOBS:-2}
if [ -n "${CACHE:-}" ]; then
    work=$(mktemp -d /work/ci-timing.XXXXXX)
    export CCACHE_BASEDIR=/work CCACHE_NOHASHDIR=1
    cache_text="ccache on"
else
    work=$(mktemp -d /tmp/ci-timing.XXXXXX)
    export CCACHE_DISABLE=1
    cache_text="ccache off"
fi
stress=""
cleanup() {
    if [ -n "$stress" ]; then kill -INT "$stress" 2>/dev/null; fi
    if [ -z "${KEEP:-}" ]; then rm -rf "$work" ${CLONE:+"$CLONE"}; fi
}
trap cleanup EXIT
src=${CLONE:-$work/src}
git clone -q --no-hardlinks "$top" "$src"
git -C "$src" checkout -q "$REVISION"
export CI=true ZV_PHASE_LOG="$work/phases"
# How busy the chosen cores are, sampled every two seconds: a phase that leaves them idle can
# take more work beside it; one that keeps them busy only gets faster with less work.
sample_cpus() {
    local pattern
    pattern="^cpu($(taskset -c "$CPUS" python3 -c 'import os; print("|".join(map(str, sorted(os.sched_getaffinity(0)))))')) "
    while :; do
        # user nice system idle iowait irq softirq steal: busy is all but idle and iowait.
        grep -E "$pattern" /proc/stat | awk -v now="$(date +%s.%N)" \
            '{busy += $2 + $3 + $4 + $7 + $8 + $9; idle += $5 + $6}
             END {print now, busy, idle}'
        sleep 2
    done
}
sample_cpus >"$work/cpu" &
sampler=$!
load=""
if [ -n "$LOAD_MODE" ]; then
    command -v stress-ng >/dev/null || bash "$top/scripts/install-deps.sh"
    cores=$(taskset -c "$CPUS" nproc)
    taskset -c "$CPUS" stress-ng --cpu "$cores" --cpu-load "${LOAD:-50}" --quiet &
    stress=$!
    load="under a background load of $cores x ${LOAD:-50}%"
fi
start=$(date +%s.%N)
(cd "$src" && taskset -c "$CPUS" bash .ci/run) >"$work/ci.log" 2>&1
rc=$?
end=$(date +%s.%N)
kill $sampler 2>/dev/null
if [ -n "$stress" ]; then
    kill -INT "$stress" 2>/dev/null
    wait "$stress" 2>/dev/null
    stress=""
fi
echo "$end end" >>"$ZV_PHASE_LOG"
python3 - "$work" "$src" "$start" "$end" "$rc" "$CPUS" "$JOBS" "$(git -C "$src" rev-parse --short HEAD)" \
    "$load" "$cache_text" <<'PY'
import re, sys
work, src, start, end, rc, cpus, jobs, rev, load, cache_text = sys.argv[1:]
try:
    marks = [line.split(" ", 1) for line in open(work + "/phases").read().splitlines()]
except OSError:
    marks = []
# A run that stopped early (a failed build, say) leaves fewer marks; torn lines are skipped.
marks = [mark for mark in marks if len(mark) == 2 and re.fullmatch(r"[\d.]+", mark[0])]
totals, order = {}, []
for (t0, name), (t1, _) in zip(marks, marks[1:]):
    if name == "end":
        continue
    if name not in totals:
        order.append(name)
        totals[name] = 0.0
    totals[name] += float(t1) - float(t0)
log = open(work + "/ci.log", errors="replace").read()
# A test that failed its first try shows once a try; its last try is its result. A status is
# whatever stands between the dots and the time ("Passed", "***Failed", "***Timeout",
# "Subprocess terminated***Exception:", ...).
tests, attempts = {}, {}
for block_index, block in enumerate(re.split(r"Total Test time \(real\)[^\n]*\n", log)):
    for name, status, seconds in re.findall(
            r"Test +#\d+: (\S+) \.+([^\n]*?)\s+([\d.]+) sec", block):
        status = re.sub(r"\*+", " ", status).strip()
        build = "tsan" if block_index else "asan"
        tests[(build, name)] = (float(seconds), name, build, status)
        attempts[(build, name)] = attempts.get((build, name), 0) + 1
tests = list(tests.values())
summaries = re.findall(r"\d+% tests passed, (\d+) tests? failed out of (\d+)", log)
samples = []
for line in open(work + "/cpu").read().splitlines():
    fields = line.split()
    if len(fields) == 3:
        samples.append(tuple(map(float, fields)))
def busy_share(t0, t1):
    """The share of the cores' time spent busy between t0 and t1 (None without samples)."""
    inside = [s for s in samples if t0 <= s[0] <= t1]
    if len(inside) < 2:
        return None
    busy = inside[-1][1] - inside[0][1]
    idle = inside[-1][2] - inside[0][2]
    return busy / (busy + idle) if busy + idle > 0 else None
busy = {}
for (t0, name), (t1, _) in zip(marks, marks[1:]):
    share = busy_share(float(t0), float(t1))
    if name != "end" and share is not None:
        weight = float(t1) - float(t0)
        total_share, total_weight = busy.get(name, (0.0, 0.0))
        busy[name] = (total_share + share * weight, total_weight + weight)
print(f"CI timing of {rev} on cores {cpus}, {jobs} jobs, {cache_text}{', ' + load if load else ''}: "
      f"exit {rc}")
print(f"{'phase':<32}{'wall':>10}{'cores busy':>12}")
for name in order:
    share = busy.get(name)
    shown = f"{100 * share[0] / share[1]:>11.0f}%" if share and share[1] else ""
    print(f"{name:<32}{totals[name]:>9.0f}s{shown}")
for background_log, pattern, label, started in (
        ("build/test/libfuzzer-build.log", "libFuzzer build took", "libFuzzer build", "configuration"),
        ("build/tsan-build.log", "ThreadSanitizer build took", "ThreadSanitizer build",
         "sanitizer tests"),
        ("build/bench-build.log", "benchmark build took", "benchmark build",
         "ThreadSanitizer build's end")):
    try:
        built = re.search(pattern + r" (\d+) s",
                          open(src + "/" + background_log, errors="replace").read())
    except OSError:
        built = None
    if built:
        print(f"{'  ' + label + ' (background)':<32}{int(built.group(1)):>9}s  (from the {started} on)")
for seconds, name, build, status in tests:
    if name.startswith("libfuzzer"):
        print(f"{'  libFuzzer test (wait+run)':<32}{seconds:>9.0f}s  (overlaps the other tests)")
whole = busy_share(float(start), float(end))
print(f"{'total':<32}{float(end) - float(start):>9.0f}s" + (f"{100 * whole:>11.0f}%" if whole else ""))
for (failed, total), build in zip(summaries, ("sanitizer", "ThreadSanitizer")):
    print(f"{build} tests: {int(total) - int(failed)} passed, {failed} failed")
for seconds, name, build, status in tests:
    if status != "Passed":
        print(f"failed: {build} {name} ({status})")
last_try = {(build, name): status for seconds, name, build, status in tests}
retried = sorted(key for key, count in attempts.items() if count > 1)
print(f"tests that needed their retry: {len(retried)}")
for build, name in retried:
    print(f"retried: {build} {name} (its first try failed; its retry: {last_try[(build, name)]})")
# The skips and known failures, as the test scripts' report after each pass lists them.
for line in log.splitlines():
    if line.startswith(("skipped: ", "known failure: ")):
        print(line)
print("ten slowest tests:")
for seconds, name, build, status in sorted(tests, reverse=True)[:10]:
    print(f"  {seconds:8.1f}s  {build}  {name}  {status}")
PY
# What the run leaves on disk: a CI machine's disk is not large, and the run fails when it fills.
echo "build trees on disk at the end: $(du -sh "$src/build" 2>/dev/null | cut -f1)"
if [ -n "${KEEP:-}" ]; then echo "clone in $src and log kept in $work"; fi
exit $rc
