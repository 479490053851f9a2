#!/usr/bin/env python3
"""Generates, for each language, the unit and currency tables (as TSV for pafbuild)
and the string table of the bundle from data/units.tsv, data/vocabulary/<lang>.txt
and data/strings/<lang>.strings.

usage: gen_vocabulary.py DATA_DIR TSV_DIR BUNDLE_DIR LANG...
  TSV_DIR/<lang>_conversions.tsv, TSV_DIR/<lang>_currencies.tsv (tables for pafbuild)
  TSV_DIR/<lang>_words.tsv (every word with its lemma, kind, number and unit: for review and dictionaries)
  BUNDLE_DIR/<lang>.lproj/Localizable.strings
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vocabulary  # noqa: E402


def write_file(path, text):
    """Written through a temporary file, so that a failed run leaves no half file behind."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(tmp, path)


def tsv_field(value):
    text = str(value)
    if "\t" in text or "\n" in text:
        raise vocabulary.VocabularyError("a table field holds a tab or line break: %r" % text)
    return text


def conversions_tsv(voc):
    lines = ["# Unit words of language '%s': word, category, unit id." % voc.lang,
             "#fields string uint8 uint16", "#keys 1"]
    for key, cat, uid in vocabulary.conversion_rows(voc):
        lines.append("%s\t%d\t%d" % (tsv_field(key), cat, uid))
    return "\n".join(lines) + "\n"


def currencies_tsv(voc):
    lines = ["# Currency words of language '%s': word, type, form, code, fallback, symbol, canonical." % voc.lang,
             "#fields string uint8 uint8 uint16 uint16 string string", "#keys 1"]
    for row in vocabulary.currency_rows(voc):
        lines.append("\t".join(tsv_field(v) for v in row))
    return "\n".join(lines) + "\n"


def words_tsv(voc):
    """Every word with what a dictionary line needs; also the list to review the generated words by hand."""
    lines = ["# Words of language '%s': form, lemma, kind (n name, a abbreviation), number (s, p or empty),"
             " unit identifier, category." % voc.lang]
    for unit in voc.units:
        for w in unit.words:
            lines.append("\t".join(tsv_field(v) for v in (w.form, w.lemma, w.kind, w.number,
                                                           unit.identifier, unit.category)))
    for e in voc.ambiguous:  # words of several currencies: "?" and their canonical name for identifier
        for w in vocabulary.expand(vocabulary.authored_words(e), voc.lang):
            lines.append("\t".join(tsv_field(v) for v in (w.form, w.lemma, w.kind, w.number,
                                                           "?" + e.key, vocabulary.CURRENCY)))
    return "\n".join(lines) + "\n"


def strings_escape(text):
    out = []
    for c in text:
        if c == "\\":
            out.append("\\\\")
        elif c == '"':
            out.append('\\"')
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        else:
            out.append(c)
    return "".join(out)


def unit_strings(voc):
    """(key, text) pairs of every unit's label (and the label said after the number 1), symbol and, for
    currencies, alternate symbol."""
    pairs = []
    for unit in voc.units:
        pairs.append(("CONVERSION_UNIT_LABEL_" + unit.identifier, unit.label or ""))
        pairs.append(("CONVERSION_UNIT_LABEL_ONE_" + unit.identifier, unit.label_one or unit.label or ""))
        pairs.append(("CONVERSION_UNIT_SYMBOL_" + unit.identifier, unit.symbol or ""))
        if unit.category == vocabulary.CURRENCY:
            pairs.append(("CONVERSION_UNIT_ALT_SYMBOL_" + unit.identifier, unit.alt or unit.symbol or ""))
    return pairs


def localizable_strings(voc, authored_path):
    with open(authored_path, encoding="utf-8") as f:
        authored = f.read()
    lines = [authored.rstrip("\n"), "", "/* Unit labels and symbols, generated from the vocabulary. */"]
    for key, text in unit_strings(voc):
        lines.append('"%s" = "%s";' % (key, strings_escape(text)))
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) < 5:
        sys.stderr.write(__doc__)
        return 2
    data_dir, tsv_dir, bundle_dir = argv[1:4]
    try:
        for lang in argv[4:]:
            voc = vocabulary.load(data_dir, lang)
            write_file(os.path.join(tsv_dir, lang + "_conversions.tsv"), conversions_tsv(voc))
            write_file(os.path.join(tsv_dir, lang + "_currencies.tsv"), currencies_tsv(voc))
            write_file(os.path.join(tsv_dir, lang + "_words.tsv"), words_tsv(voc))
            write_file(os.path.join(bundle_dir, lang + ".lproj", "Localizable.strings"),
                             localizable_strings(voc, os.path.join(data_dir, "strings", lang + ".strings")))
    except (vocabulary.VocabularyError, OSError) as e:
        sys.stderr.write("gen_vocabulary: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
