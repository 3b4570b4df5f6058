#!/usr/bin/env bash
# Builds the fuzz targets into one libFuzzer binary with clang (build/fuzz/fuzz/fuzz_all) and
# runs the targets on copies of their seed corpora for a fixed total of fuzzing seconds, shared
# evenly (at least one second each), so the pass costs the same however many targets there are.
# FUZZ_JOBS targets run at a time (default: JOBS, but one on two cores or fewer, where the
# sanitizer tests beside it need the other core). Any crash or sanitizer report fails the run.
#   scripts/run-fuzz.sh [total seconds] [target name regex]
#   scripts/run-fuzz.sh --build-only        (the binary only, as the test command starts it early)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_ONLY=
if [ "${1:-}" = "--build-only" ]; then
    BUILD_ONLY=1
    shift
fi
TOTAL_SECONDS=${1:-60}
PATTERN=${2:-.}
BUILD_DIR=${FUZZ_BUILD_DIR:-build/fuzz}
JOBS=${JOBS:-4}
if [ "$JOBS" -le 2 ]; then
    FUZZ_JOBS=${FUZZ_JOBS:-1}
else
    FUZZ_JOBS=${FUZZ_JOBS:-$JOBS}
fi
mkdir -p "$BUILD_DIR"
# One build at a time in the folder: the test command starts the build early, in the background,
# and its libFuzzer test waits here for it (then finds nothing left to do).
exec 9>"$BUILD_DIR/.build-lock"
flock 9
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    # Line tables are all a crash report needs. Unoptimised, the targets build in 60% of the
    # time of -O1 and run about as many inputs a second: the sanitizers' checks dominate either
    # way. Once configured, ninja itself configures again when the CMake files change.
    CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_FLAGS_DEBUG="-O0 -gline-tables-only" \
        -DCMAKE_CXX_FLAGS_DEBUG="-O0 -gline-tables-only" \
        -DZV_LIBFUZZER=ON -DZV_BUILD_TESTS=ON -DZV_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" -j "$JOBS" --target fuzz_all
flock -u 9
if [ -n "$BUILD_ONLY" ]; then
    echo "libFuzzer build took $SECONDS s"
    exit 0
fi
# The leak check at each target's exit needs the runtime's thread-local interception off, as the
# sanitizer tests do (scripts/run-tests.sh says why); the test command's own options pass through.
export ASAN_OPTIONS=${ASAN_OPTIONS:-intercept_tls_get_addr=0}
targets=()
for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    if [[ "$name" =~ $PATTERN ]]; then
        targets+=("$name")
    fi
done
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz target matches $PATTERN"
    exit 1
fi
each=$((TOTAL_SECONDS / ${#targets[@]}))
if [ "$each" -lt 1 ]; then each=1; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fuzz_one() {
    local name=$1
    mkdir -p "$work/$name"
    if [ -d "fuzz/corpus/$name" ]; then
        cp fuzz/corpus/"$name"/* "$work/$name/" 2>/dev/null || true
    fi
    if ! ZV_FUZZ_TARGET="$name" "$BUILD_DIR/fuzz/fuzz_all" -max_total_time="$each" \
        -rss_limit_mb=2048 -artifact_prefix="$work/$name-" "$work/$name" >"$work/$name.log" 2>&1
    then
        echo "fuzz_$name failed:"
        tail -n 40 "$work/$name.log"
        return 1
    fi
    printf 'fuzz_%s (%ss): %s\n' "$name" "$each" \
        "$(grep -aE '^Done [0-9]+ runs' "$work/$name.log" || tail -n 1 "$work/$name.log" | tr -cd "[:print:]")"
}
# FUZZ_JOBS lanes; after a failure no further target starts, and the run fails once the running
# ones end.
running=0
failed=0
for name in "${targets[@]}"; do
    if [ "$running" -ge "$FUZZ_JOBS" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
    if [ "$failed" -ne 0 ]; then
        break
    fi
    fuzz_one "$name" &
    running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
exit "$failed"
