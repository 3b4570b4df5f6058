#!/usr/bin/env bash
# Builds the tests without sanitizers and runs the named tests under valgrind's memcheck (for
# code that manages memory itself, where a sanitizer's allocator would hide its mistakes).
# Usage: scripts/run-valgrind.sh <ctest test name> [more names...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build/valgrind}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" >/dev/null
for name in "$@"; do
    # The test's command line (its program and the filter that selects the test's suites), as
    # the generated test list records it.
    mapfile -t command < <(python3 - "$BUILD_DIR/tests/CTestTestfile.cmake" "$name" <<'PY'
import re, shlex, sys
for line in open(sys.argv[1]):
    found = re.match(r"add_test\((?:\[=\[)?([^\s\]]+)(?:\]=\])? (.*)\)$", line.strip())
    if found and found.group(1) == sys.argv[2]:
        print("\n".join(shlex.split(found.group(2))))
PY
)
    if [ ${#command[@]} -eq 0 ]; then
        echo "no test named $name"
        exit 1
    fi
    cmake --build "$BUILD_DIR" -j "$JOBS" --target "$(basename "${command[0]}")"
    (cd "$BUILD_DIR" && valgrind --error-exitcode=9 --leak-check=full \
        --errors-for-leak-kinds=definite,indirect "${command[@]}")
done
