#!/usr/bin/env python3
"""Parses every source of src/ with clang (syntax only), so that code only g++ accepts fails here.

The project builds with g++, and the fuzzing tree with clang: without this pass a construct clang rejects
(a parenthesised aggregate initialisation, say) reaches main and breaks only the fuzzers. The commands come
from a configured tree's compile database (default build/asan), with what clang does not take removed.

  scripts/check-clang.py [TREE]      QV_JOBS sets how many compilers run at once (default: all cores)
"""
import json
import os
import shlex
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

from commandline import Parser

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# g++-only options, and what only matters for code generation.
DROPPED = {"-Wno-subobject-linkage", "-Wno-restrict", "-c"}
DROPPED_PREFIXES = ("-fsanitize", "-fno-sanitize", "-O", "-g")


def clang_command(entry, compiler):
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    out, skip = [compiler, "-fsyntax-only", "-w"], False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg == "-o":
            skip = True
        elif arg not in DROPPED and not arg.startswith(DROPPED_PREFIXES):
            out.append(arg)
    return out


def main():
    parser = Parser("scripts/check-clang.py", __doc__)
    parser.add_argument("tree", nargs="?", default=os.path.join(root, "build", "asan"))
    tree = os.path.abspath(parser.parse_args().tree)
    src, generated_src = os.path.join(root, "src") + os.sep, os.path.join(tree, "src") + os.sep
    compiler = shutil.which("clang++-14") or shutil.which("clang++")
    if not compiler:
        print("check-clang: clang++ not found (Debian package clang)", file=sys.stderr)
        return 1
    database = os.path.join(tree, "compile_commands.json")
    try:
        with open(database) as f:
            entries = json.load(f)
    except OSError as error:
        print(f"check-clang: {error}; configure the tree first", file=sys.stderr)
        return 1
    # The library sources, and the batched units (under the tree's src/) that include them.
    entries = [e for e in entries if e["file"].startswith((src, generated_src)) and e["file"].endswith((".cpp", ".cxx"))]

    def check(entry):
        run = subprocess.run(clang_command(entry, compiler), cwd=entry["directory"], capture_output=True, text=True)
        return entry["file"], run.returncode, run.stderr

    jobs = int(os.environ.get("QV_JOBS") or os.cpu_count() or 1)
    failed = 0
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for name, code, errors in pool.map(check, entries):
            if code != 0:
                failed += 1
                sys.stderr.write(errors)
    if failed:
        print(f"check-clang: {failed} of {len(entries)} units do not compile with clang", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
