#!/usr/bin/env bash
# Installs what is missing, configures, builds everything the tests run (test programs, peers,
# fuzz replays, the client) under AddressSanitizer and UndefinedBehaviorSanitizer, and runs every
# test. The benchmarks are configured but not built here: no test runs them, their figures mean
# something only in a Release tree (scripts/run-benchmarks.sh builds and runs them there), and
# compiling and linking them takes minutes of two cores. CI builds them in this tree apart, in
# the background (scripts/build-benchmarks.sh, started by .ci/run), so that a change that
# breaks one still fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
source scripts/phase.sh
phase package install
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build/test}
export JOBS=${JOBS:-$(nproc)}
# The tree stays a stack: no include runs up between the top folders or round a cycle of the
# modules of media/, client_core/ and clients/ (a second or two; it fails before anything is
# built).
phase include layers
python3 scripts/check-include-layers.py
# Every C/C++ file is on the tree's .clang-format (some seconds; the message names the files and
# the command that mends them), and the texts have no misspelt word (a few seconds).
phase format and spelling
bash scripts/check-format.sh
bash scripts/check-spelling.sh
phase configure
# -g1: line tables only. Sanitizer reports keep their file and line, and the build is a tenth
# faster than with full debug information.
# Warnings are errors here: the tree builds without any, and a new one fails the run.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=ON -DZV_BUILD_BENCH=ON \
    -DZV_WARNINGS_AS_ERRORS=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
    >/dev/null
# The libFuzzer test's clang build starts now, beside the sanitizer build and at a lower
# priority: it takes the cores that the configuration, the build's serial steps and the waiting
# tests leave idle, and the test waits only for what is left of it (scripts/run-fuzz.sh).
if command -v clang++ >/dev/null; then
    FUZZ_BUILD_DIR="$BUILD_DIR/libfuzzer" setsid bash -c 'source scripts/phase.sh
        lower_priority 10
        exec bash scripts/run-fuzz.sh --build-only' >"$BUILD_DIR/libfuzzer-build.log" 2>&1 &
    fuzz_build=$!
    trap 'kill -- -$fuzz_build 2>/dev/null || true' EXIT
fi
phase sanitizer build
cmake --build "$BUILD_DIR" -j "$JOBS"
# The mark CI starts its ThreadSanitizer build at (.ci/run).
touch "$BUILD_DIR/.build-done"
# intercept_tls_get_addr=0: the sanitizer runtimes of g++ 12 and clang 14 take a thread-local
# block that happens to start 16 bytes into a page for a block with the header of glibc before
# 2.25 and read the two words before it as its bounds; the leak check at exit then scans wild
# memory and its own thread dies ("Tracer caught signal 11", "LeakSanitizer has encountered a
# fatal error", status 1) after a test that passed. Such blocks are ordinary heap blocks that the
# check reaches through glibc's own records either way.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
phase sanitizer tests
cd "$BUILD_DIR"
# A failing test runs once more: a few tests against real servers still fail now and then on a
# loaded machine (their first failure stays in the log). The report after ctest's own lists each
# test that needed its retry, each skip (ctest counts a skipped test as passed) and each check a
# journey program lists as a known failure; with CI=true a skip fails the run.
status=0
ctest --output-on-failure -j "$(test_jobs)" --repeat until-pass:2 "$@" || status=$?
if ! python3 "$top/scripts/test-report.py" . "$top" && [ "$status" -eq 0 ]; then status=1; fi
phase end
exit "$status"
