#!/usr/bin/env python3
"""The project's scripts on the command line as its programs are: --help prints the usage on standard
output with status 0 and nothing on standard error; an unknown option, a value that does not fit or an
argument too many is refused in two lines on standard error ("NAME: ..." then "Try 'NAME --help' ...")
with status 2 and nothing done; output into a pipe already closed ends without a traceback; output that
cannot be written (a full device, a descriptor closed before the start) is one line on standard error
naming the script, with status 1. None of these runs builds or starts anything. The bench and tool
scripts with parsers of their own are held to the last two.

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

# Scripts held only to what becomes of output that cannot be written, with the name they say it under.
OUTPUT_ONLY = [("bench/qax_launch.py", "bench/qax_launch.py"), ("tools/rate_server.py", "rate_server.py")]


def name_of(script):
    return "./test" if script == "test" else script


def run(checkout, script, arguments, stdout=subprocess.PIPE, closed=False):
    # closed: standard output is no descriptor at all (">&-").
    return subprocess.run([os.path.join(checkout, script), *arguments], cwd=checkout,
                          stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE, text=True, timeout=120,
                          preexec_fn=(lambda: os.close(1)) if closed else None)


def unwritable_output_faults(checkout, script, name, arguments):
    """What is wrong with the script's output into a pipe whose reader is gone, a full device and a
    closed descriptor."""
    faults = []
    reader, writer = os.pipe()
    os.close(reader)
    cut = run(checkout, script, arguments, stdout=writer)
    os.close(writer)
    if cut.stderr:
        faults.append(f"{name} {' '.join(arguments)} into a closed pipe said {cut.stderr!r}")
    with open("/dev/full", "w") as full:
        unwritten = run(checkout, script, arguments, stdout=full)
    closed = run(checkout, script, arguments, stdout=subprocess.DEVNULL, closed=True)
    for where, ran in (("a full device", unwritten), ("a closed descriptor", closed)):
        lines = ran.stderr.splitlines()
        if ran.returncode != 1 or len(lines) != 1 or not lines[0].startswith(f"{name}: "):
            faults.append(f"{name} {' '.join(arguments)} into {where}: status {ran.returncode}, "
                          f"standard error {ran.stderr[:300]!r}")
    return faults


def main():
    checkout = sys.argv[1]
    faults = []
    for script in SCRIPTS:
        name = name_of(script)
        shown = run(checkout, script, ["--help"])
        if shown.returncode != 0 or not shown.stdout.strip() or shown.stderr:
            faults.append(f"{name} --help: status {shown.returncode}, standard error {shown.stderr!r}")
        for arguments in [["--help"]] + [row[1] for row in CLOSED_PIPE if row[0] == script]:
            faults += unwritable_output_faults(checkout, script, name, arguments)
        refusals = [(script, ["--bogus"], f"{name}: unknown option '--bogus'")]
        refusals += [row for row in REFUSALS if row[0] == script]
        for _, arguments, said in refusals:
            refused = run(checkout, script, arguments)
            lines = refused.stderr.splitlines()
            if (refused.returncode != 2 or refused.stdout or len(lines) != 2 or not lines[0].startswith(said)
                    or lines[1] != f"Try '{name} --help' for more information."):
                faults.append(f"{name} {' '.join(arguments)}: status {refused.returncode}, standard output "
                              f"{refused.stdout[:200]!r}, standard error {refused.stderr[:300]!r}")
    for script, name in OUTPUT_ONLY:
        faults += unwritable_output_faults(checkout, script, name, ["--help"])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
