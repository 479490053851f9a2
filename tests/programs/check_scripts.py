#!/usr/bin/env python3
"""The project's scripts on the command line as its programs are: --help prints the usage on standard
output with status 0 and nothing on standard error; an unknown option, a value that does not fit or an
argument too many is refused in two lines on standard error ("NAME: ..." then "Try 'NAME --help' ...")
with status 2 and nothing done; output into a pipe already closed ends without a traceback; output that
cannot be written (a full device) is one line on standard error naming the script, with status 1. None
of these runs builds or starts anything.

  tests/programs/check_scripts.py CHECKOUT
"""
import os
import subprocess
import sys

SCRIPTS = [
    "test", "scripts/setup.sh", "scripts/check-format.sh", "scripts/layers.py", "scripts/check-clang.py",
    "scripts/check-test-parts.py", "scripts/converter-order.py", "fuzz/run-all",
    "bench/callgrind_converter.sh", "bench/converter_batch.sh", "bench/converter_process.sh",
    "bench/run_overhead.sh",
]

# Refusals beyond an unknown option: the script, its arguments, the start of the first line it says.
REFUSALS = [
    ("test", ["unit"], "./test: unexpected argument 'unit'"),
    ("test", ["-R", "unit"], "./test: unknown option '-R'"),  # CTest's options go after "--"
    ("scripts/setup.sh", ["nosuch"], "scripts/setup.sh: unknown tree 'nosuch'"),
    ("scripts/setup.sh", ["release", "-j"], "scripts/setup.sh: unknown option '-j'"),
    ("scripts/check-format.sh", ["src"], "scripts/check-format.sh: unexpected argument 'src'"),
    ("scripts/layers.py", ["--engine", "nosuch"], "scripts/layers.py: no folder 'nosuch' in src/engine"),
    ("scripts/layers.py", ["core"], "scripts/layers.py: unexpected argument 'core'"),
    ("scripts/layers.py", ["--eng"], "scripts/layers.py: unknown option '--eng'"),
    ("fuzz/run-all", ["1", "nosuchname"], "fuzz/run-all: no harness 'nosuchname'"),
    ("fuzz/run-all", ["1", "decimal", "nosuchname"], "fuzz/run-all: no harness 'nosuchname'"),
    ("fuzz/run-all", ["ten"], "fuzz/run-all: 'ten' is no number of seconds"),
    ("fuzz/run-all", ["0"], "fuzz/run-all: '0' is no number of seconds"),
    ("bench/converter_process.sh", ["tree", "query", "more"],
     "bench/converter_process.sh: unexpected argument 'more'"),
]

# Runs whose whole output goes into a closed pipe, beyond --help.
CLOSED_PIPE = [("scripts/layers.py", []), ("scripts/layers.py", ["--dot", "--all"])]


def name_of(script):
    return "./test" if script == "test" else script


def run(checkout, script, arguments, stdout=subprocess.PIPE):
    return subprocess.run([os.path.join(checkout, script), *arguments], cwd=checkout,
                          stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE, text=True, timeout=120)


def main():
    checkout = sys.argv[1]
    faults = []
    for script in SCRIPTS:
        name = name_of(script)
        shown = run(checkout, script, ["--help"])
        if shown.returncode != 0 or not shown.stdout.strip() or shown.stderr:
            faults.append(f"{name} --help: status {shown.returncode}, standard error {shown.stderr!r}")
        # Into a pipe whose reader is gone before the first line.
        for arguments in [["--help"]] + [row[1] for row in CLOSED_PIPE if row[0] == script]:
            reader, writer = os.pipe()
            os.close(reader)
            closed = run(checkout, script, arguments, stdout=writer)
            os.close(writer)
            if closed.stderr:
                faults.append(f"{name} {' '.join(arguments)} into a closed pipe said {closed.stderr!r}")
            with open("/dev/full", "w") as full:
                unwritten = run(checkout, script, arguments, stdout=full)
            lines = unwritten.stderr.splitlines()
            if unwritten.returncode != 1 or len(lines) != 1 or not lines[0].startswith(f"{name}: "):
                faults.append(f"{name} {' '.join(arguments)} into a full device: status {unwritten.returncode}, "
                              f"standard error {unwritten.stderr[:300]!r}")
        refusals = [(script, ["--bogus"], f"{name}: unknown option '--bogus'")]
        refusals += [row for row in REFUSALS if row[0] == script]
        for _, arguments, said in refusals:
            refused = run(checkout, script, arguments)
            lines = refused.stderr.splitlines()
            if (refused.returncode != 2 or refused.stdout or len(lines) != 2 or not lines[0].startswith(said)
                    or lines[1] != f"Try '{name} --help' for more information."):
                faults.append(f"{name} {' '.join(arguments)}: status {refused.returncode}, standard output "
                              f"{refused.stdout[:200]!r}, standard error {refused.stderr[:300]!r}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
