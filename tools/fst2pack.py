#!/usr/bin/env python3
"""Writes the packed form ("FST2pk") of a grammar given in the .fst2 text form, for tests.

It handles what grammars of plain tags use: states with their final mark, transitions (kept in the
order the text loader keeps them: last written first), tags with an input, an optional output after
an unprotected "/", and the case-respecting mark "@"; graph names; no variables.

Usage: fst2pack.py INPUT.fst2 OUTPUT.fst2pk
"""
import struct
import sys


def packed_int(value):
    negative = value < 0
    v = -value if negative else value
    rest = v >> 4
    extra = bytearray()
    while rest:
        extra.append(rest & 0xFF)
        rest >>= 8
    first = ((v & 0x0F) << 4) | (0x08 if negative else 0) | len(extra)
    return bytes([first]) + bytes(extra)


def split_tag(text):
    """Input and output of a tag line's text: the first slash not protected by a backslash."""
    i = 0
    while i < len(text):
        if text[i] == "\\":
            i += 2
            continue
        if text[i] == "/":
            return text[:i], text[i + 1:]
        i += 1
    return text, None


def read_fst2(path):
    data = open(path, "rb").read()
    if data.startswith(b"\xff\xfe"):
        text = data[2:].decode("utf-16-le")
    elif data.startswith(b"\xef\xbb\xbf"):
        text = data[3:].decode("utf-8")
    else:
        text = data.decode("utf-8")
    lines = text.replace("\r\n", "\n").split("\n")
    graphs = int(lines[0])
    pos = 1
    states, initial, counts, names = [], [0], [0], []
    for _ in range(graphs):
        header = lines[pos]
        pos += 1
        number, _, name = header[1:].partition(" ")
        names.append(name)
        base = len(states)
        initial.append(base)
        while not lines[pos].startswith("f"):
            fields = lines[pos].split()
            pos += 1
            control = (1 if fields[0] == "t" else 0) | (2 if len(states) == base else 0)
            pairs = [(int(fields[i]), base + int(fields[i + 1])) for i in range(1, len(fields) - 1, 2)]
            states.append((control, list(reversed(pairs))))
        pos += 1
        counts.append(len(states) - base)
    tags = []
    while pos < len(lines) and lines[pos] and lines[pos][0] in "%@":
        line = lines[pos]
        pos += 1
        tag_input, tag_output = split_tag(line[1:])
        tags.append((4 if line[0] == "@" else 0, tag_input, tag_output))
    return graphs, states, tags, initial, counts, names


def pack(grammar):
    graphs, states, tags, initial, counts, names = grammar
    ints, strs = bytearray(), []
    values = [graphs, len(states), len(tags)]
    for control, pairs in states:
        values += [control, len(pairs)]
        for tag, target in pairs:
            values += [tag, target]
    for control, tag_input, tag_output in tags:
        flags = (0x002 if control else 0) | (0x001 if tag_output is not None else 0)
        values.append(flags)
        if control:
            values.append(control)
        strs.append(tag_input)
        if tag_output is not None:
            strs.append(tag_output)
    values += initial + counts
    strs += names
    values += [0, 0, 0]  # no input or output variables; an empty trailer
    for v in [len(values)] + values:
        ints += packed_int(v)
    stream = bytearray(struct.pack("<II", len(strs), sum(len(s) for s in strs)))
    for s in strs:
        stream += s.encode("utf-8") + b"\0"
    header = b"FST2pk\0\0" + struct.pack("<II", len(ints), len(stream)) + bytes(16)
    return header + bytes(ints) + bytes(stream)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    with open(sys.argv[2], "wb") as out:
        out.write(pack(read_fst2(sys.argv[1])))


if __name__ == "__main__":
    main()
