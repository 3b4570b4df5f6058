#!/usr/bin/env bash
# Installs what is missing, configures, builds the client and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build/release}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
CLIENT="$BUILD_DIR/clients/pc/orvik-client"
if [ -x "$CLIENT" ]; then
    exec "$CLIENT" "$@"
fi
echo "Built the libraries; the desktop client has no entry point yet, so there is nothing to start."
