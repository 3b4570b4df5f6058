#!/usr/bin/env bash
# Fails on a tracked C/C++ file that is off the tree's .clang-format, naming the files and the
# command that mends them; and on a test file whose "// test-labels:" or "// test-build:" marker
# no longer stands on a line of its own (the build reads only such lines, so a marker glued to
# the comment above would quietly move a test between programs).
#   scripts/check-format.sh
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
    echo "clang-format is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
fi
mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' \
    '*.inc')
status=0
# Each file alone: clang-format prints the file's name in its warning.
off=$(printf '%s\0' "${files[@]}" | xargs -0 -n 40 -P "${JOBS:-$(nproc)}" \
    clang-format --dry-run -Werror 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' |
    sort -u) || true
if [ -n "$off" ]; then
    echo "off the tree's .clang-format:"
    sed 's/^/    /' <<<"$off"
    echo "mend them with:"
    echo "    clang-format -i $(paste -sd ' ' <<<"$off")"
    status=1
fi
glued=$(printf '%s\0' "${files[@]}" | xargs -0 grep -n -E 'test-(labels|build):' |
    grep -v -E '^[^:]*:[0-9]+:// test-(labels|build):' || true)
if [ -n "$glued" ]; then
    echo "a test marker not on a line of its own (the build reads only lines that start with it):"
    sed 's/^/    /' <<<"$glued"
    status=1
fi
exit "$status"
