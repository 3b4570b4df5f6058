#!/usr/bin/env bash
# Builds and starts the test conferencing server (prosody on loopback with the management
# server and mix hall components) for manual use, built in the run command's tree
# (build/client, or BUILD_DIR); stops with Ctrl-C. Arguments name the
# accounts to create (password "pw"); "user" and "other" when none are given.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --run
BUILD_DIR=${BUILD_DIR:-build/client}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_BUILD_TESTS=ON \
    -DZV_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" --target zv-test-server -j "$(nproc)"
exec "$BUILD_DIR/tools/test_server/zv-test-server" "$@"
