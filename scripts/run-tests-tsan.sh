#!/usr/bin/env bash
# Builds the tests under ThreadSanitizer and runs those labelled "threads".
#   scripts/run-tests-tsan.sh [ctest options]
#   scripts/run-tests-tsan.sh --build-only     (the build only, as CI starts it early)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
source scripts/phase.sh
BUILD_ONLY=
if [ "${1:-}" = "--build-only" ]; then
    BUILD_ONLY=1
    shift
fi
phase package install
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build/tsan}
JOBS=${JOBS:-$(nproc)}
phase ThreadSanitizer build
mkdir -p "$BUILD_DIR"
# One build at a time in the folder: CI starts the build early, in the background, and the
# pass itself waits here for it (then finds nothing left to do).
exec 9>"$BUILD_DIR/.build-lock"
flock 9
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    # -g1: line tables only. Sanitizer reports keep their file and line, and the build is a
    # tenth faster than with full debug information. Once configured, ninja configures again
    # when the CMake files change.
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_TSAN=ON -DZV_BUILD_BENCH=OFF \
        -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null
fi
# Build only the programs of the tests labelled "threads".
if [ -z "$(cd "$BUILD_DIR" && ctest -N -L threads | sed -n 's/^ *Test *#[0-9]*: //p')" ]; then
    echo "no threaded tests"
    phase end
    exit 0
fi
cmake --build "$BUILD_DIR" -j "$JOBS" --target zv_threaded_tests
flock -u 9
if [ -n "$BUILD_ONLY" ]; then
    echo "ThreadSanitizer build took $SECONDS s"
    exit 0
fi
# history_size=5 keeps 1M accesses a thread instead of 128K, so that a report can show the
# earlier access's stack: without it, GLib's hand-overs of blocks it allocated sometimes came
# without the allocating stack and escaped the suppressions that name GLib's allocator (one run
# in six of the mix hall test); memory grows by about a tenth.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:history_size=5:suppressions=$PWD/scripts/tsan-suppressions.txt}
# GLib's slice allocator keeps freed blocks in per-thread magazines the sanitizer cannot follow;
# plain heap memory it can (scripts/tsan-suppressions.txt).
export G_SLICE=always-malloc
phase ThreadSanitizer tests
cd "$BUILD_DIR"
# A test that fails is run once more (a test timed against a real peer may miss its time on two
# loaded cores), but a ThreadSanitizer report fails the run even when the retry passed: the
# report after ctest's own finds every "WARNING: ThreadSanitizer" in the log.
# As many tests at once as the sanitizer tests: with one per core the threaded tests left the
# cores idle half the time.
# The report after ctest's own lists each test that needed its retry and each skip; with CI=true
# a skip fails the run.
status=0
ctest --output-on-failure -j "$(test_jobs)" -L threads --repeat until-pass:2 "$@" || status=$?
if ! python3 "$top/scripts/test-report.py" . "$top" && [ "$status" -eq 0 ]; then status=1; fi
phase end
exit "$status"
