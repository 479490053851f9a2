#!/usr/bin/env python3
"""Writes src/programs/converter.order: the functions a converter process runs, start-up and a few
queries, one linker symbol a line. The release link places them side by side, so that a process
faults in a few pages of code instead of one page here and one there over ten megabytes.

A stale list costs only speed: a symbol it names that is gone is skipped, a new function is placed
after the listed ones. Run it again after large changes to start-up or the query path.

Usage: scripts/converter-order.py [build tree, default build/release]
Needs valgrind; the tree's converter and bundle must be built.
"""
import os
import re
import subprocess
import sys
import tempfile

from commandline import Parser

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Start-up alone, and queries that reach the conversion, currency and French paths.
RUNS = [
    ["--lang", "en"],
    ["10 km in miles"],
    ["3 ft 4 in in cm"],
    ["--lang", "fr", "5 € en dollars", "100 km/h en mph"],
]


def functions_run(converter, args, work):
    out = os.path.join(work, "callgrind.out")
    # The exit status says whether each query was answered; the functions run are what counts here.
    subprocess.run(
        ["valgrind", "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={out}", converter, *args],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    names = []
    # Callgrind names a function in full once, "(id) name", then by its id alone.
    with open(out, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r"c?fn=\(\d+\) (.+)$", line)
            if m:
                names.append(m.group(1).strip())
    return names


def main():
    parser = Parser("scripts/converter-order.py", __doc__)
    parser.add_argument("tree", nargs="?", default=os.path.join(ROOT, "build", "release"))
    tree = os.path.abspath(parser.parse_args().tree)
    converter = os.path.join(tree, "src", "programs", "converter")
    nm = subprocess.run(["nm", "--defined-only", converter], capture_output=True, text=True, check=True)
    code = {parts[2] for parts in (l.split() for l in nm.stdout.splitlines())
            if len(parts) == 3 and parts[1] in "tTwW"}
    order, seen = [], set()
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
                   XDG_DATA_HOME=os.path.join(work, "data"), XDG_CACHE_HOME=os.path.join(work, "cache"),
                   QV_BUNDLE_DIR=os.environ.get("QV_BUNDLE_DIR", os.path.join(tree, "bundle")))
        os.environ.update(env)
        # Each run adds the functions the runs before it did not reach, sorted so that the list changes
        # only where the code did.
        for args in RUNS:
            added = sorted({name for name in functions_run(converter, args, work) if name in code} - seen)
            seen.update(added)
            order.extend(added)
    target = os.path.join(ROOT, "src", "programs", "converter.order")
    with open(target, "w", encoding="utf-8") as f:
        f.write("".join(name + "\n" for name in order))
    print(f"{len(order)} functions written to {os.path.relpath(target, ROOT)}")


if __name__ == "__main__":
    main()
