#!/usr/bin/env python3
"""Fails on a row of bench/goals.txt that names a benchmark its program does not report (or a
program that is not built), so that a renamed benchmark or a mistyped row shows at once
instead of as "not found" in every table of scripts/run-benchmarks.sh.

  scripts/check-benchmark-goals.py BUILD_DIR [program...]   (default: every program of the file)
  scripts/check-benchmark-goals.py --list BUILD_DIR program  (keeps the program's listing in
      BUILD_DIR/bench/bench_NAME.list, which the check reads where the program itself is gone)

Each program lists its benchmarks (--benchmark_list_tests); a row's name matches a listed name
that is the same or starts with it up to a "/", as scripts/run-benchmarks.sh reads them.
"""
import os
import subprocess
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def goal_rows(path):
    """(line number, program, ours, rival) of each row of the goals file."""
    rows = []
    for number, line in enumerate(open(path), 1):
        fields = line.split("#", 1)[0].split()
        if fields:
            rows.append((number, fields[0], fields[1] if len(fields) > 1 else "",
                         fields[2] if len(fields) > 2 else ""))
    return rows


def matches(listed, wanted):
    return any(name == wanted or name.startswith(wanted + "/") for name in listed)


def listed_names(build, program):
    """The benchmarks a program reports, or None with why it could not say."""
    path = os.path.join(build, "bench", "bench_" + program)
    if not os.access(path, os.X_OK):
        if os.path.exists(path + ".list"):
            return open(path + ".list").read().split(), None
        return None, "not built"
    # A sanitizer build's leak check has nothing to say about a listing.
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    try:
        run = subprocess.run([path, "--benchmark_list_tests=true"], capture_output=True,
                             text=True, timeout=120, env=env, cwd=build)
    except subprocess.TimeoutExpired:
        return None, "its listing did not end within 120 s"
    if run.returncode != 0:
        return None, f"its listing ended with status {run.returncode}: {run.stderr.strip()[-300:]}"
    return run.stdout.split(), None


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if sys.argv[1] == "--list":
        if len(sys.argv) != 4:
            print(__doc__.strip(), file=sys.stderr)
            return 2
        build, program = os.path.abspath(sys.argv[2]), sys.argv[3]
        names, why = listed_names(build, program)
        if names is None:
            print(f"bench_{program} {why}")
            return 1
        with open(os.path.join(build, "bench", f"bench_{program}.list"), "w") as f:
            f.write("\n".join(names) + "\n")
        return 0
    build, chosen = os.path.abspath(sys.argv[1]), set(sys.argv[2:])
    goals = os.path.join(TOP, "bench", "goals.txt")
    faults, listings = [], {}
    for number, program, ours, rival in goal_rows(goals):
        if chosen and program not in chosen:
            continue
        if program not in listings:
            listings[program] = listed_names(build, program)
        names, why = listings[program]
        if names is None:
            faults.append(f"bench/goals.txt:{number}: bench_{program} {why}")
            continue
        if not ours or not rival:
            faults.append(f"bench/goals.txt:{number}: a row names a program and two benchmarks")
            continue
        for wanted in (ours, rival):
            if not matches(names, wanted):
                faults.append(f"bench/goals.txt:{number}: bench_{program} reports no benchmark "
                              f"{wanted} (nor one starting with {wanted}/)")
    if faults:
        print("rows of bench/goals.txt that match no benchmark:")
        for fault in faults:
            print("    " + fault)
        print("each program's names: bench_NAME --benchmark_list_tests")
        return 1
    print(f"bench/goals.txt: every row matches (programs: {len(listings)})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
