#!/usr/bin/env bash
# Builds every benchmark program in a configured build tree and checks that every row of
# bench/goals.txt names a benchmark its program reports: a change that breaks a benchmark, or a
# row that no longer matches one, fails here rather than in the next run of the benchmarks.
#   scripts/build-benchmarks.sh
# BUILD_DIR (default build/test: the sanitizer tree of scripts/run-tests.sh, which configures
# the benchmarks there without building them; CI builds them in the background, after the
# ThreadSanitizer build), JOBS (default all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build/test}
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" --target zv_benchmarks
python3 scripts/check-benchmark-goals.py "$BUILD_DIR"
echo "benchmark build took $SECONDS s"
