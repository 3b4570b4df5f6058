#!/usr/bin/env bash
# Fails on a misspelt word in the tracked texts (code, comments, the system's texts, scripts,
# the README), as codespell finds them, and lists each with codespell's mending. Names are read
# word by word (snake_case and CamelCase split), so a misspelling inside a name counts too.
# scripts/spelling-words.txt lists what passes as written.
#   scripts/check-spelling.sh
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v codespell >/dev/null; then
    echo "codespell is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
fi
list=scripts/spelling-words.txt
words=$(grep -E '^[a-z]+$' "$list" | paste -sd ,)
# Each text passes where it stands whole: not as part of a longer name or word.
texts=$(grep -v -E '^(#.*|[a-z]+|)$' "$list" | python3 -c '
import re, sys
print("|".join(r"(?<!\w)" * bool(re.match(r"\w", t)) + re.escape(t) + r"(?!\w)" * bool(re.search(r"\w$", t))
               for t in sys.stdin.read().splitlines()))')
# The fuzz corpora are made-up input, and the list holds the misspellings it passes.
out=$(git ls-files -z -- . ':!fuzz/corpus/' ":!$list" |
    xargs -0 -n 300 -P "${JOBS:-$(nproc)}" codespell -q 3 -L "$words" --ignore-regex "$texts" \
        -r "[A-Za-z][a-z'’]+|[A-Z]+(?![a-z])") && exit 0
echo "misspelt (mend the word, or add it to $list where it is right as written):"
sort <<<"$out" | sed 's/^/    /'
exit 1
