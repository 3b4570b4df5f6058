#!/usr/bin/env python3
"""Lists what ctest's own summary hides: every test that needed its retry (--repeat until-pass),
every skip with its reason: GoogleTest's, and a test program's own "SKIPPED:" line (ctest
counts a skipped test as passed in its log), and every check that a journey program lists as
a known failure (run and reported, not failed), with whether it failed this time.

    scripts/test-report.py <build folder> [source folder]

Reads the build folder's Testing/Temporary/LastTest.log, which holds each run of each test with
its whole output. Exits 1 when CI=true and a GoogleTest test skipped: CI installs every peer the
tests start, so a skip there is a fault, not a missing program. A retry and a program's own
"SKIPPED:" line are listed but allowed: a journey that the kernel's policy keeps from making
namespaces, a leak check at exit whose checker itself failed.

Exits 1 too, CI or not, when a failed run of any test printed a sanitizer's report, even when a
retry then passed: a race or a bad access found once is there every time, only not always seen.
A run that passed with a report in its output is not counted: its reports come from the children
that death tests and crash-handler tests make crash on purpose (a stack overflow, a null read,
the leak check of a child killed by an assertion), and the test checked that they did; a report
of the program under test itself ends its run with the sanitizer's exit status.

Exits 1 as well when any run, passed or failed, printed the mutex checker's "potential mutex
deadlock" report: the checker reports two locks taken in the order opposite to one seen before
and lets the program go on, so the test passes; the two threads freeze only when they meet, which
a test seldom sees. The checker's own tests capture what it prints, and print none of it.
"""
import os
import re
import sys

# What AddressSanitizer, LeakSanitizer, UndefinedBehaviorSanitizer and ThreadSanitizer print at
# the head of a report.
SANITIZER_REPORT = re.compile(
    r"^.*(ERROR: (?:AddressSanitizer|LeakSanitizer)|runtime error:|WARNING: ThreadSanitizer).*$",
    re.M)
# What the mutex checker prints at the head of a lock-order report.
LOCK_ORDER_REPORT = re.compile(r"^.*potential mutex deadlock detected at .*$", re.M)
RUN_START = re.compile(r"^\d+/\d+ Testing: (.+)$", re.M)
# GoogleTest prints a skip as "<file>:<line>: Skipped", its message on the lines after.
SKIP = re.compile(r"^(.+?):(\d+): Skipped$")
# A test program that cannot run here, or cannot do one of its checks for a reason outside the
# code under test, says why on a line of its own.
JOURNEY_SKIP = re.compile(r"^(?:\[[\d:]+\]\s*)?SKIPPED: (.*)$")
# A journey program's summary row of a known failure: failed as expected, or passed after all.
KNOWN_FAILURE = re.compile(r"^(?:\[[\d:]+\]\s*)?(.+?)\s+[\d.]+ s\s+"
                           r"(EXPECTED FAILURE \((.*)\): .*|passed \(expected to fail: (.*)\))$")


def runs(log):
    """(test name, output, passed) for every run in the log, in the order they ended."""
    starts = list(RUN_START.finditer(log))
    for index, start in enumerate(starts):
        end = starts[index + 1].start() if index + 1 < len(starts) else len(log)
        block = log[start.end():end]
        output = ""
        opened = block.find("Output:\n")
        if opened >= 0:
            body = block[block.index("\n", opened + len("Output:\n")) + 1:]
            output = body.split("<end of output>", 1)[0]
        yield start.group(1).strip(), output, "\nTest Passed." in block


def skips(output, source):
    """(where, reason) of each skip in one run's output."""
    lines = output.splitlines()
    found = []
    for index, line in enumerate(lines):
        journey = JOURNEY_SKIP.match(line.strip())
        if journey:
            found.append(("own line", journey.group(1) or "(no reason given)"))
            continue
        match = SKIP.match(line.strip())
        if not match:
            continue
        where = match.group(1)
        if source and where.startswith(source + "/"):
            where = where[len(source) + 1:]
        reason = lines[index + 1].strip() if index + 1 < len(lines) else ""
        if reason.startswith("[") or SKIP.match(reason):
            reason = ""
        found.append((f"{where}:{match.group(2)}", reason or "(no reason given)"))
    return found


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    source = os.path.realpath(sys.argv[2]) if len(sys.argv) > 2 else ""
    path = os.path.join(build, "Testing", "Temporary", "LastTest.log")
    try:
        log = open(path, errors="replace").read()
    except OSError as error:
        print(f"test report: no log to read ({error})")
        return 0
    attempts, last_output, reports, inversions = {}, {}, {}, {}
    for name, output, passed in runs(log):
        attempts.setdefault(name, []).append(passed)
        last_output[name] = output
        found = None if passed else SANITIZER_REPORT.search(output)
        if found and name not in reports:
            reports[name] = found.group(0).strip()
        inverted = LOCK_ORDER_REPORT.search(output)
        if inverted and name not in inversions:
            inversions[name] = inverted.group(0).strip()
    retried = [(name, results) for name, results in attempts.items() if len(results) > 1]
    skipped = []
    for name, output in last_output.items():
        # Several tests of one file can skip at the same place (a suite's shared peer).
        counted = {}
        for where, reason in skips(output, source):
            counted[(where, reason)] = counted.get((where, reason), 0) + 1
        for (where, reason), count in counted.items():
            skipped.append((name, where, reason, count))
    known = []
    for name, output in last_output.items():
        for line in output.splitlines():
            row = KNOWN_FAILURE.match(line.strip())
            if row:
                failed = row.group(3) is not None
                reason = row.group(3) if failed else row.group(4)
                known.append((name, row.group(1), failed, reason))
    print(f"test report: {len(attempts)} tests, {len(retried)} needed their retry, "
          f"{sum(count for *_, count in skipped)} skips, "
          f"{sum(1 for k in known if k[2])} known failures, "
          f"{len(reports)} with a sanitizer report, {len(inversions)} with a lock-order report")
    for name, results in sorted(retried):
        outcome = "passed its retry" if results[-1] else "failed its retry too"
        print(f"retried: {name} (failed its first try, {outcome})")
    for name, where, reason, count in sorted(skipped):
        times = f" ({count} tests)" if count > 1 else ""
        print(f"skipped: {name}{times}: {reason} [{where}]")
    for name, check, failed, reason in sorted(known):
        outcome = "failed as known" if failed else "passed, though listed as a known failure"
        print(f"known failure: {name}: {check}: {outcome} ({reason})")
    for name, line in sorted(reports.items()):
        print(f"sanitizer report: {name}: {line}")
    for name, line in sorted(inversions.items()):
        print(f"lock-order report: {name}: {line}")
    if reports:
        print("test report: a sanitizer reported, so the run fails whatever a retry did")
    if inversions:
        print("test report: the mutex checker found locks taken in opposite orders, so the run "
              "fails though the tests passed")
    if reports or inversions:
        return 1
    # A program's own skips come from what no package can change (the kernel's refusal of user
    # namespaces, the leak checker's own failure): listed above, but not failed.
    missing_peers = [s for s in skipped if s[1] != "own line"]
    if missing_peers and os.environ.get("CI") == "true":
        print("test report: CI installs every peer the tests start, so no test may skip there")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
