#!/usr/bin/env python3
"""Writes the linguistic engine's text resources of the bundle.

  gen_engine.py text DATA_DIR BUNDLE_DIR
      Alphabet.txt, Alphabet_sort.txt and Norm.txt from data/engine/ (in norm.txt, \\uXXXX stands for
      a character that cannot be seen and \\\\ for a backslash).
  gen_engine.py dela DATA_DIR OUT_DIR LANG...
      <lang>_conversions.dic and <lang>_currencies.dic, the DELAF dictionaries of the unit and
      currency words (from tools/vocabulary.py, so that they agree with the packed tables).
  gen_engine.py inp INF_FILE...
      beside each .inf, the .inp form of its code table (what the analyzer maps at start-up).
  gen_engine.py spelling DATA_DIR BUNDLE_DIR LANG=WORDLIST[,WORDLIST...]...
      <lang>_spelling.txt and its packed form <lang>_spelling.pk, the long words of the language's
      dictionaries and grammar, against which the analyzer reads a unit's name typed with one letter
      wrong, and the words of the language's word lists one letter from a name, which are never read as
      it. A word list is one word a line (UTF-8), or a Hunspell dictionary (a .dic, its .aff beside it),
      whose words are read with the prefixes its affix file gives them ("kilo" + "gray").

Engine files are UTF-16 little-endian with a byte-order mark.  Python 3 standard library only.

Dictionary entries (DELAF: form,lemma.CODES):
  km,KILOMETER.UNIT+length        a unit word; lemma = unit identifier, semantic code = category name
  usd,CURRENCY_USD.CUR+ISO        a currency word: +ISO (the code), +SYM (sign or abbreviation), +NAME
  $,dollar.CUR+SYM+AMBIG          a word shared by several currencies; lemma = its canonical word
Forms are the keys of the unit tables (lower case but for B in data units): a lower-case entry also
matches the word typed with capitals.  Words holding a character that the grammar's XML output
cannot carry as typed (", &, <) are left to the grammar, which spells them escaped, and so are the
foot and inch marks written alone (', ’, ′, ″).
"""

import os
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vocabulary  # noqa: E402

BOM = "\ufeff"
XML_UNSAFE = ('"', "&", "<")
# The foot and inch marks written alone: the grammar reads them after a number itself, so that a foot
# mark is followed by inches only and an apostrophe between digits can group thousands.
MARKS = ("'", "\u2019", "\u2032", "\u2033")


def write_utf16(path, text):
    with open(path, "wb") as f:
        f.write((BOM + text).encode("utf-16-le"))


def read_source_lines(path):
    """Lines of a UTF-8 source, without "# " comment lines and empty lines."""
    with open(path, encoding="utf-8") as f:
        lines = [l.rstrip("\n") for l in f]
    # Only line ends are trimmed: a rule may well read or write a blank.
    return [l for l in lines if l and not l.startswith("# ")]


# ---------------------------------------------------------------- alphabet and rules

def alphabet_lines(data_dir):
    lines = read_source_lines(os.path.join(data_dir, "engine", "alphabet.txt"))
    for l in lines:
        if len(l) not in (1, 2) and not (len(l) == 3 and l[0] == "#"):
            raise SystemExit("alphabet.txt: bad line %r" % l)
    return lines


def sort_alphabet_lines(letters):
    """One line per base letter: the letters that sort together, upper case before lower case."""
    classes, order = {}, []
    for line in letters:
        for c in line:
            base = vocabulary.strip_diacritics(c).lower()[:1] or c
            if base not in classes:
                classes[base] = []
                order.append(base)
            if c not in classes[base]:
                classes[base].append(c)
    return ["".join(classes[b]) for b in order]


def write_text_resources(data_dir, bundle_dir):
    letters = alphabet_lines(data_dir)
    write_utf16(os.path.join(bundle_dir, "Alphabet.txt"), "".join(l + "\n" for l in letters))
    write_utf16(os.path.join(bundle_dir, "Alphabet_sort.txt"),
                "".join(l + "\n" for l in sort_alphabet_lines(letters)))
    rules = read_source_lines(os.path.join(data_dir, "engine", "norm.txt"))
    for r in rules:
        if r.count("\t") != 1:
            raise SystemExit("norm.txt: a rule is 'input<TAB>output': %r" % r)
    write_utf16(os.path.join(bundle_dir, "Norm.txt"), "".join(decode_escapes(r) + "\n" for r in rules))


_ESCAPE = re.compile(r"\\(u[0-9A-Fa-f]{4}|\\|.?)")


def decode_escapes(text):
    """The text of a source line with its escapes decoded: \\uXXXX is that character, \\\\ a backslash."""
    def decode(m):
        if m.group(1) == "\\":
            return "\\"
        if m.group(1).startswith("u") and len(m.group(1)) == 5:
            return chr(int(m.group(1)[1:], 16))
        raise SystemExit("norm.txt: unknown escape %r in %r (\\uXXXX or \\\\)" % (m.group(0), text))
    return _ESCAPE.sub(decode, text)


# ---------------------------------------------------------------- dictionaries

def dela_escape(text):
    return "".join("\\" + c if c in ",.+:/\\=" else c for c in text)


def dela_line(form, lemma, codes):
    return "%s,%s.%s" % (dela_escape(form), dela_escape(lemma), "+".join(codes))


def conversion_entries(voc):
    lines, seen = [], set()
    for unit in voc.units:
        if unit.category == vocabulary.CURRENCY:
            continue
        for w in unit.words:
            if any(c in w.form for c in XML_UNSAFE) or w.form in MARKS:
                continue
            line = dela_line(vocabulary.table_key(w.form, unit.category), unit.identifier,
                             ["UNIT", unit.category_name])
            if line not in seen:
                seen.add(line)
                lines.append(line)
    return lines


def _currency_kind(word):
    if word.origin.startswith("iso"):
        return "ISO"
    return "NAME" if word.kind == "n" else "SYM"


def currency_entries(voc):
    lines, seen = [], set()

    def add(form, lemma, codes):
        if any(c in form for c in XML_UNSAFE):
            return
        line = dela_line(form.lower(), lemma, codes)
        if line not in seen:
            seen.add(line)
            lines.append(line)

    for unit in voc.units:
        if unit.category != vocabulary.CURRENCY:
            continue
        for w in unit.words:
            add(w.form, unit.identifier, ["CUR", _currency_kind(w)])
    for e in voc.ambiguous:
        for w in vocabulary.expand(vocabulary.authored_words(e), voc.lang):
            add(w.form, e.key, ["CUR", _currency_kind(w), "AMBIG"])
    return lines


def write_dictionaries(data_dir, out_dir, langs):
    os.makedirs(out_dir, exist_ok=True)
    for lang in langs:
        voc = vocabulary.load(data_dir, lang)
        for name, lines in (("conversions", conversion_entries(voc)), ("currencies", currency_entries(voc))):
            write_utf16(os.path.join(out_dir, "%s_%s.dic" % (lang, name)), "".join(l + "\n" for l in lines))


# ---------------------------------------------------------------- spelling

# A word typed with one letter wrong is read as a unit's name only when both are this long: shorter words
# and symbols are too often one letter from something else.
SPELLING_SHORTEST = 7
# What a word of the table stands for, beside a unit's identifiers: nothing, but a word one letter from it
# is ambiguous; or nothing at all, a word of the language that is typed right when typed.
SPELLING_OTHER = "-"
SPELLING_REAL = "="
SPELLING_HEADER = """\
# The long words of the language, against which the analyzer reads a unit's name typed with one letter
# wrong (dropped, added or changed): one a line, lower case, then a tab and what a word one letter from it
# stands for: the units it names (identifiers joined by "+"); "-" for a word that stands for no
# misspelling (an abbreviation, a currency's word, a word of the grammar or of a name of several words)
# but still makes a misspelling one letter from it ambiguous; "=" for a word of the language one letter
# from a name ("decades", one from "decares"), which is never read as that name and makes nothing
# ambiguous. Written by tools/gen_engine.py with <lang>_spelling.pk, the form the analyzer reads.
"""
# The endings a plural of the language may add to its singular, with what the singular ends in instead.
PLURAL_ENDINGS = {
    "en": (("ies", "y"), ("ses", "s"), ("xes", "x"), ("zes", "z"), ("ches", "ch"), ("shes", "sh"), ("s", "")),
    "fr": (("aux", "al"), ("s", ""), ("x", "")),
}


def letter_runs(text):
    return re.findall(r"[^\W\d_]+", text)


def alphabet_lower_case(lines):
    """Every letter of the engine's alphabet to its lower case, as the analyzer folds a typed word."""
    lower = {}
    for line in lines:
        if len(line) == 3:
            for code in range(ord(line[1]), ord(line[2]) + 1):
                lower[chr(code)] = chr(code)
        else:
            lower[line[0]] = lower[line[-1]] = line[-1]
    for letter in lower:
        if ord(letter) > 0xFFFF:
            raise SystemExit("alphabet.txt: %r is not one UTF-16 unit" % letter)
    return lower


def analyzer_words(text, lower):
    """The words of a text as the analyzer reads them: runs of the alphabet's letters, in lower case."""
    table = {c: l for c, l in lower.items() if c != l}
    table.update((c, " ") for c in set(text) if c not in lower)
    return text.translate(str.maketrans(table)).split()


def grammar_words(data_dir, lang):
    """The words the grammar of the language reads, with their spellings without accents where the
    grammar also reads those."""
    import gen_grammar
    path = os.path.join(data_dir, "grammar", lang + ".rules")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text, accents = gen_grammar.split_directives(text)
    words = set()
    for kind, token, _ in gen_grammar.lex(text, path):
        if kind in ("word", "quoted"):
            for run in letter_runs(token):
                words.add(run.lower())
                if accents:
                    words.add(vocabulary.strip_diacritics(run).lower())
    return words


def spelling_lines(voc, grammar):
    """(word, meaning) of every word of at least SPELLING_SHORTEST - 1 letters: the single-word names of
    units long enough to be misspelt stand for their units (unless a currency's word is spelt alike),
    every other word for none."""
    def long_runs(form):
        return [r.lower() for r in letter_runs(form) if len(r) >= SPELLING_SHORTEST - 1]

    names, others, currency = {}, set(long_runs(" ".join(grammar))), set()
    for unit in voc.units:
        for w in unit.words:
            if unit.category == vocabulary.CURRENCY:
                currency.update(long_runs(w.form))
            elif w.kind == "n" and letter_runs(w.form) == [w.form] and len(w.form) >= SPELLING_SHORTEST:
                names.setdefault(w.form.lower(), set()).add(unit.identifier)
            else:
                others.update(long_runs(w.form))
    for e in voc.ambiguous:
        for w in vocabulary.expand(vocabulary.authored_words(e), voc.lang):
            currency.update(long_runs(w.form))
    named = {word: "+".join(sorted(units)) for word, units in names.items() if word not in currency}
    unnamed = (others | currency) - named.keys()
    return sorted(list(named.items()) + [(word, SPELLING_OTHER) for word in unnamed])


def hunspell_flags(flags, kind):
    """The flags of a Hunspell entry or affix, as the affix file's FLAG says they are written."""
    if kind == "long":
        return [flags[i:i + 2] for i in range(0, len(flags), 2)]
    if kind == "num":
        return [f for f in flags.split(",") if f]
    return list(flags)


def hunspell_words(dic_text, aff_text):
    """The words of a Hunspell dictionary: each entry's word, and the word with each prefix of letters its
    flags give it ("kilo" + "gray", a unit's name taking the metric prefixes). Its suffixes are left out:
    the plurals are read through PLURAL_ENDINGS, the other forms from the plain word lists."""
    kind, prefixes = "char", {}
    for line in aff_text.splitlines():
        fields = line.split()
        if len(fields) >= 2 and fields[0] == "FLAG":
            kind = fields[1].lower()
        elif len(fields) >= 5 and fields[0] == "PFX":
            strip, add, condition = fields[2], fields[3].split("/")[0], fields[4]
            strip, add = ("" if strip == "0" else strip), ("" if add == "0" else add)
            # An elision ("l'", "d'") makes no word the analyzer reads whole.
            if letter_runs(add) == [add]:
                prefixes.setdefault(fields[1], []).append((strip, add, re.compile(condition)))
    words = []
    for line in dic_text.splitlines()[1:]:  # the first line counts the entries
        if not line.strip():
            continue
        # "word/FLAGS morphology", a slash of the word written "\/".
        word, _, flags = re.sub(r"\\/", "\0", line.split(None, 1)[0]).partition("/")
        word = word.replace("\0", "/")
        words.append(word)
        for flag in hunspell_flags(flags, kind):
            for strip, add, condition in prefixes.get(flag, ()):
                if word.startswith(strip) and condition.match(word):
                    words.append(add + word[len(strip):])
    return "\n".join(words)


def read_word_lists(paths, lower):
    """The words of the language's word lists (UTF-8, one a line, or a Hunspell dictionary), read as the
    analyzer reads a query, with and without their accents."""
    words = set()
    for path in paths:
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
            if path.endswith(".dic"):
                with open(path[:-len(".dic")] + ".aff", encoding="utf-8") as f:
                    text = hunspell_words(text, f.read())
        except (OSError, UnicodeDecodeError) as e:
            raise SystemExit("%s: the word list cannot be read (%s); scripts/setup.sh installs it with the "
                             "packages of scripts/packages.txt" % (path, e))
        found = analyzer_words(text, lower)
        if not found:
            raise SystemExit("%s: the word list holds no word" % path)
        words.update(found)
        accented = " ".join({word for word in found if not word.isascii()})
        words.update(analyzer_words(vocabulary.strip_diacritics(accented), lower))
    return words


def one_letter_variants(word, letters):
    """Every word one letter dropped, added or changed from `word`, the letters added taken from `letters`."""
    for i in range(len(word) + 1):
        for c in letters:
            yield word[:i] + c + word[i:]
        if i < len(word):
            yield word[:i] + word[i + 1:]
            for c in letters:
                if c != word[i]:
                    yield word[:i] + c + word[i + 1:]


def real_words_near_names(lines, real, lang):
    """The words of the language one letter from a long unit's name, typed alone or as the plural of a
    word of the language, that are no word of the table: the misspellings that are words. A plural of a
    word of the table ("kilometress", its singular "kilometres" also a word of the language) stays a
    misspelling of its name."""
    known = {word for word, _ in lines}
    letters = sorted({c for word in real for c in word})

    def is_real(word):
        if word in real:
            return True
        for plural, singular in PLURAL_ENDINGS[lang]:
            stem = word[:-len(plural)] + singular
            if word.endswith(plural) and stem in real and stem not in known:
                return True
        return False

    found = set()
    for name, meaning in lines:
        if meaning in (SPELLING_OTHER, SPELLING_REAL) or len(name) < SPELLING_SHORTEST:
            continue
        for word in one_letter_variants(name, letters):
            if len(word) >= SPELLING_SHORTEST and word not in known and is_real(word):
                found.add(word)
    return found


def spelling_image(lines, lower):
    """The packed form of the table (the layout is described by its reader, src/query/MisspeltUnitNames.h):
    the alphabet's letters in runs that fold alike, then the words by length and text, then their text."""
    runs = []
    for letter in sorted(lower, key=ord):
        code, folded = ord(letter), ord(lower[letter])
        if runs and runs[-1][1] == code - 1 and runs[-1][2] - runs[-1][0] == folded - code:
            runs[-1][1] = code
        else:
            runs.append([code, code, folded])
    units = sorted({m for _, m in lines if m not in (SPELLING_OTHER, SPELLING_REAL)})
    unit_numbers = {u: n for n, u in enumerate(units)}
    ordered = sorted(lines, key=lambda line: (len(line[0].encode("utf-16-le")), line[0].encode("utf-16-be")))
    text, records = [], []
    at = 0
    for word, meaning in ordered:
        length = len(word.encode("utf-16-le")) // 2
        if meaning == SPELLING_OTHER:
            kind, number = 1, 0
        elif meaning == SPELLING_REAL:
            kind, number = 2, 0
        else:
            kind, number = 0, unit_numbers[meaning]
        records.append(struct.pack("<IHBBI", at, length, kind, 0, number))
        text.append(word)
        at += length
    header = b"QVSP" + struct.pack("<IIII", 1, len(runs), len(records), at)
    letters = b"".join(struct.pack("<HHHH", first, last, folded, 0) for first, last, folded in runs)
    return header + letters + b"".join(records) + "".join(text).encode("utf-16-le")


def write_spelling(data_dir, bundle_dir, languages):
    """languages: "LANG=WORDLIST[,WORDLIST...]" each."""
    os.makedirs(bundle_dir, exist_ok=True)
    lower = alphabet_lower_case(alphabet_lines(data_dir))
    for language in languages:
        lang, _, lists = language.partition("=")
        if lang not in PLURAL_ENDINGS or not lists:
            raise SystemExit("gen_engine.py spelling: %r is not LANG=WORDLIST[,WORDLIST...], LANG en or fr"
                             % language)
        voc = vocabulary.load(data_dir, lang)
        lines = spelling_lines(voc, grammar_words(data_dir, lang))
        real = real_words_near_names(lines, read_word_lists(lists.split(","), lower), lang)
        lines = sorted(lines + [(word, SPELLING_REAL) for word in real])
        with open(os.path.join(bundle_dir, lang + "_spelling.txt"), "w", encoding="utf-8") as f:
            f.write(SPELLING_HEADER + "".join("%s\t%s\n" % line for line in lines))
        with open(os.path.join(bundle_dir, lang + "_spelling.pk"), "wb") as f:
            f.write(spelling_image(lines, lower))


# ---------------------------------------------------------------- .inp

def read_inf(path):
    """The code lists of a text .inf, each in file order."""
    with open(path, "rb") as f:
        data = f.read()
    text = data.decode("utf-16")  # the byte-order mark chooses the order and is dropped
    lines = text.replace("\r\n", "\n").split("\n")
    count = int(lines[0])
    result = []
    for line in lines[1:1 + count]:
        codes, current, i = [], "", 0
        while i < len(line):
            c = line[i]
            if c == "\\" and i + 1 < len(line):
                current += line[i:i + 2]
                i += 2
                continue
            if c == ",":
                codes.append(current)
                current = ""
            else:
                current += c
            i += 1
        codes.append(current)
        result.append(codes)
    if len(result) != count:
        raise SystemExit("%s: %d code lines announced, %d found" % (path, count, len(result)))
    return result


def inp_image(lines):
    """The packed ".inp" form of a .inf code table, the same code lists ready to use without parsing:
    a 32-byte little-endian header ("INPF", byte-order mark 0x0169, 2 unused bytes, number of lines,
    number of strings, version 2, offset of the end-of-line bitmap, offset of the string data, offset
    of its end), the strings as NUL-terminated UTF-16 LE in line order, zero bytes up to a multiple of
    4, then one bit per string (least significant first) set on the last string of each line.  Within
    a line the strings are in the order the text reader lists them (last code of the line first).
    After the bitmap, at the next multiple of 4, the index that spares the reader a scan for the
    strings' ends: "INPX", the number of strings, then the start of each string in UTF-16 units from
    the start of the string data (32-bit little-endian numbers); then the line index that lets a reader
    take a line without reading the others: "INPL", the number of lines, the first string of each line,
    then the number of strings."""
    strings, last = [], []
    for codes in lines:
        ordered = list(reversed(codes))
        for k, code in enumerate(ordered):
            strings.append(code)
            last.append(k == len(ordered) - 1)
    data = b"".join(s.encode("utf-16-le") + b"\0\0" for s in strings)
    bitmap = bytearray((len(strings) + 7) // 8)
    for i, is_last in enumerate(last):
        if is_last:
            bitmap[i // 8] |= 1 << (i % 8)
    strings_at = 32
    strings_end = strings_at + len(data)
    bitmap_at = (strings_end + 3) & ~3
    header = b"INPF" + struct.pack("<HHIIIIII", 0x0169, 0, len(lines), len(strings), 2,
                                   bitmap_at, strings_at, strings_end)
    starts, unit = [], 0
    for s in strings:
        starts.append(unit)
        unit += len(s.encode("utf-16-le")) // 2 + 1
    index = b"INPX" + struct.pack("<%dI" % (len(strings) + 1), len(strings), *starts)
    firsts, first = [], 0
    for codes in lines:
        firsts.append(first)
        first += len(codes)
    line_index = b"INPL" + struct.pack("<%dI" % (len(lines) + 2), len(lines), *firsts, len(strings))
    image = header + data + b"\0" * (bitmap_at - strings_end) + bytes(bitmap)
    return image + b"\0" * (-len(image) % 4) + index + line_index


def write_inp(inf_path):
    image = inp_image(read_inf(inf_path))
    with open(os.path.splitext(inf_path)[0] + ".inp", "wb") as f:
        f.write(image)


def main(argv):
    if len(argv) >= 3 and argv[0] == "text":
        write_text_resources(argv[1], argv[2])
    elif len(argv) >= 4 and argv[0] == "dela":
        write_dictionaries(argv[1], argv[2], argv[3:])
    elif len(argv) >= 4 and argv[0] == "spelling":
        write_spelling(argv[1], argv[2], argv[3:])
    elif len(argv) >= 2 and argv[0] == "inp":
        for path in argv[1:]:
            write_inp(path)
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
