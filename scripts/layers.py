#!/usr/bin/env python3
"""Checks the includes of src/ and tests/ against the table of libraries, src/layers.txt, and the folders
of the engine against each other.

  scripts/layers.py                 the libraries and what each uses, one line each; fails on an include of
                                    a library the includer does not use, on a library that uses itself
                                    through others, and on an engine folder cycle
  scripts/layers.py --dot           the libraries and their uses for Graphviz (--dot --all: with the
                                    programs and test programs)
  scripts/layers.py --engine        the folders of src/engine and which include which
  scripts/layers.py --engine --dot  the same for Graphviz
  scripts/layers.py --engine FOLDER the includes behind each arrow leaving that engine folder

An include "x/y.h" is read as the build reads it: beside the including file first; for a test program,
in its top folder (tests/model for "model/TestBundle.h"); else in the library whose folder it names
("net/Url.h" is src/net, "support/net/LoopbackServer.h" is tests/support/net). It is allowed when that
library is the includer's own or one the table lets it use, directly or through another.
"""
import os
import re
import sys

from commandline import Parser

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
TABLE = os.path.join(ROOT, "src", "layers.txt")
INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')
SOURCES = (".h", ".cpp", ".c", ".inc")


class Row:
    def __init__(self, kind, name, folder, uses, line):
        self.kind, self.name, self.folder, self.uses, self.line = kind, name, folder, uses, line

    @property
    def include_name(self):
        """How includes name a library's folder: src/net is "net", tests/support/net "support/net"."""
        return self.folder.split("/", 1)[1]


def read_table(problems):
    rows = []
    with open(TABLE, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            fields = line.split("#", 1)[0].split()
            if not fields:
                continue
            if len(fields) < 3 or fields[0] not in ("library", "program", "test"):
                problems.append(f"src/layers.txt:{number}: not a line of the table")
                continue
            rows.append(Row(fields[0], fields[1], fields[2], fields[3:], number))
    libraries = {row.name: row for row in rows if row.kind == "library"}
    seen = set()
    for row in rows:
        where = f"src/layers.txt:{row.line}"
        if (row.kind, row.name) in seen:
            problems.append(f"{where}: {row.name} is listed twice")
        seen.add((row.kind, row.name))
        if not os.path.exists(os.path.join(ROOT, row.folder)):
            problems.append(f"{where}: {row.folder} does not exist")
        for use in row.uses:
            if use not in libraries:
                problems.append(f"{where}: {row.name} uses {use}, which is no library of the table")
    return rows, libraries


def reach(libraries, uses, seen=None):
    """The libraries of uses and those they use, directly or through others."""
    seen = set() if seen is None else seen
    for use in uses:
        if use in libraries and use not in seen:
            seen.add(use)
            reach(libraries, libraries[use].uses, seen)
    return seen


def cycles(edges):
    """The strongly connected components of more than one node, and the nodes with an arrow to
    themselves."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for target in edges.get(node, ()):
            if target not in index:
                visit(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1 or node in edges.get(node, ()):
                found.append(sorted(component))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return found


def owner_of(rows, path):
    """The row a file belongs to: the program it is, else the row with the longest folder holding it."""
    best = None
    for row in rows:
        if row.kind == "program":
            if path == row.folder:
                return row
            continue
        if path.startswith(row.folder + "/") and (best is None or len(row.folder) > len(best.folder)):
            best = row
    return best


def library_named(libraries, include):
    """The library whose folder an include names ("net/Url.h": net), the longest match."""
    best = None
    for row in libraries.values():
        if include.startswith(row.include_name + "/"):
            if best is None or len(row.include_name) > len(best.include_name):
                best = row
    return best


def check_includes(rows, libraries, problems):
    allowed = {id(row): reach(libraries, row.uses) | ({row.name} if row.kind == "library" else set())
               for row in rows}
    for top in ("src", "tests"):
        for directory, _, files in os.walk(os.path.join(ROOT, top)):
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.relpath(os.path.join(directory, name), ROOT)
                row = owner_of(rows, path)
                if row is not None:
                    check_file(path, row, libraries, allowed[id(row)], rows, problems, set())


def check_file(path, row, libraries, allowed, rows, problems, visited):
    """Checks the includes of path for row; a file without a row of its own that path includes beside
    itself (a header shared by a subsystem's test programs) is checked for the same row."""
    if path in visited:
        return
    visited.add(path)
    directory = os.path.dirname(path)
    with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            include = match.group(1)
            beside = os.path.normpath(os.path.join(directory, include))
            if os.path.isfile(os.path.join(ROOT, beside)):
                other = owner_of(rows, beside)
                if other is None:
                    check_file(beside, row, libraries, allowed, rows, problems, visited)
                elif other is not row and other.folder != row.folder:
                    problems.append(f"{path}:{number}: \"{include}\" reaches into {other.folder} by a relative "
                                    f"path; include it by its library's name")
                continue
            if row.kind == "test" and os.path.isfile(os.path.join(ROOT, "tests", include)) and \
                    include.split("/")[0] == row.folder.split("/")[1]:
                continue  # a helper of the subsystem's tests, from the test program's top folder
            library = library_named(libraries, include)
            if library is None or library.name in allowed:
                continue
            problems.append(f"{path}:{number}: {row.name} includes \"{include}\" of {library.name}, which "
                            f"src/layers.txt does not let it use")


def print_table(rows, everything):
    for row in rows:
        if row.kind == "library" or everything:
            print(row.name, "->", " ".join(row.uses))


def print_dot(rows, everything):
    print("digraph layers {")
    print("  rankdir=BT;")
    for row in rows:
        if row.kind != "library" and not everything:
            continue
        shape = {"library": "box", "program": "ellipse", "test": "note"}[row.kind]
        print(f'  "{row.name}" [shape={shape}];')
        for use in row.uses:
            print(f'  "{row.name}" -> "{use}";')
    print("}")


# The engine's folders: none may include another that includes it back, and core includes no other.
ENGINE = os.path.join(ROOT, "src", "engine")
ENGINE_INCLUDE = re.compile(r'\s*#\s*include\s+"engine/([^"]+)"')


def engine_folder_of(path):
    folder = os.path.dirname(path)
    return folder if folder else "."


def engine_graph():
    edges = {}  # folder -> {folder: [file -> header]}
    for directory, _, files in os.walk(ENGINE):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(directory, name), ENGINE)
            source = engine_folder_of(path)
            edges.setdefault(source, {})
            with open(os.path.join(directory, name), encoding="utf-8") as text:
                for line in text:
                    match = ENGINE_INCLUDE.match(line)
                    if not match:
                        continue
                    target = engine_folder_of(match.group(1))
                    if target != source:
                        edges[source].setdefault(target, []).append(path + " -> " + match.group(1))
    return edges


def check_engine(edges, problems):
    for component in cycles(edges):
        problems.append("engine folders include each other in a circle: " + " ".join(component))
    if edges.get("core"):
        problems.append("the engine's core includes " + " ".join(sorted(edges["core"])))


def main(arguments):
    parser = Parser("scripts/layers.py", __doc__)
    parser.add_argument("--dot", action="store_true")
    parser.add_argument("--all", action="store_true")
    parser.add_argument("--engine", action="store_true")
    parser.add_argument("folder", nargs="?")
    options = parser.parse_args(arguments)
    problems = []
    if options.engine:
        if options.all:
            parser.error("--all goes with the libraries, not with --engine")
        edges = engine_graph()
        if options.folder is not None:
            if options.dot:
                parser.error("--dot draws every engine folder, not one")
            if options.folder not in edges:
                parser.error(f"no folder '{options.folder}' in src/engine ({' '.join(sorted(edges))})")
            for lines in edges[options.folder].values():
                for line in lines:
                    print(line)
        elif options.dot:
            print("digraph engine {")
            for source in sorted(edges):
                for target in sorted(edges[source]):
                    print(f'  "{source}" -> "{target}";')
            print("}")
        else:
            for source in sorted(edges):
                print(source, "->", " ".join(sorted(edges[source])))
        check_engine(edges, problems)
    else:
        if options.folder is not None:
            parser.error(f"unexpected argument '{options.folder}' (a folder goes with --engine)")
        rows, libraries = read_table(problems)
        (print_dot if options.dot else print_table)(rows, options.all)
        for component in cycles({name: row.uses for name, row in libraries.items()}):
            problems.append("these libraries use each other in a circle: " + " ".join(component))
        check_includes(rows, libraries, problems)
        check_engine(engine_graph(), problems)
    for problem in problems:
        print("layers:", problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
