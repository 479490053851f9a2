#!/usr/bin/env python3
"""Checks the vocabulary sources and what the build generated from them.

usage: check_vocabulary.py DATA_DIR [TSV_DIR BUNDLE_DIR]

Sources: every unit of data/units.tsv has a label and a symbol in every language;
every word names a unit of the category it is filed under; no key names two
units of one category unless the vocabulary allows it; every currency's ISO code
is a currency key, and every currency key has exactly one row.
Generated files (when their folders are given): the TSV tables hold the same rows,
the string tables hold every key the model looks up, and the words misspellings are
read against name units only where they are long names.
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import vocabulary  # noqa: E402

LANGUAGES = ("en", "fr")

# Keys the conversion model looks up besides the unit labels and symbols.
CATEGORY_KEYS = ["CONVERSION_UNIT_TYPE_" + n for n in (
    "UNKNOWN", "ANGLE", "AREA", "CURRENCY", "DATARATE", "DATASIZE", "DENSITY", "ENERGY", "FORCE", "FUEL",
    "ILLUMINATION", "LENGTH", "MASS", "POWER", "PRESSURE", "RADIOACTIVITY", "SPEED", "TEMPERATURE", "TIME",
    "VOLUME", "VOLUMETRICFLOW")]
ERROR_KEYS = ["ERROR_CONVERSION_" + n for n in (
    "CURRENCY_SERVICE_UNAVAILABLE", "ERROR_UNIT_TYPE_MISMATCH", "FROM_DIFFERENT_TYPES", "FROM_DUPLICATE_UNIT",
    "FROM_MISSING_UNIT", "FROM_UNKNOWN_CURRENCY", "TO_MISSING_UNIT", "TO_UNKNOWN_CURRENCY", "TO_UNKNOWN_UNIT",
    "OUT_OF_BOUNDS", "INVALID_BOUNDS", "INVALID_VALUE", "NUMBER_TOO_LARGE", "NUMBER_TOO_SMALL")]
# Count formats take one integer (%d); the day formats one time text (%@).
SMARTFORMAT_KEYS = {
    "SMARTFORMAT_SECOND": "", "SMARTFORMAT_SECONDS": "%d", "SMARTFORMAT_MINUTE": "", "SMARTFORMAT_MINUTES": "%d",
    "SMARTFORMAT_HOUR": "", "SMARTFORMAT_HOURS": "%d", "SMARTFORMAT_TODAY": "%@", "SMARTFORMAT_TOMORROW": "%@",
}
UNKNOWN_KEYS = ["CONVERSION_UNIT_LABEL_UNKNOWN", "CONVERSION_UNIT_SYMBOL_UNKNOWN"]

_STRINGS_LINE = re.compile(r'^"((?:[^"\\]|\\.)*)"\s*=\s*"((?:[^"\\]|\\.)*)";\s*$')


class Report:
    def __init__(self):
        self.errors = []

    def error(self, text):
        self.errors.append(text)


def check_sources(voc, report):
    lang = voc.lang
    for unit in voc.units:
        if not unit.label:
            report.error("%s: %s has no label" % (lang, unit.identifier))
        if not unit.label_one:
            report.error("%s: %s has no label for the number 1" % (lang, unit.identifier))
        if not unit.symbol:
            report.error("%s: %s has no symbol" % (lang, unit.identifier))
        if not unit.words:
            report.error("%s: %s has no word" % (lang, unit.identifier))
    by_id = {u.id: u for u in voc.units}
    filed = {}
    for key, category, uid in vocabulary.conversion_rows(voc):
        unit = by_id.get(uid)
        if unit is None or unit.category != category:
            report.error("%s: word %r is filed under category %d with unit %d" % (lang, key, category, uid))
            continue
        if category == vocabulary.CURRENCY:
            report.error("%s: currency word %r in the unit table" % (lang, key))
        if not key or key != key.strip() or "\t" in key or "  " in key:
            report.error("%s: malformed key %r" % (lang, key))
        filed.setdefault((key, category), []).append(unit.identifier)
    for (key, category), idents in sorted(filed.items()):
        if len(idents) > 1 and key not in voc.allowed:
            report.error("%s: %r names %s in one category" % (lang, key, ", ".join(idents)))
    currency_keys = {}
    for row in vocabulary.currency_rows(voc):
        key, code, fallback = row[0], row[3], row[4]
        currency_keys.setdefault(key, []).append(row)
        for uid in (code, fallback):
            if uid and (uid not in by_id or by_id[uid].category != vocabulary.CURRENCY):
                report.error("%s: currency word %r names unit %d" % (lang, key, uid))
        if code == 0 and fallback == 0:
            report.error("%s: currency word %r has neither a code nor a fallback" % (lang, key))
    for key, rows in sorted(currency_keys.items()):
        if len(rows) > 1:
            names = ", ".join(str(r[3] or "fallback %d" % r[4]) for r in rows)
            report.error("%s: currency word %r has %d rows (%s): a word with several rows is not found"
                         % (lang, key, len(rows), names))
    for unit in voc.units:
        if unit.category == vocabulary.CURRENCY:
            code = unit.identifier[len("CURRENCY_"):].lower()
            rows = currency_keys.get(code, [])
            if len(rows) != 1 or rows[0][3] != unit.id:
                report.error("%s: ISO code %r is not a key of %s" % (lang, code, unit.identifier))
    return currency_keys


def read_tsv(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                rows.append(tuple(line.split("\t")))
    return rows


def read_strings(path, report):
    table = {}
    with open(path, encoding="utf-8") as f:
        in_comment = False
        for n, line in enumerate(f, 1):
            text = line.strip()
            if in_comment:
                in_comment = "*/" not in text
                continue
            if not text or text.startswith("//"):
                continue
            if text.startswith("/*"):
                in_comment = "*/" not in text
                continue
            m = _STRINGS_LINE.match(text)
            if not m:
                report.error("%s:%d: not a string-table line" % (path, n))
                continue
            if m.group(1) in table:
                report.error("%s:%d: key %s given twice" % (path, n, m.group(1)))
            table[m.group(1)] = m.group(2)
    return table


def check_generated(voc, tsv_dir, bundle_dir, report):
    lang = voc.lang
    expected = [(k, str(c), str(u)) for (k, c, u) in vocabulary.conversion_rows(voc)]
    if read_tsv(os.path.join(tsv_dir, lang + "_conversions.tsv")) != expected:
        report.error("%s: the generated unit table is not the vocabulary's (stale build?)" % lang)
    expected = [tuple(str(v) for v in r) for r in vocabulary.currency_rows(voc)]
    if read_tsv(os.path.join(tsv_dir, lang + "_currencies.tsv")) != expected:
        report.error("%s: the generated currency table is not the vocabulary's (stale build?)" % lang)
    path = os.path.join(bundle_dir, lang + ".lproj", "Localizable.strings")
    table = read_strings(path, report)
    required = CATEGORY_KEYS + ERROR_KEYS + list(SMARTFORMAT_KEYS) + UNKNOWN_KEYS
    for unit in voc.units:
        required.append("CONVERSION_UNIT_LABEL_" + unit.identifier)
        required.append("CONVERSION_UNIT_LABEL_ONE_" + unit.identifier)
        required.append("CONVERSION_UNIT_SYMBOL_" + unit.identifier)
        if unit.category == vocabulary.CURRENCY:
            required.append("CONVERSION_UNIT_ALT_SYMBOL_" + unit.identifier)
    for key in required:
        if not table.get(key):
            report.error("%s: string table lacks %s" % (lang, key))
    for key, placeholder in SMARTFORMAT_KEYS.items():
        text = table.get(key, "")
        found = re.findall(r"%[@dD]", text)
        if found != ([placeholder] if placeholder else []):
            report.error("%s: %s must hold %s" % (lang, key, placeholder or "no placeholder"))
    check_spelling(voc, bundle_dir, report)


# What each of these words is in the spelling table: the units a long name names; "-" a word that stands
# for nothing (symbols, currency words, the words the grammar reads but not its rules' names, words of the
# word lists that are a prefix and a base); "=" a common word of either language's word lists within two
# letters of a name, "." a rare one; "~units" a word of the language inflecting a name, read as it;
# "?units" a form of the units no guess is measured against (a misspelling the vocabulary reads, a name of
# the other language); None a word the table does not hold.
SPELLING = {
    "en": {"kilometers": "KILOMETER", "kilometres": "KILOMETER", "fahrenheit": "FAHRENHEIT",
           "celsius": "CELSIUS", "mbitps": "-", "dollars": "-", "shekels": "-", "thousand": "-",
           "meters": "METER", "decades": "=", "resolution": "=", "pitches": "=", "ranking": "=",
           "exhibits": "=", "gallois": "=", "barters": "=", "galleons": "=", "cesious": ".", "milometers": ".",
           "decameters": "-", "horsepowers": "~HORSEPOWER", "fahrenheits": "~FAHRENHEIT",
           "tablespoonsful": "~TABLESPOON", "kilgrams": "?KILOGRAM", "fahrenheight": "?FAHRENHEIT",
           "kilometress": None, "rankines": None, "milgrams": None, "implied": None, "leadcomma": None},
    "fr": {"kilomètres": "KILOMETER", "kilometres": "KILOMETER", "millimètre": "MILLIMETER", "mbitps": "-",
           "dollars": "-", "combien": "-", "livres": "-", "décades": "=", "decades": "=", "évolution": None,
           "gallois": "=", "ranking": "=", "kilometers": "?KILOMETER", "kilométrés": "=",
           "kilomètress": None, "figures": None, "vulgar": None},
}
# Prefixes' spellings and bases the tables must hold: (line kind, word, meaning).
SPELLING_PARTS = {
    "en": [("prefix", "kilo", "kilo"), ("prefix", "deka", "deca"), ("prefix", "killo", "kilo (misspelt)"),
           ("prefix", "dec", "deca (elided)"), ("prefix", "hect", "hecto (misspelt, elided)"),
           ("base", "grams", "GRAM"), ("base", "grays", "~gray"), ("base", "ares", "ARE"),
           ("base", "gradians", "GRAD"), ("base", "livres", "POUND"), ("base", "ins", "INCH (abbreviation)")],
    "fr": [("prefix", "méga", "méga"), ("prefix", "mega", "méga"), ("base", "grammes", "GRAM"),
           ("base", "grays", "~gray")],
}


def check_spelling(voc, bundle_dir, report):
    path = os.path.join(bundle_dir, voc.lang + "_spelling.txt")
    with open(path, encoding="utf-8") as f:
        lines = [l.rstrip("\n").split("\t") for l in f if not l.startswith("#")]
    words = [l for l in lines if len(l) == 2]
    parts = [tuple(l) for l in lines if len(l) == 3 and l[0] in ("prefix", "base")]
    if len(words) + len(parts) != len(lines):
        report.error("%s: a line is not word<TAB>meaning nor prefix|base<TAB>word<TAB>meaning" % path)
        return
    words = dict(words)
    for word, meaning in words.items():
        if word != word.lower() or len(word) < 6:
            report.error("%s: %r is not a long word in lower case" % (path, word))
        units = meaning.lstrip("~?")
        if meaning not in ("-", "=", ".") and any(u not in voc.by_identifier for u in units.split("+")):
            report.error("%s: %r stands for %s, no unit" % (path, word, meaning))
    for word, meaning in SPELLING[voc.lang].items():
        if words.get(word) != meaning:
            report.error("%s: %r stands for %s, not %s" % (path, word, words.get(word), meaning))
    for part in SPELLING_PARTS[voc.lang]:
        if part not in parts:
            report.error("%s: no line %s" % (path, "\t".join(part)))


def main(argv):
    if len(argv) not in (2, 4):
        sys.stderr.write(__doc__)
        return 2
    report = Report()
    for lang in LANGUAGES:
        try:
            voc = vocabulary.load(argv[1], lang)
        except (vocabulary.VocabularyError, OSError) as e:
            report.error(str(e))
            continue
        check_sources(voc, report)
        if len(argv) == 4:
            try:
                check_generated(voc, argv[2], argv[3], report)
            except OSError as e:
                report.error("%s: %s" % (lang, e))
    for e in report.errors:
        print(e)
    print("%d problem(s)" % len(report.errors))
    return 1 if report.errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
