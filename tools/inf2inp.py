#!/usr/bin/env python3
"""Writes the packed ".inp" form of a compressed dictionary's .inf code table.

The .inp holds the same code lists as the text .inf, ready to use without parsing: a 32-byte
little-endian header ("INPF", byte-order mark 0x0169, 2 unused bytes, number of lines, number of
strings, version 2, offset of the end-of-line bitmap, offset of the string data, offset of its end),
the strings as NUL-terminated UTF-16 LE in line order, then one bit per string (least significant
first) set on the last string of each line. Within a line the codes are stored in the order the
text reader lists them, last code first.

Usage: inf2inp.py INPUT.inf OUTPUT.inp
"""
import struct
import sys


def read_inf(path):
    data = open(path, "rb").read()
    if data.startswith(b"\xff\xfe"):
        text = data[2:].decode("utf-16-le")
    elif data.startswith(b"\xfe\xff"):
        text = data[2:].decode("utf-16-be")
    elif data.startswith(b"\xef\xbb\xbf"):
        text = data[3:].decode("utf-8")
    else:
        raise SystemExit(f"{path}: not a .inf file with a byte-order mark")
    lines = text.replace("\r\n", "\n").replace("\r", "\n").split("\n")
    count = int(lines[0].strip() or "0")
    if count == 0 or len(lines) - 1 < count:
        raise SystemExit(f"{path}: the count line does not match the lines")
    return [line.split(",") for line in lines[1:1 + count]]


def write_inp(code_lines, path):
    strings = bytearray()
    bits = []
    for codes in code_lines:
        ordered = list(reversed(codes))
        for i, code in enumerate(ordered):
            strings += code.encode("utf-16-le") + b"\0\0"
            bits.append(i == len(ordered) - 1)
    bitmap = bytearray((len(bits) + 7) // 8)
    for i, last in enumerate(bits):
        if last:
            bitmap[i // 8] |= 1 << (i % 8)
    data_offset = 32
    end_offset = data_offset + len(strings)
    bitmap_offset = end_offset
    header = b"INPF" + struct.pack("<HHIIIIII", 0x0169, 0, len(code_lines), len(bits), 2,
                                   bitmap_offset, data_offset, end_offset)
    with open(path, "wb") as out:
        out.write(header + bytes(strings) + bytes(bitmap))


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    write_inp(read_inf(sys.argv[1]), sys.argv[2])


if __name__ == "__main__":
    main()
