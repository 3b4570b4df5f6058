#!/usr/bin/env bash
# Builds every benchmark program in a configured build tree and checks that every row of
# bench/goals.txt names a benchmark its program reports: a change that breaks a benchmark, or a
# row that no longer matches one, fails here rather than in the next run of the benchmarks.
#   scripts/build-benchmarks.sh             (the programs stay, to be run)
#   scripts/build-benchmarks.sh --discard   (each program goes once linked and listed)
# BUILD_DIR (default build/test: the sanitizer tree of scripts/run-tests.sh, which configures
# the benchmarks there without building them; CI builds them in the background, after the
# ThreadSanitizer build), JOBS (default all cores).
# --discard is CI's: a sanitized benchmark program is 25 to 170 MB (the sanitizers' data for
# every library it links), all of them 1.4 GB, more than a CI machine's disk holds beside the
# test trees; only their link and their listing are checked there. The objects build in
# parallel first, then the programs link a few at a time (as many as there are jobs, at most
# four), each listed (bench/bench_NAME.list) and removed before the next few.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build/test}
JOBS=${JOBS:-$(nproc)}
if [ "${1:-}" != "--discard" ]; then
    cmake --build "$BUILD_DIR" -j "$JOBS" --target zv_benchmarks
    python3 scripts/check-benchmark-goals.py "$BUILD_DIR"
    echo "benchmark build took $SECONDS s"
    exit 0
fi
programs=$(ninja -C "$BUILD_DIR" -t query bench/zv_benchmarks | sed -n 's|^ *\(bench/bench_[A-Za-z0-9_]*\)$|\1|p')
mapfile -t objects < <(ninja -C "$BUILD_DIR" -t targets all |
    sed -n 's|^\(bench/CMakeFiles/[^:]*\.o\): .*|\1|p')
ninja -C "$BUILD_DIR" -j "$JOBS" "${objects[@]}"
rm -f "$BUILD_DIR"/bench/bench_*.list
together=$((JOBS < 4 ? JOBS : 4))
batch=()
link_batch() {
    [ ${#batch[@]} -gt 0 ] || return 0
    ninja -C "$BUILD_DIR" -j "$JOBS" "${batch[@]}"
    for program in "${batch[@]}"; do
        python3 scripts/check-benchmark-goals.py --list "$BUILD_DIR" "${program#bench/bench_}"
        rm -f "$BUILD_DIR/$program"
    done
    batch=()
}
for program in $programs; do
    batch+=("$program")
    if [ ${#batch[@]} -ge "$together" ]; then link_batch; fi
done
link_batch
python3 scripts/check-benchmark-goals.py "$BUILD_DIR"
echo "benchmark build took $SECONDS s"
