#!/usr/bin/env bash
# Builds fuzz targets as libFuzzer binaries with clang (in build/fuzz) and runs each for a short,
# bounded time on a copy of its seed corpus. Any crash or sanitizer report fails the run.
#   scripts/run-fuzz.sh [seconds per target] [target name regex]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${1:-10}
PATTERN=${2:-.}
BUILD_DIR=${FUZZ_BUILD_DIR:-build/fuzz}
JOBS=${JOBS:-4}
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZV_LIBFUZZER=ON -DZV_BUILD_BENCH=OFF >/dev/null
targets=()
for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    if [[ "$name" =~ $PATTERN ]]; then
        targets+=("$name")
    fi
done
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${targets[@]/#/fuzz_}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in "${targets[@]}"; do
    mkdir -p "$work/$name"
    if [ -d "fuzz/corpus/$name" ]; then
        cp fuzz/corpus/"$name"/* "$work/$name/" 2>/dev/null || true
    fi
    echo "fuzzing $name for ${SECONDS_PER_TARGET}s"
    "$BUILD_DIR/fuzz/fuzz_$name" -max_total_time="$SECONDS_PER_TARGET" -rss_limit_mb=2048 \
        -artifact_prefix="$work/" "$work/$name" >"$work/$name.log" 2>&1 || {
        tail -n 40 "$work/$name.log"
        exit 1
    }
    grep -E "^Done [0-9]+ runs" "$work/$name.log" || tail -n 1 "$work/$name.log"
done
