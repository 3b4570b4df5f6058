#!/usr/bin/env bash
# Builds the tests without sanitizers and runs the named test programs under valgrind's memcheck
# (for code that manages memory itself, where a sanitizer's allocator would hide its mistakes).
# Usage: scripts/run-valgrind.sh <test target> [more targets...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build/valgrind}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target "$@"
for target in "$@"; do
    valgrind --error-exitcode=9 --leak-check=full --errors-for-leak-kinds=definite,indirect \
        "$BUILD_DIR/tests/$target" --gtest_brief=1
done
