#!/usr/bin/env python3
"""Runs one ctest tree; a failed test gets one more run only when its own
output shows that every check passed and the process still ended badly.

Under heavy parallel load Wine now and then lets a test process die on its
way out after all its GoogleTest checks passed. That case, and only that
case, is run once more: a check that fails, a crash before the summary, or a
test without GoogleTest's summary (scripts, end-to-end runs that do not say
that every check passed) fails the run at once, so a check that fails only
sometimes cannot pass on a second try.

    scripts/ctest-rerun-clean-exits.py BUILD_DIR [CTEST_ARGS...]

Exits 0 when every test passed, in its first run or in its one rerun.
"""
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

# GoogleTest's closing summary of a run in which no test failed: the count
# of tests that passed, and no list of failed ones.
PASSED = re.compile(r"^\[  PASSED  \] ([0-9]+) tests?\.$", re.M)
FAILED = re.compile(r"^\[  FAILED  \] ", re.M)


# An end-to-end case's own verdict when the host died in its own exit, after
# it had unloaded the module, and every check of its output then passed.
DIED_ON_EXIT = re.compile(r"EVERY CHECK PASSED, the host then died in its own exit")


def all_checks_passed(output):
    if DIED_ON_EXIT.search(output):
        return True
    passed = PASSED.search(output)
    return passed is not None and int(passed.group(1)) > 0 and FAILED.search(output) is None


def run_ctest(build_dir, args, junit):
    command = ["ctest", "--test-dir", build_dir, "--output-on-failure",
               "--test-output-size-failed", "1000000", "--output-junit", junit] + args
    return subprocess.call(command)


def failed_tests(junit):
    """(name, output) of every test that did not pass, from ctest's report."""
    if not os.path.exists(junit):
        return None
    failed = []
    for case in ET.parse(junit).getroot().iter("testcase"):
        if case.get("status") in ("run", "disabled"):
            continue
        out = case.find("system-out")
        failed.append((case.get("name"), (out.text or "") if out is not None else ""))
    return failed


def exact_names(names):
    """A ctest -R pattern of exactly these names (CMake's regex syntax)."""
    def escape(name):
        return re.sub(r"([.\[\]()*+?^$|\\])", r"\\\1", name)
    return "^(" + "|".join(escape(name) for name in names) + ")$"


def without_jobs(args):
    kept, skip = [], False
    for a in args:
        if skip:
            skip = False
        elif a in ("-j", "--parallel"):
            skip = True
        elif not a.startswith("-j"):
            kept.append(a)
    return kept


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    build_dir, args = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as work:
        first = os.path.join(work, "first.xml")
        if run_ctest(build_dir, args, first) == 0:
            return 0
        failed = failed_tests(first)
        if failed is None:
            print("ctest wrote no report; nothing can be rerun")
            return 1
        clean = [name for name, output in failed if all_checks_passed(output)]
        real = [name for name, output in failed if not all_checks_passed(output)]
        for name in real:
            print(f"FAILED ITS CHECKS OR DIED BEFORE THEM: {name}")
        if not failed:
            # ctest failed without a failed test (a discovery or a
            # configuration error): nothing a rerun could mend.
            print("ctest failed outside any test")
            return 1
        if real:
            return 1
        for name in clean:
            print(f"RERUN (every check passed, the process ended badly): {name}")
        again = os.path.join(work, "again.xml")
        # The few reruns go one at a time, out of the load that upset them.
        if run_ctest(build_dir, without_jobs(args) + ["-R", exact_names(clean)], again) != 0:
            for name, _ in failed_tests(again) or [(n, "") for n in clean]:
                print(f"FAILED AGAIN ON ITS RERUN: {name}")
            return 1
        return 0


if __name__ == "__main__":
    sys.exit(main())
