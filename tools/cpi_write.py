#!/usr/bin/env python3
"""Writes a currency collection file ("cpi") from a rates table and a derived-currency table.

usage: cpi_write.py RATES.tsv OUTPUT.cpi --date YYYY-MM-DDTHH:MM:SSZ
           [--derived DERIVED.tsv] [--quotes QUOTES.tsv] [--format 1|2|3]
           [--revision N] [--code-offset N] [--flags N]

Tables are UTF-8, tab-separated, one entry a line; "#" starts a comment line.
  rates    CODE  RATE  NOTE        RATE is units of CODE per one unit of the common base
                                   (the US dollar here): a decimal ("0.8292"), a quotient of
                                   decimals ("1/1.2"), either followed by another code of the
                                   table to mean "units per one of that currency" ("0.8292 EUR").
  derived  CODE  BASE  OPERAND  FACTOR  NOTE
                                   OPERAND 0: one BASE is FACTOR units of CODE;
                                   OPERAND 1: one CODE is FACTOR units of BASE.
  quotes   SOURCE  TARGET  FACTOR  a direct quote of one pair, stored in the file as the pair's
                                   correction (formats 2 and 3) or its matrix entry (format 1).

The code table starts at --code-offset (148, after the extended header, by default; 128 leaves the
extended header out, so the file has no derived currencies and no flags). The rate date is written
both as text and as the 100-ns time stamp. Malformed codes, rates that are not positive finite
numbers (also once made single-precision) and duplicates are refused.
"""

import argparse
import datetime
import math
import re
import struct
import sys
from fractions import Fraction

HEADER_LENGTH = 128
EXTENDED_HEADER_LENGTH = 148
TIMESTAMP_EPOCH = datetime.datetime(1601, 1, 1, tzinfo=datetime.timezone.utc)
_CODE = re.compile(r"^[A-Z]{3}$")
_DECIMAL = re.compile(r"^[0-9]+(\.[0-9]+)?$")


class TableError(Exception):
    pass


def rows(path, minimum, expected):
    """("path:line", fields) of each entry of a table; fewer than minimum fields is an error."""
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            where = "%s:%d" % (path, number)
            fields = line.split("\t")
            if len(fields) < minimum:
                raise TableError("%s: expected %s" % (where, expected))
            yield where, fields


def check_code(code, where):
    if not _CODE.match(code):
        raise TableError("%s: malformed currency code %r" % (where, code))
    return code


def packed(code):
    return ((ord(code[0]) - 64) << 10) | ((ord(code[1]) - 64) << 5) | (ord(code[2]) - 64)


def single(value, where):
    """value as the single-precision float the file stores; refuses what is not positive and finite."""
    try:
        f = struct.unpack("<f", struct.pack("<f", float(value)))[0]
    except OverflowError:
        f = math.inf
    if not (math.isfinite(f) and f > 0):
        raise TableError("%s: %s is not a positive finite rate" % (where, value))
    return f


def number(text, where):
    """A decimal, or a quotient of two, as an exact fraction."""
    parts = text.split("/")
    if len(parts) > 2 or not all(_DECIMAL.match(p) for p in parts):
        raise TableError("%s: %r is not a number" % (where, text))
    value = Fraction(parts[0])
    if len(parts) == 2:
        if Fraction(parts[1]) == 0:
            raise TableError("%s: %r divides by zero" % (where, text))
        value /= Fraction(parts[1])
    if value <= 0:
        raise TableError("%s: %s is not a positive rate" % (where, text))
    return value


def read_rates(path):
    """{code: (exact rate per base unit, note)}, references resolved."""
    raw = {}
    for where, fields in rows(path, 2, "CODE, RATE and a note"):
        code = check_code(fields[0], where)
        if code in raw:
            raise TableError("%s: %s is listed twice" % (where, code))
        words = fields[1].split()
        if len(words) not in (1, 2):
            raise TableError("%s: %r is not a rate" % (where, fields[1]))
        reference = check_code(words[1], where) if len(words) == 2 else None
        raw[code] = (number(words[0], where), reference, fields[2] if len(fields) > 2 else "", where)

    resolved = {}

    def resolve(code, seen):
        if code in resolved:
            return resolved[code][0]
        value, reference, note, where = raw[code]
        if reference is not None:
            if reference not in raw:
                raise TableError("%s: %s is not in the table" % (where, reference))
            if reference in seen:
                raise TableError("%s: %s is defined through itself" % (where, code))
            value *= resolve(reference, seen | {code})
        resolved[code] = (value, note)
        return value

    for code in raw:
        resolve(code, {code})
    return resolved


def read_derived(path, rates):
    """[(code, base, operand, exact factor, note)] sorted by code."""
    entries = {}
    for where, fields in rows(path, 4, "CODE, BASE, OPERAND, FACTOR and a note"):
        code, base = check_code(fields[0], where), check_code(fields[1], where)
        if code in entries or code in rates:
            raise TableError("%s: %s is listed twice" % (where, code))
        if fields[2] not in ("0", "1"):
            raise TableError("%s: the operand is 0 or 1, not %r" % (where, fields[2]))
        entries[code] = (code, base, int(fields[2]), number(fields[3], where), fields[4] if len(fields) > 4 else "")
    return [entries[c] for c in sorted(entries, key=packed)]


def read_quotes(path, rates):
    """{(source, target): exact factor}."""
    quotes = {}
    for where, fields in rows(path, 3, "SOURCE, TARGET and FACTOR"):
        source, target = check_code(fields[0], where), check_code(fields[1], where)
        for code in (source, target):
            if code not in rates:
                raise TableError("%s: %s is not in the rates table" % (where, code))
        if source == target or (source, target) in quotes:
            raise TableError("%s: the pair %s %s is listed twice or is not a pair" % (where, source, target))
        quotes[(source, target)] = number(fields[2], where)
    return quotes


def correction_bytes(x):
    """(E, M) of a correction: the float's exponent, and its sign over the top 15 fraction bits."""
    bits = struct.unpack("<I", struct.pack("<f", x))[0]
    magnitude = ((bits & 0x7FFFFFFF) + 0x80) & 0x7FFFFF00  # to nearest; a carry moves into the exponent
    e = magnitude >> 23
    if e == 0xFF:
        raise TableError("correction %r is out of range" % x)
    return e, ((bits >> 31) << 15) | ((magnitude >> 8) & 0x7FFF)


def timestamp_of(date_text):
    try:
        date = datetime.datetime.strptime(date_text, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)
    except ValueError:
        raise TableError("%r is not a date of the form 2024-12-31T00:00:00Z" % date_text)
    delta = date - TIMESTAMP_EPOCH
    return (delta.days * 86400 + delta.seconds) * 10000000


def collection(rates, derived=(), quotes=None, fmt=3, revision=3, code_offset=EXTENDED_HEADER_LENGTH,
               flags=0, date="2024-12-31T00:00:00Z"):
    """The bytes of a collection file."""
    quotes = quotes or {}
    if fmt not in (1, 2, 3):
        raise TableError("format %r is not 1, 2 or 3" % fmt)
    if code_offset != HEADER_LENGTH and code_offset < 144:
        raise TableError("the code table starts at 128, or at 144 or later")
    if code_offset == HEADER_LENGTH and (derived or flags):
        raise TableError("derived currencies and flags need the extended header (a code offset above 128)")
    if flags and code_offset < 145:
        raise TableError("flags need the code table at 145 or later")

    codes = sorted(rates, key=packed)
    n = len(codes)
    base = [single(rates[c][0], c) for c in codes]

    def ratio(s, t):
        return struct.unpack("<f", struct.pack("<f", base[t] / base[s]))[0]

    pairs = [(s, t) for s in range(n) for t in range(n) if s != t]
    if fmt == 1:
        data = b"".join(struct.pack("<f", single(quotes.get((codes[s], codes[t]), ratio(s, t)),
                                                 "%s %s" % (codes[s], codes[t]))) for s, t in pairs)
    else:
        e_plane, m_words = bytearray(), []
        for s, t in pairs:
            quote = quotes.get((codes[s], codes[t]))
            e, m = (0, 0) if quote is None else correction_bytes(float(quote) / ratio(s, t) - 1.0)
            e_plane.append(e)
            m_words.append(m)
        if fmt == 2:
            planes = bytes(e_plane) + b"".join(struct.pack("<H", m) for m in m_words)
        else:
            planes = bytes(e_plane) + bytes(m >> 8 for m in m_words) + bytes(m & 0xFF for m in m_words)
        data = b"".join(struct.pack("<f", b) for b in base) + planes

    table = b"".join(struct.pack("<HHf", packed(code), packed(base_code) | (operand << 15), single(factor, code))
                     for code, base_code, operand, factor, _ in derived)
    rate_offset = code_offset + 2 * n
    derived_offset = rate_offset + len(data)
    length = derived_offset + len(table)

    stamp = timestamp_of(date)
    header = bytearray(max(code_offset, HEADER_LENGTH))
    header[0:4] = b"QbZK"
    header[7] = ord(str(fmt))
    struct.pack_into("<II", header, 72, stamp & 0xFFFFFFFF, stamp >> 32)
    header[80:80 + len(date)] = date.encode("ascii")
    struct.pack_into("<IIII", header, 112, n, code_offset, rate_offset, length)
    if code_offset > HEADER_LENGTH:
        struct.pack_into("<I", header, 128, revision)
        struct.pack_into("<II", header, 136, len(derived), derived_offset)
    if code_offset >= EXTENDED_HEADER_LENGTH:
        struct.pack_into("<I", header, 144, flags)
    code_table = b"".join(struct.pack("<H", packed(c)) for c in codes)
    return bytes(header) + code_table + data + table


def main(argv):
    parser = argparse.ArgumentParser(description="Writes a currency collection file.")
    parser.add_argument("rates")
    parser.add_argument("output")
    parser.add_argument("--derived")
    parser.add_argument("--quotes")
    parser.add_argument("--format", type=int, default=3)
    parser.add_argument("--revision", type=int, default=3)
    parser.add_argument("--code-offset", type=int, default=EXTENDED_HEADER_LENGTH)
    parser.add_argument("--flags", type=int, default=0)
    parser.add_argument("--date", required=True)
    args = parser.parse_args(argv)
    try:
        rates = read_rates(args.rates)
        derived = read_derived(args.derived, rates) if args.derived else []
        quotes = read_quotes(args.quotes, rates) if args.quotes else {}
        data = collection(rates, derived, quotes, args.format, args.revision, args.code_offset, args.flags,
                          args.date)
    except (TableError, OSError) as error:
        print("cpi_write: %s" % error, file=sys.stderr)
        return 1
    with open(args.output, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
