#!/usr/bin/env bash
# Builds the desktop client and starts it.
#
#   scripts/run-client.sh [client arguments]
#       Builds only the client and the test conferencing server (zv-test-server), starts the
#       server on a free port with a small demo (a contact, a meetroom, a conference), and runs
#       the client with settings and caches of its own for this run: signed-in name
#       user@localhost, the server's address, and the server's certificate already accepted.
#       Type the password "pw". The server stops when the client ends.
#       The logs of the server and the client, the client's XMPP wire log and any crash files
#       stay in a folder of their own under $XDG_STATE_HOME/orvik/runs/
#       (~/.local/state/orvik/runs/ by default), printed at the start; the last few runs are
#       kept.
#   scripts/run-client.sh --call [client arguments]
#       The same server, started once, and two clients with settings and caches of their own,
#       one window each, side by side, each titled with its account: one signed up as
#       user@localhost, the other as other@localhost (password "pw" for both). They use the desktop's own sound and camera, so that a person can call
#       from one to the other by hand. The server stops when both clients have ended.
#   scripts/run-client.sh --server=HOST[:PORT] [client arguments]
#       No test server: the client runs with the user's own settings, its server address set
#       to HOST[:PORT]. Its log, wire log and crash files of the run go to a run folder too.
#
# Environment: BUILD_DIR (default build/client, a RelWithDebInfo tree of its own: the benchmarks'
# Release tree is build/release), ZV_NO_BUILD=1 to run a build as it is (no package installation,
# configuration or build), ZV_RUN_DIR to keep the run's settings and caches in that folder
# instead of a temporary one (a later run with the same folder keeps what the earlier saved: the
# remembered sign-in, the window's place; only the server's address and certificate are new),
# ZV_KEEP_RUNS the number of runs whose logs are kept (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."

server=""
call=0
client_args=()
for argument in "$@"; do
    case "$argument" in
    --server=?*) server="${argument#--server=}" ;;
    --call) call=1 ;;
    *) client_args+=("$argument") ;;
    esac
done

BUILD_DIR=${BUILD_DIR:-build/client}
if [ "${ZV_NO_BUILD:-}" != 1 ]; then
    bash scripts/install-deps.sh --run
    # The test conferencing server is part of the tests' configuration; the benchmarks are not
    # needed.
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_BUILD_TESTS=ON \
        -DZV_BUILD_BENCH=OFF >/dev/null
    if [ -n "$server" ]; then
        cmake --build "$BUILD_DIR" -j "$(nproc)" --target orvik-client
    else
        cmake --build "$BUILD_DIR" -j "$(nproc)" --target orvik-client zv-test-server
    fi
fi
CLIENT="$BUILD_DIR/clients/pc/orvik-client"
TEST_SERVER="$BUILD_DIR/tools/test_server/zv-test-server"

# The settings file of the client: organisation and application from its bundle identity.
settings_file() { echo "$1/orvik/client.conf"; }

# Sets the server address in a settings file, keeping everything else in it; with a third
# argument, also the signed-in name, but only where the file has none yet.
set_server_address() {
    local file=$1 address=$2 jid=${3:-}
    mkdir -p "$(dirname "$file")"
    touch "$file"
    python3 - "$file" "$address" "$jid" <<'EOF'
import configparser, sys
path, address, jid = sys.argv[1:4]
config = configparser.RawConfigParser(strict=False)
config.optionxform = str
config.read(path)
if not config.has_section("xmpp"):
    config.add_section("xmpp")
config.set("xmpp", "serverAddress", address)
if jid and not config.get("xmpp", "jid", fallback=""):
    config.set("xmpp", "jid", jid)
with open(path, "w") as out:
    config.write(out, space_around_delimiters=False)
EOF
}

# This run's logs, in a folder of their own that stays; the oldest runs' folders go.
runs_dir=${XDG_STATE_HOME:-$HOME/.local/state}/orvik/runs
mkdir -p -m 700 "$runs_dir"
log_dir=$runs_dir/$(date -u +%Y%m%d-%H%M%S)-$$
mkdir -m 700 "$log_dir"
ls -1d "$runs_dir"/*/ | head -n -"${ZV_KEEP_RUNS:-5}" | xargs -r rm -rf --
echo "Logs of this run: $log_dir"
started=$(date +%s)

# Keeps what a client left in its caches folder ($1) in this run's log folder, named with the
# suffix $2: its XMPP wire log, and the crash files written since the run started.
keep_client_files() {
    local cache=$1 suffix=$2 file crashes
    for file in "$cache"/*/xmppLog.txt; do
        if [ -f "$file" ]; then cp -p "$file" "$log_dir/xmpp-wire$suffix.log"; fi
    done
    crashes=$(find "$cache/orvik-crash" -maxdepth 1 -type f -newermt "@$started" 2>/dev/null ||
        true)
    if [ -n "$crashes" ]; then
        mkdir -p -m 700 "$log_dir/crash$suffix"
        while read -r file; do cp -p "$file" "$log_dir/crash$suffix/"; done <<<"$crashes"
    fi
}

# The client's output shows here and goes to its log.
run_client() {
    "$CLIENT" "${client_args[@]}" 2>&1 | tee "$log_dir/client.log" && status=0 ||
        status=${PIPESTATUS[0]}
}

if [ -n "$server" ]; then
    set_server_address "$(settings_file "${XDG_CONFIG_HOME:-$HOME/.config}")" "$server"
    trap 'keep_client_files "${XDG_CACHE_HOME:-$HOME/.cache}" ""' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    run_client
    exit "$status"
fi

run_dir=${ZV_RUN_DIR:-}
own_run_dir=0
if [ -z "$run_dir" ]; then
    run_dir=$(mktemp -d)
    own_run_dir=1
fi
mkdir -p "$run_dir/config" "$run_dir/cache/com.orvik.client"
server_pid=""
client_pids=()
cleanup() {
    for pid in "${client_pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    # The clients finish writing their files before they are kept.
    for pid in "${client_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    if [ "$call" = 1 ]; then
        keep_client_files "$run_dir/user/cache" -user
        keep_client_files "$run_dir/other/cache" -other
    else
        keep_client_files "$run_dir/cache" ""
    fi
    if [ -n "$server_pid" ]; then
        kill -TERM "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    if [ "$own_run_dir" = 1 ]; then
        rm -rf "$run_dir"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The server writes its certificate straight into the client's accepted-certificate store.
"$TEST_SERVER" --certificate="$run_dir/cache/com.orvik.client/localhost.pem" \
    >"$log_dir/server.log" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 600); do
    port=$(sed -n 's/^Test conferencing server on 127\.0\.0\.1:\([0-9]*\).*/\1/p' \
        "$log_dir/server.log")
    [ -n "$port" ] && break
    if ! kill -0 "$server_pid" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "The test conferencing server did not start:" >&2
    cat "$log_dir/server.log" >&2
    exit 1
fi
if [ "$call" = 1 ]; then
    # Each client has a runtime folder of its own (one running client per runtime folder takes
    # over later starts); the desktop's sound server and session bus are named to it directly.
    desktop_runtime=${XDG_RUNTIME_DIR:-}
    desktop_environment=()
    if [ -z "${PULSE_SERVER:-}" ] && [ -S "$desktop_runtime/pulse/native" ]; then
        desktop_environment+=("PULSE_SERVER=unix:$desktop_runtime/pulse/native")
    fi
    if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -S "$desktop_runtime/bus" ]; then
        desktop_environment+=("DBUS_SESSION_BUS_ADDRESS=unix:path=$desktop_runtime/bus")
    fi
    # Each account's client in a folder of its own, the server's certificate accepted there too.
    # The two stand side by side (user's at the screen's left edge, other's at its right: the
    # sign-in window where Qt's -qwindowgeometry puts it, the main window where the user signed
    # in), each window's title naming its account.
    declare -A place=([user]=+0+200 [other]=-0+200)
    for account in user other; do
        folder="$run_dir/$account"
        mkdir -p "$folder/config" "$folder/cache/com.orvik.client"
        mkdir -p -m 700 "$folder/runtime"
        install -m 600 "$run_dir/cache/com.orvik.client/localhost.pem" \
            "$folder/cache/com.orvik.client/localhost.pem"
        set_server_address "$(settings_file "$folder/config")" "127.0.0.1:$port" \
            "$account@localhost"
        env "${desktop_environment[@]}" XDG_CONFIG_HOME="$folder/config" \
            XDG_CACHE_HOME="$folder/cache" XDG_RUNTIME_DIR="$folder/runtime" \
            "$CLIENT" -qwindowgeometry "${place[$account]}" --instanceName="$account@localhost" \
            "${client_args[@]}" >"$log_dir/client-$account.log" 2>&1 &
        client_pids+=($!)
    done
    echo "Test conferencing server on 127.0.0.1:$port; two clients, signed up as user@localhost" \
        "and other@localhost, each with password: pw (logs in $log_dir)"
    status=0
    for pid in "${client_pids[@]}"; do
        wait "$pid" || status=$?
    done
    client_pids=()
    exit "$status"
fi
# The server's port is new at every start; what the run saved before stays (ZV_RUN_DIR).
set_server_address "$(settings_file "$run_dir/config")" "127.0.0.1:$port" user@localhost
echo "Test conferencing server on 127.0.0.1:$port; sign in as user@localhost with password: pw"
XDG_CONFIG_HOME="$run_dir/config" XDG_CACHE_HOME="$run_dir/cache" run_client
exit "$status"
