"""The units of the conversion model, read from data/units.tsv (its columns are described at the top
of that file).  The one reader of the file: the vocabulary (tools/vocabulary.py) and the model's
generated tables (tools/gen_units.py) take their units from here.  Python 3 standard library only.
"""

import re

# Factor kinds: the model's name of each and how many constants it takes.
FACTOR_KINDS = {
    "reference": ("QVFactorReference", 0),             # the reference unit, or equal to it
    "multiply": ("QVFactorMultiply", 1),               # x * f1
    "divide": ("QVFactorDivide", 1),                   # x / f1
    "multiply-divide": ("QVFactorMultiplyDivide", 2),  # x * f1 / f2
    "reciprocal": ("QVFactorReciprocal", 1),           # f1 / x
    "inverse": ("QVFactorInverse", 0),                 # 1 / x
    "radian": ("QVFactorRadian", 0),                   # degrees of x radians
    "divided-radian": ("QVFactorDividedRadian", 1),    # degrees of x / f1 radians
    "offset": ("QVFactorOffset", 1),                   # x + f1
    "delisle": ("QVFactorDelisle", 2),                 # f1 - x / f2
    "fahrenheit": ("QVFactorFahrenheit", 2),           # (x + f1) / f2
    "newton": ("QVFactorNewton", 2),                   # x / f1 + f2
    "reaumur": ("QVFactorReaumur", 0),                 # x * 1.25 + 273.15
    "romer": ("QVFactorRomer", 0),                     # (x - 7.5) / 0.525 + 273.15
}
FLAGS = ("newstandard",)
CURRENCY = 3
COLUMNS = 10
NONE = "-"

_IDENTIFIER = re.compile(r"^[A-Z][A-Z0-9_]*$")
_CATEGORY_NAME = re.compile(r"^[a-z]+$")
_DECIMAL = re.compile(r"^-?[0-9]+(\.[0-9]+)?(E-?[0-9]+)?$")


class UnitsError(Exception):
    pass


class UnitRow:
    """One row of units.tsv.  Unit references are identifiers; None where the row says none."""

    __slots__ = ("id", "identifier", "category", "category_name", "factor_kind", "factors", "order",
                 "default_metric", "default_other", "implied", "british", "other", "flags", "line")

    @property
    def generic(self):
        return self.british is not None


def _pair(text):
    """IDENT or A/B as (A, B); (None, None) for none."""
    if text == NONE:
        return None, None
    first, slash, second = text.partition("/")
    return first, second if slash else first


def _parse(fields, where):
    row = UnitRow()
    row.line = where
    try:
        row.id, row.category, row.order = int(fields[0]), int(fields[2]), int(fields[5])
    except ValueError:
        raise UnitsError("%s: id, category and order are whole numbers" % where)
    row.identifier, row.category_name = fields[1], fields[3]
    if not _IDENTIFIER.match(row.identifier):
        raise UnitsError("%s: identifier %r is not upper-case letters and digits" % (where, row.identifier))
    if not _CATEGORY_NAME.match(row.category_name):
        raise UnitsError("%s: category name %r is not lower-case letters" % (where, row.category_name))
    if fields[4] == NONE:
        row.factor_kind, row.factors = None, ()
    else:
        kind, *constants = fields[4].split(" ")
        if kind not in FACTOR_KINDS:
            raise UnitsError("%s: unknown factor kind %r" % (where, kind))
        if len(constants) != FACTOR_KINDS[kind][1] or not all(_DECIMAL.match(c) for c in constants):
            raise UnitsError("%s: %s takes %d decimal constant(s)" % (where, kind, FACTOR_KINDS[kind][1]))
        row.factor_kind, row.factors = kind, tuple(constants)
    row.default_metric, row.default_other = _pair(fields[6])
    row.implied = None if fields[7] == NONE else fields[7]
    row.british, row.other = _pair(fields[8])
    row.flags = set() if fields[9] == NONE else set(fields[9].split(","))
    if not row.flags <= set(FLAGS):
        raise UnitsError("%s: unknown flag in %r" % (where, fields[9]))
    return row


def _check(rows, path):
    by_identifier = {}
    for prev, row in zip([None] + rows, rows):
        if prev is not None and row.id <= prev.id:
            raise UnitsError("%s: ids must ascend (%d after %d)" % (row.line, row.id, prev.id))
        if row.identifier in by_identifier:
            raise UnitsError("%s: %s is named twice" % (row.line, row.identifier))
        by_identifier[row.identifier] = row
    names, orders = {}, {}
    for row in rows:
        if names.setdefault(row.category, row.category_name) != row.category_name:
            raise UnitsError("%s: category %d is named %s elsewhere" % (row.line, row.category, names[row.category]))
        orders.setdefault(row.category, []).append(row.order)
        for target in (row.default_metric, row.default_other, row.implied, row.british, row.other):
            if target is None:
                continue
            if target not in by_identifier:
                raise UnitsError("%s: %s is not a unit" % (row.line, target))
            if by_identifier[target].category != row.category:
                raise UnitsError("%s: %s is not a unit of %s" % (row.line, target, row.category_name))
    if len(set(names.values())) != len(names):
        raise UnitsError("%s: two categories share a name" % path)
    for category, numbers in orders.items():
        if sorted(numbers) != list(range(1, len(numbers) + 1)):
            raise UnitsError("%s: the orders of %s are not 1 to %d" % (path, names[category], len(numbers)))


def read_units(path):
    """Every row of units.tsv, in file (ascending id) order; UnitsError for a malformed file."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            where = "%s:%d" % (path, n)
            fields = line.split("\t")
            if len(fields) != COLUMNS:
                raise UnitsError("%s: expected %d tab-separated fields, found %d" % (where, COLUMNS, len(fields)))
            rows.append(_parse(fields, where))
    _check(rows, path)
    return rows
