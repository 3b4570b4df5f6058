#!/usr/bin/env bash
# Builds the tests under ThreadSanitizer and runs those labelled "threads".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build/tsan}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_TSAN=ON -DZV_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" >/dev/null
# Build only the programs of the tests labelled "threads".
targets=$(cd "$BUILD_DIR" && ctest -N -L threads | sed -n 's/^ *Test *#[0-9]*: //p')
if [ -z "$targets" ]; then
    echo "no threaded tests"
    exit 0
fi
cmake --build "$BUILD_DIR" -j "$JOBS" --target $targets
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan-suppressions.txt}
cd "$BUILD_DIR"
ctest --output-on-failure -j "$JOBS" -L threads "$@"
