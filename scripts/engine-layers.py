#!/usr/bin/env python3
"""Prints which folders of src/engine include which, from the #include lines, and fails when the
folders include each other in a circle or when the core includes anything else of the engine.

  scripts/engine-layers.py          the graph, one line per folder ("text -> core files")
  scripts/engine-layers.py --dot    the same for Graphviz
  scripts/engine-layers.py FOLDER   the includes behind each arrow leaving FOLDER
"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "engine")
INCLUDE = re.compile(r'\s*#\s*include\s+"engine/([^"]+)"')


def folder_of(path):
    folder = os.path.dirname(path)
    return folder if folder else "."


def read_graph():
    edges = {}  # folder -> {folder: [file -> header]}
    for directory, _, files in os.walk(ROOT):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(directory, name), ROOT)
            source = folder_of(path)
            edges.setdefault(source, {})
            with open(os.path.join(directory, name), encoding="utf-8") as text:
                for line in text:
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = folder_of(match.group(1))
                    if target != source:
                        edges[source].setdefault(target, []).append(path + " -> " + match.group(1))
    return edges


def cycles(edges):
    """The strongly connected components of more than one folder."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for target in edges.get(node, {}):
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
            if len(component) > 1:
                found.append(sorted(component))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return found


def main(arguments):
    edges = read_graph()
    if arguments and arguments[0] == "--dot":
        print("digraph engine {")
        for source in sorted(edges):
            for target in sorted(edges[source]):
                print(f'  "{source}" -> "{target}";')
        print("}")
    elif arguments:
        for target, lines in sorted(edges.get(arguments[0], {}).items()):
            for line in lines:
                print(line)
    else:
        for source in sorted(edges):
            print(source, "->", " ".join(sorted(edges[source])))
    failed = False
    for component in cycles(edges):
        print("engine-layers: these folders include each other in a circle:", " ".join(component),
              file=sys.stderr)
        failed = True
    if edges.get("core"):
        print("engine-layers: core includes", " ".join(sorted(edges["core"])), file=sys.stderr)
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
