#!/usr/bin/env python3
"""Checks the unit table and the generator of the model's unit tables.

usage: check_units.py DATA_DIR GENERATED_DIR

The generated tables of the build (GENERATED_DIR) are what tools/gen_units.py makes of
data/units.tsv; a table with one more unit (a row of data/units.tsv and nothing else) gives that
unit everywhere the model looks: its identifier, factor, place in its category's list, proposed
target and implied unit; and malformed rows are refused with the line they stand on.
"""

import os
import subprocess
import sys
import tempfile

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
GENERATOR = os.path.join(TOOLS, "gen_units.py")
OUTPUTS = ("QVConversionUnits.def", "QVConversionUnitRows.inc", "QVConversionFactorRows.inc",
           "QVConversionCategories.inc")


def extra_length(source):
    """A length unit the model lacks, as the table stands: the verst (1,066.8 m, in millimetres) with
    the next free id of the lengths' block, listed last, proposing km or miles, with metres after a
    bare number. Its row, id, identifier, the row it follows and the identifier listed last before it."""
    rows = [line.split("\t") for line in source.split("\n") if line and not line.startswith("#")]
    lengths = [r for r in rows if r[2] == "11"]
    taken = {r[1] for r in rows}
    identifier = next(n for n in ("VERST%s" % (i or "") for i in range(len(rows) + 1)) if n not in taken)
    uid = max(int(r[0]) for r in lengths) + 1
    last = max(lengths, key=lambda r: int(r[5]))
    row = "%d\t%s\t11\tlength\tmultiply 1066800.0\t%d\tKILOMETER/MILE\tMETER\t-\t-" % (
        uid, identifier, int(last[5]) + 1)
    after = "\t".join(max(lengths, key=lambda r: int(r[0])))
    return row, uid, identifier, after, last[1]


def generate(tsv, out):
    return subprocess.run([sys.executable, GENERATOR, tsv, out], capture_output=True, text=True)


def read(folder, name):
    with open(os.path.join(folder, name), encoding="utf-8") as f:
        return f.read()


def check(condition, text, errors):
    if not condition:
        errors.append(text)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    data_dir, built = argv
    errors = []
    source = read(data_dir, "units.tsv")
    with tempfile.TemporaryDirectory() as tmp:
        # The build's tables are the generator's output for the table as it stands.
        plain = os.path.join(tmp, "plain")
        result = generate(os.path.join(data_dir, "units.tsv"), plain)
        check(result.returncode == 0, "gen_units.py fails on data/units.tsv: " + result.stderr, errors)
        for name in OUTPUTS if result.returncode == 0 else ():
            check(read(plain, name) == read(built, name), "%s of the build is stale" % name, errors)

        # One more unit: one row, and every table has it.
        extra, uid, verst, after, last = extra_length(source)
        extended = os.path.join(tmp, "units.tsv")
        with open(extended, "w", encoding="utf-8") as f:
            f.write(source.replace("\n" + after + "\n", "\n" + after + "\n" + extra + "\n", 1))
        out = os.path.join(tmp, "extended")
        result = generate(extended, out)
        check(result.returncode == 0, "a table with an extra unit is refused: " + result.stderr, errors)
        if result.returncode == 0:
            check("QV_UNIT(%s, %d)" % (verst, uid) in read(out, "QVConversionUnits.def"), "no VERST id", errors)
            check('{%s, 11, KILOMETER, MILE, METER, 0, 0, false, "%s"},' % (verst, verst) in
                  read(out, "QVConversionUnitRows.inc"), "no VERST row", errors)
            check('{%s, QVFactorMultiply, "1066800.0", nullptr},' % verst in
                  read(out, "QVConversionFactorRows.inc"), "no VERST factor", errors)
            order = read(out, "QVConversionCategories.inc").split("kDisplayOrder11[] = {")[1].split("}")[0]
            check(order.endswith(", %s, %s" % (last, verst)), "VERST is not listed last of the lengths: " + order,
                  errors)

        # Malformed rows: refused, naming the line.
        yard = next(l for l in source.split("\n") if l.startswith("1237\t"))
        cases = {
            "a missing column": yard.rsplit("\t", 1)[0],
            "an unknown factor kind": yard.replace("multiply 914.4", "times 914.4"),
            "a factor without its constant": yard.replace("multiply 914.4", "multiply"),
            "a constant that is no decimal": yard.replace("914.4", "9,144"),
            "a target that is no unit": yard.replace("METER\tFOOT", "METRE\tFOOT"),
            "a target of another category": yard.replace("METER\tFOOT", "KILOGRAM\tFOOT"),
            "an order taken twice": yard.replace("\t38\t", "\t1\t"),
            "an identifier taken twice": yard.replace("YARD", "FOOT"),
            "an unknown flag": yard[: yard.rindex("\t")] + "\tmetric",
        }
        for name, row in cases.items():
            bad = os.path.join(tmp, "bad.tsv")
            with open(bad, "w", encoding="utf-8") as f:
                f.write(source.replace(yard, row))
            result = generate(bad, os.path.join(tmp, "bad"))
            line = source.split("\n").index(yard) + 1
            check(result.returncode == 1 and ("units.tsv" in result.stderr or "bad.tsv" in result.stderr),
                  "%s is not refused: %s" % (name, result.stderr.strip()), errors)
            # A category's orders are checked together, so that message names the file alone.
            if name != "an order taken twice":
                check(":%d:" % line in result.stderr, "%s: the message does not name line %d: %s"
                      % (name, line, result.stderr.strip()), errors)
    for e in errors:
        print(e)
    print("%d problem(s)" % len(errors))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
