#!/usr/bin/env python3
"""Every case of a test program runs in exactly one of the CTest tests that start it. A program split
into parts (qv_test_part) is started by its own test, which runs the rest, and by one test per part;
a case that two of them take runs twice, one that none takes never runs.

Usage: scripts/check-test-parts.py BUILD_TREE   (run by CTest as the test test_parts)
"""
import collections
import concurrent.futures
import json
import os
import re
import subprocess
import sys

from commandline import Parser


def gtest_filter(arguments):
    """The --gtest_filter value among a test's arguments, or None."""
    for i, argument in enumerate(arguments):
        if argument.startswith("--gtest_filter="):
            return argument[len("--gtest_filter="):]
        if argument == "--gtest_filter" and i + 1 < len(arguments):
            return arguments[i + 1]
    return None


def pattern(glob):
    return re.compile("".join(".*" if c == "*" else "." if c == "?" else re.escape(c) for c in glob) + r"\Z")


def selector(text):
    """GoogleTest's filter: positive patterns, then after "-" negative ones, each list ":"-separated."""
    positive, _, negative = (text if text is not None else "*").partition("-")
    take = [pattern(p) for p in (positive or "*").split(":") if p]
    leave = [pattern(p) for p in negative.split(":") if p]
    return lambda name: any(p.match(name) for p in take) and not any(p.match(name) for p in leave)


def cases(program, environment):
    """The full names of the cases the program holds, as --gtest_list_tests gives them."""
    listing = subprocess.run([program, "--gtest_list_tests"], env=environment, capture_output=True, text=True,
                             timeout=120)
    if listing.returncode != 0:
        sys.exit("%s --gtest_list_tests failed:\n%s" % (program, listing.stderr))
    names, suite = [], ""
    for line in listing.stdout.splitlines():
        line = line.split("#", 1)[0].rstrip()
        if not line:
            continue
        if not line.startswith(" "):
            suite = line.strip()
        else:
            names.append(suite + line.strip())
    return [name for name in names if not any(part.startswith("DISABLED_") for part in re.split(r"[./]", name))]


def environment_of(test):
    environment = dict(os.environ)
    for prop in test.get("properties", []):
        if prop.get("name") == "ENVIRONMENT":
            for entry in prop["value"]:
                key, _, value = entry.partition("=")
                environment[key] = value
    return environment


def main():
    parser = Parser("scripts/check-test-parts.py", __doc__)
    parser.add_argument("tree")
    tree = parser.parse_args().tree
    ctest = os.environ.get("CTEST", "ctest")
    shown = subprocess.run([ctest, "--show-only=json-v1"], cwd=tree, capture_output=True, text=True, check=True)
    by_program = collections.defaultdict(list)
    for test in json.loads(shown.stdout)["tests"]:
        command = test.get("command") or []
        if command:
            by_program[command[0]].append(test)

    split = {}
    for program, tests in sorted(by_program.items()):
        filters = {test["name"]: gtest_filter(test["command"][1:]) for test in tests}
        if any(f is not None for f in filters.values()):  # else started whole, on purpose
            split[program] = filters
    # The programs list their cases side by side: each takes a while to start.
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        listed = {program: pool.submit(cases, program, environment_of(by_program[program][0]))
                  for program in split}

    faults = []
    for program, filters in split.items():
        taken = collections.defaultdict(list)
        names = listed[program].result()
        for test_name, text in filters.items():
            takes = selector(text)
            for name in names:
                if takes(name):
                    taken[name].append(test_name)
        for name in names:
            runs = taken.get(name, [])
            if len(runs) > 1:
                faults.append("%s runs in %d tests: %s" % (name, len(runs), ", ".join(sorted(runs))))
            elif not runs:
                faults.append("%s runs in none of %s" % (name, ", ".join(sorted(filters))))
    for fault in faults:
        print(fault)
    print("%d programs split into tests: %d cases run twice or never" % (len(split), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
