#!/usr/bin/env bash
# Builds the fuzz targets into one libFuzzer binary with clang (build/fuzz/fuzz/fuzz_all) and
# runs the targets in turn on copies of their seed corpora for a fixed total time, shared evenly
# (at least one second each), so the pass costs the same however many targets there are. Any
# crash or sanitizer report fails the run.
#   scripts/run-fuzz.sh [total seconds] [target name regex]
set -euo pipefail
cd "$(dirname "$0")/.."
TOTAL_SECONDS=${1:-60}
PATTERN=${2:-.}
BUILD_DIR=${FUZZ_BUILD_DIR:-build/fuzz}
JOBS=${JOBS:-4}
# Line tables are all a crash report needs. Unoptimised, the targets build in 60% of the time
# of -O1 and run about as many inputs a second: the sanitizers' checks dominate either way.
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-O0 -gline-tables-only" -DCMAKE_CXX_FLAGS_DEBUG="-O0 -gline-tables-only" \
    -DZV_LIBFUZZER=ON -DZV_BUILD_TESTS=ON -DZV_BUILD_BENCH=OFF >/dev/null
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
cmake --build "$BUILD_DIR" -j "$JOBS" --target fuzz_all
each=$((TOTAL_SECONDS / ${#targets[@]}))
if [ "$each" -lt 1 ]; then each=1; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in "${targets[@]}"; do
    mkdir -p "$work/$name"
    if [ -d "fuzz/corpus/$name" ]; then
        cp fuzz/corpus/"$name"/* "$work/$name/" 2>/dev/null || true
    fi
    ZV_FUZZ_TARGET="$name" "$BUILD_DIR/fuzz/fuzz_all" -max_total_time="$each" -rss_limit_mb=2048 \
        -artifact_prefix="$work/" "$work/$name" >"$work/$name.log" 2>&1 || {
        echo "fuzz_$name failed:"
        tail -n 40 "$work/$name.log"
        exit 1
    }
    printf 'fuzz_%s (%ss): %s\n' "$name" "$each" \
        "$(grep -E '^Done [0-9]+ runs' "$work/$name.log" || tail -n 1 "$work/$name.log")"
done
