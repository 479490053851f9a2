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
      <lang>_spelling.txt and its packed form <lang>_spelling.pk, what the analyzer reads a unit's name
      typed with one letter wrong against: the long names of the vocabulary, the other long words of its
      dictionaries and grammar, the words of every language's word lists within two letters of a name,
      the prefixes of data/vocabulary/<lang>-spelling.txt and, as bases, every unit name of both
      languages. A word list is one word a line (UTF-8), or a Hunspell dictionary (a .dic, its .aff
      beside it), whose words are read with the prefixes its affix file gives them ("kilo" + "gray"); a
      list of rare words ("~" before its path) holds words only typed right.
  gen_engine.py spelling-header HEADER
      the constants of the packed spelling table, as its reader includes them.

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

import bisect
import itertools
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
            line = dela_line(vocabulary.table_key(w.form, unit.category, w.kind), unit.identifier,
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

# The constants the reader shares (src/query/MisspeltUnitNames.h), written here once and given to it in
# the header `spelling-header` writes.
SPELLING_VERSION = 4
# A word typed with one letter wrong is read as a unit's name only when both are this long: shorter words
# and symbols are too often one letter from something else. A word with only a letter's accent wrong
# ("métres") is read from this many letters on.
SPELLING_SHORTEST = 7
SPELLING_SHORTEST_ACCENTED = 6
# What a word of the table is (the kinds of the image's words): a name guesses are measured against; a
# word of the grammar or of the vocabulary that stands for no unit, which a query may hold; a word of the
# language inflecting a name, read as it; a form of a unit no guess is measured against (a misspelling
# the vocabulary reads, a name of the other language), which makes a word one letter from it ambiguous
# only with another unit's name; a common word of a word list, which makes a word one letter from it
# ambiguous unless that word is a slip of a name's (a letter doubled or not, an accent); a rare word of
# the largest lists, only typed right.
NAME, OTHER, INFLECTION, FORM, COMMON, RARE = 0, 1, 2, 3, 4, 5
WORD_KINDS = (("Name", NAME), ("Other", OTHER), ("Inflection", INFLECTION), ("Form", FORM),
              ("Common", COMMON), ("Rare", RARE))
# A prefix's spelling as written (kind 0), or with one letter doubled or dropped inside it ("killo",
# "mili"; bit LOOSE), or without its last vowel, a or o, read before an a or an o ("hect" + "are", "dec" +
# "are", "meg" + "ohm"; bit ELIDED), or such a spelling misspelt ("hectt" + "are"; bit LOOSE_ELIDED).
EXACT, LOOSE, ELIDED, LOOSE_ELIDED = 0, 1, 2, 4
# A base that is only an abbreviation ("ltrs"), which counts only typed right.
BASE_ABBREVIATION = 1
ELIDED_VOWELS = "ao"
# The number of a misspelt spelling of two prefixes, which reads as none.
AMBIGUOUS_PREFIX = 0xFFFF
SPELLING_HEADER = """\
# What the analyzer reads a unit's name typed with one letter wrong (dropped, added or changed, never the
# first) against. Written by tools/gen_engine.py with <lang>_spelling.pk, the form the analyzer reads.
# "prefix<TAB>spelling<TAB>prefix": the spellings of the decimal and binary prefixes, "(misspelt)" those
# with a letter doubled or dropped, read before a base, "(elided)" those without their last vowel, read
# before an a or an o, "(misspelt elided)" those misspelt, read before a base beginning with a or o; a
# guess never changes which prefix a name begins with.
# "base<TAB>name<TAB>units": every name and abbreviation of every unit of both languages, and the names of
# units not converted ("~gray"); a word that is a base is read as typed, and a word is read as a name
# only when everything it is or lies one letter from among the bases (but those only an
# "(abbreviation)") and the prefixes followed by a base may name each unit the name names: "degress" is
# "degrees", an angle, though one letter from "degres" too, an angle or Celsius.
# "word<TAB>meaning": the long words, lower case, and what each is: the units it names (identifiers joined
# by "+"), the names a guess is measured against; "~units" a word of the language inflecting such a name
# ("horsepowers"), read as it; "?units" a form of the units never measured against: a name of the
# vocabulary that is itself a misspelling ("kilgram", read as typed), a name of the other language;
# "-" a word of the grammar or the vocabulary that stands for no unit (an abbreviation, a currency's word),
# or of the word lists that is a prefix and a base ("decameters"), making a misspelling one letter from it
# and from a name ambiguous; "=" a common word of either
# language's word lists within two letters of a name, typed right, and making a misspelling one letter
# from it ambiguous unless the misspelling is a slip of the name's letters (one doubled or not, an accent);
# "." a rare word of the largest lists, only typed right.
"""
# The endings a plural of the language adds to its singular, with what the singular ends in instead.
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
    grammar also reads those: its literals only, for a rule's name ("leadcomma", "figures") is no word a
    query holds."""
    import gen_grammar
    path = os.path.join(data_dir, "grammar", lang + ".rules")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text, accents = gen_grammar.split_directives(text)
    words, trees = set(), list(gen_grammar.Parser(gen_grammar.lex(text, path), path).rules().values())
    while trees:
        tree = trees.pop()
        if tree[0] == "lit":
            for run in letter_runs(tree[1]):
                words.add(run.lower())
                if accents:
                    words.add(vocabulary.strip_diacritics(run).lower())
        elif tree[0] in ("seq", "alt"):
            trees.extend(tree[1])
        elif tree[0] in ("opt", "star", "plus"):
            trees.append(tree[1])
    return words


def read_spelling_source(data_dir, lang):
    """The prefixes (each a list of its spellings) and the bases of units not converted (each a list of its
    forms) of data/vocabulary/<lang>-spelling.txt, in lower case, French ones also without accents."""
    path = os.path.join(data_dir, "vocabulary", lang + "-spelling.txt")
    prefixes, bases = [], []
    for n, line in enumerate(read_source_lines(path), 1):
        if line.startswith("#"):
            continue
        tag, _, rest = line.partition(" ")
        forms = [f.strip().lower() for f in rest.split(";") if f.strip()]
        if tag not in ("prefix", "base") or not forms or any(letter_runs(f) != [f] for f in forms):
            raise SystemExit("%s: %r is not 'prefix|base WORD ; WORD ...'" % (path, line))
        if lang == "fr":
            forms += [vocabulary.strip_diacritics(f) for f in forms if vocabulary.strip_diacritics(f) not in forms]
        (prefixes if tag == "prefix" else bases).append(forms)
    return prefixes, bases


def one_letter_apart(a, b):
    """Whether a and b differ by exactly one dropped, added or changed letter."""
    if len(a) > len(b):
        a, b = b, a
    if len(b) - len(a) > 1 or a == b:
        return False
    i = 0
    while i < len(a) and a[i] == b[i]:
        i += 1
    return a[i + 1:] == b[i + 1:] if len(a) == len(b) else a[i:] == b[i + 1:]


def within_two(a, b):
    """Whether a and b are at most two letters dropped, added or changed apart."""
    if abs(len(a) - len(b)) > 2:
        return False
    start = 0
    while start < len(a) and start < len(b) and a[start] == b[start]:
        start += 1
    a, b = a[start:], b[start:]
    while a and b and a[-1] == b[-1]:
        a, b = a[:-1], b[:-1]
    previous = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        row = [i]
        for j, cb in enumerate(b, 1):
            row.append(min(previous[j] + 1, row[j - 1] + 1, previous[j - 1] + (ca != cb)))
        if min(row) > 2:
            return False
        previous = row
    return previous[-1] <= 2


def dropped_after_first(word, most):
    """The word with up to `most` of its letters after the first dropped."""
    found, level = {word}, {word}
    for _ in range(most):
        level = {w[:i] + w[i + 1:] for w in level for i in range(1, len(w))}
        found |= level
    return found


def near_words(names_by_lang, words):
    """For each language, the words within two letters (dropped, added or changed, the first letter kept) of
    one of its names: a word one letter from one of them may be one letter from the name too. Two words are
    that close only when dropping up to two letters after the first from each gives the same word."""
    index = {}
    for names in names_by_lang.values():
        for name in names:
            for key in dropped_after_first(name, 2):
                index.setdefault(key, set()).add(name)
    languages = {}
    for lang, names in names_by_lang.items():
        for name in names:
            languages.setdefault(name, set()).add(lang)
    # The words are many and the names few: the words are walked once as a tree of their beginnings, each
    # beginning carrying what it may still become with up to two letters dropped (a key so far, the
    # letters dropped), kept only while the key so far begins a key of the index. Words beginning alike
    # share the walk, and most leave the keys' beginnings within a few letters.
    beginnings = {key[:n] for key in index for n in range(1, len(key) + 1)}
    words = sorted(words)
    reached = {}
    # (the beginning, the words beginning with it: words[lo:hi], its states)
    stack = [("", 0, len(words), {("", 0)})] if words else []
    while stack:
        text, lo, hi, states = stack.pop()
        depth = len(text)
        if len(words[lo]) == depth:  # the word that is the beginning itself comes first
            for key, _ in states:
                if key in index:
                    reached.setdefault(text, set()).update(index[key])
            lo += 1
        while lo < hi:
            letter = words[lo][depth]
            end = bisect.bisect_left(words, text + chr(ord(letter) + 1), lo, hi)
            after = set()
            for key, dropped in states:
                if key + letter in beginnings:
                    after.add((key + letter, dropped))
                if dropped < 2 and depth > 0:
                    after.add((key, dropped + 1))
            if after:
                stack.append((text + letter, lo, end, after))
            lo = end
    near = {lang: set() for lang in names_by_lang}
    for word, names in reached.items():
        for name in names:
            if word[0] == name[0] and within_two(word[1:], name[1:]):
                for lang in languages[name]:
                    near[lang].add(word)
    return near


def plural_forms(singular, lang):
    """The plurals a word of the language may take: those of PLURAL_ENDINGS, and in English "-sful" for a
    measure ending in "-ful" ("tablespoonsful")."""
    forms = []
    for plural, ending in PLURAL_ENDINGS[lang]:
        if singular.endswith(ending) and not (lang == "en" and ending == "y" and singular[-2:-1] in "aeiou"):
            forms.append(singular[:len(singular) - len(ending)] + plural)
    if lang == "en" and singular.endswith("ful"):
        forms += [singular[:-3] + "sful", singular[:-3] + "sfuls"]
    return forms


class SpellingTable:
    """What the analyzer reads misspelt names with: the prefixes' spellings (spelling -> (EXACT or LOOSE,
    prefix number or AMBIGUOUS_PREFIX)), the bases (name -> what it names: units' identifiers joined by "+",
    or "~" and the first form of a base of data/vocabulary/<lang>-spelling.txt) and the long words (word ->
    (kind, units' identifiers joined by "+", "" for OTHER)), with the prefixes' names in their order."""

    def __init__(self):
        self.prefix_names, self.prefixes, self.bases, self.words = [], {}, {}, {}
        self.abbreviations = set()


def unit_names(voc):
    """unit identifier -> [(form, singular)] of the single-word names of the units (no currency), lower case."""
    names = {}
    for unit in voc.units:
        if unit.category == vocabulary.CURRENCY:
            continue
        for w in unit.words:
            if w.kind == "n" and letter_runs(w.form) == [w.form]:
                names.setdefault(unit.identifier, []).append((w.form.lower(), w.lemma.lower()))
    return names


def misspelt_names(names, real):
    """(form, unit) of the names that are themselves misspellings ("kilgram", "mililiter"): neither they nor
    their singulars are words of the word lists, and they are two letters at most from a name of the same
    unit that is, other than their own singular or plural. No guess is measured against them."""
    found = set()
    for identifier, forms in names.items():
        listed = [(f, s) for f, s in forms if f in real or s in real]
        for form, singular in forms:
            if (form, singular) not in listed and any(s != singular and within_two(form, f) for f, s in listed):
                found.add((form, identifier))
    return found


def long_names(voc, real):
    """word -> identifiers of the long single-word names measured against, no misspelling of the vocabulary
    among them, and none spelt as a currency's word."""
    names = unit_names(voc)
    misspelt = misspelt_names(names, real)
    found = {}
    for identifier, forms in names.items():
        for form, _ in forms:
            if len(form) >= SPELLING_SHORTEST_ACCENTED and (form, identifier) not in misspelt:
                found.setdefault(form, set()).add(identifier)
    return found


def unit_bases(vocabularies, sources):
    """The bases of every table: each name and abbreviation of a unit of any of the vocabularies, lower case
    (one run of letters; currencies are no units) -> the units it names, identifiers joined by "+"; and the
    forms of the units not converted of the spelling sources (read_spelling_source) -> "~" and their
    first form, or the units one of them names. Also the set of those that are only abbreviations ("ltrs"),
    which count only typed right."""
    found, named = {}, set()
    for voc in vocabularies:
        for unit in voc.units:
            if unit.category == vocabulary.CURRENCY:
                continue
            for w in unit.words:
                if letter_runs(w.form) == [w.form]:
                    found.setdefault(w.form.lower(), set()).add(unit.identifier)
                    if w.kind == "n":
                        named.add(w.form.lower())
    bases = {}
    for _, extra in sources:
        for forms in extra:
            named.update(forms)
            units = set().union(*(found.get(form, set()) for form in forms))
            for form in forms:
                if units:
                    found.setdefault(form, set()).update(units)
                else:
                    bases.setdefault(form, "~" + forms[0])
    bases.update((form, "+".join(sorted(units))) for form, units in found.items())
    return bases, set(bases) - named


def spelling_table(voc, grammar, real, common, near, foreign, prefixes, bases, abbreviations):
    """The table of one language: voc its vocabulary, grammar the words of its grammar, real the words of all
    the word lists, common those of their common lists, near those and the other languages' names within two
    letters of its names (near_words), foreign the other languages' long names (long_names), prefixes the
    prefixes of read_spelling_source, bases and abbreviations unit_bases."""
    table = SpellingTable()
    names = unit_names(voc)
    misspelt = misspelt_names(names, real)

    def long_runs(form):
        return [r.lower() for r in letter_runs(form) if len(r) >= SPELLING_SHORTEST_ACCENTED]

    measured, forms, others, currency = {}, {}, set(long_runs(" ".join(grammar))), set()
    known = set()  # every word of a unit's forms
    for unit in voc.units:
        for w in unit.words:
            known.update(r.lower() for r in letter_runs(w.form))
            if unit.category == vocabulary.CURRENCY:
                currency.update(long_runs(w.form))
            elif (w.kind == "n" and letter_runs(w.form) == [w.form] and
                  len(w.form) >= SPELLING_SHORTEST_ACCENTED):
                kept = forms if (w.form.lower(), unit.identifier) in misspelt else measured
                kept.setdefault(w.form.lower(), set()).add(unit.identifier)
            else:
                others.update(long_runs(w.form))
    for e in voc.ambiguous:
        for w in vocabulary.expand(vocabulary.authored_words(e), voc.lang):
            currency.update(long_runs(w.form))
    for word, units in measured.items():
        if word not in currency:
            table.words[word] = (NAME, "+".join(sorted(units)))
    for word, units in forms.items():
        if word not in currency and word not in table.words:
            table.words[word] = (FORM, "+".join(sorted(units)))
    # A word of the language that inflects a name ("horsepowers") is read as the name it is one letter from.
    inflected = {}
    for identifier, forms in names.items():
        for form, singular in forms:
            if form != singular or (form, identifier) in misspelt:
                continue
            for plural in plural_forms(form, voc.lang):
                if (len(plural) >= SPELLING_SHORTEST and plural in real and plural not in known and
                        any(one_letter_apart(plural, n) for n, units in measured.items() if identifier in units)):
                    inflected.setdefault(plural, set()).add(identifier)
    for word, units in inflected.items():
        if len(units) == 1:
            table.words[word] = (INFLECTION, units.pop())
    for word in near - table.words.keys():
        if word in foreign:
            table.words[word] = (FORM, "+".join(sorted(foreign[word])))

    for number, spellings in enumerate(prefixes):
        table.prefix_names.append(spellings[0])
        for spelling in spellings:
            table.prefixes[spelling] = (EXACT, number)
    exact = dict(table.prefixes)
    elided, loose, loose_elided = {}, {}, {}

    def add(spellings, variant, number):
        if len(variant) >= 3 and variant not in exact:
            spellings[variant] = number if spellings.get(variant, number) == number else AMBIGUOUS_PREFIX

    def misspell(spellings, spelling, number):
        for i in range(1, len(spelling)):
            add(spellings, spelling[:i] + spelling[i] + spelling[i:], number)
            add(spellings, spelling[:i] + spelling[i + 1:], number)

    for spelling, (_, number) in exact.items():
        if vocabulary.strip_diacritics(spelling[-1]) in ELIDED_VOWELS:
            add(elided, spelling[:-1], number)
            misspell(loose_elided, spelling[:-1], number)
        misspell(loose, spelling, number)
    # A spelling of several kinds is each of them while they are of one prefix ("kil": kilo elided or
    # misspelt), else the first of elided, misspelt, misspelt elided ("dec": deca elided, deca or deci
    # misspelt).
    for kind, spellings in ((ELIDED, elided), (LOOSE, loose), (LOOSE_ELIDED, loose_elided)):
        for variant, number in spellings.items():
            before_kind, before = table.prefixes.get(variant, (0, number))
            if before == number:
                table.prefixes[variant] = (before_kind | kind, number)
    table.bases = dict(bases)
    table.abbreviations = set(abbreviations)

    # A word of the lists that is a prefix written right and a base names a unit the vocabulary lacks
    # ("decameters"): a misspelling one letter from it may be meant as it, common or not.
    def prefixed(word):
        for length in range(1, len(word) + 1):
            kind, _ = table.prefixes.get(word[:length], (None, None))
            rest = word[length:]
            if (kind is not None and rest in bases and
                    (kind == EXACT or (kind & ELIDED and rest[:1] in ELIDED_VOWELS))):
                return True
        return False

    for word in (others | currency) - table.words.keys():
        table.words[word] = (OTHER, "")
    for word in near - table.words.keys():
        if len(word) >= SPELLING_SHORTEST_ACCENTED:
            table.words[word] = (OTHER if prefixed(word) else COMMON if word in common else RARE, "")
    return table


def spelling_text(table):
    lines = [SPELLING_HEADER]
    marks = ((LOOSE, "misspelt"), (ELIDED, "elided"), (LOOSE_ELIDED, "misspelt elided"))
    for spelling, (kind, number) in sorted(table.prefixes.items(), key=lambda p: (p[1][1], p[1][0], p[0])):
        meaning = "(two)" if number == AMBIGUOUS_PREFIX else table.prefix_names[number]
        how = ", ".join(mark for bit, mark in marks if kind & bit)
        lines.append("prefix\t%s\t%s%s\n" % (spelling, meaning, " (%s)" % how if how else ""))
    for word, meaning in sorted(table.bases.items()):
        lines.append("base\t%s\t%s%s\n" % (word, meaning, " (abbreviation)" if word in table.abbreviations else ""))
    marks = {NAME: "", INFLECTION: "~", FORM: "?", OTHER: "-", COMMON: "=", RARE: "."}
    for word, (kind, units) in sorted(table.words.items()):
        lines.append("%s\t%s%s\n" % (word, marks[kind], units))
    return "".join(lines)


def utf16_order(word):
    return (len(word.encode("utf-16-le")), word.encode("utf-16-be"))


def spelling_image(table, lower):
    """The packed form of the table (the layout is described by its reader, src/query/MisspeltUnitNames.h):
    the alphabet's letters in runs that fold alike, then the prefixes' spellings, the bases and the words,
    each by length and text, then the sets of units the bases and the words name, then their text."""
    runs = []
    for letter in sorted(lower, key=ord):
        code, folded = ord(letter), ord(lower[letter])
        if runs and runs[-1][1] == code - 1 and runs[-1][2] - runs[-1][0] == folded - code:
            runs[-1][1] = code
        else:
            runs.append([code, code, folded])
    # One number for each set of units a base or a word names, the bases' and the words' alike: a guess
    # is read when every name near it may name the units of the name it is read as.
    sets = sorted(set(table.bases.values()) | {units for _, units in table.words.values() if units})
    set_numbers = {units: n for n, units in enumerate(sets)}
    unit_numbers = {u: n for n, u in enumerate(sorted({u for units in sets for u in units.split("+")}))}
    sections = (
        [(s, kind, number) for s, (kind, number) in table.prefixes.items()],
        [(b, BASE_ABBREVIATION if b in table.abbreviations else 0, set_numbers[meaning])
         for b, meaning in table.bases.items()],
        [(w, kind, set_numbers[units] if units else 0) for w, (kind, units) in table.words.items()],
    )
    text, records, at = [], [], 0
    for section in sections:
        for word, kind, number in sorted(section, key=lambda r: utf16_order(r[0])):
            length = len(word.encode("utf-16-le")) // 2
            records.append(struct.pack("<IHBBI", at, length, kind, 0, number))
            text.append(word)
            at += length
    members, set_records = [], []
    for units in sets:
        numbers = sorted(unit_numbers[u] for u in units.split("+"))
        set_records.append(struct.pack("<II", len(members), len(numbers)))
        members += numbers
    header = b"QVSP" + struct.pack("<IIIIIIII", SPELLING_VERSION, len(runs), *(len(s) for s in sections),
                                   len(sets), len(members), at)
    letters = b"".join(struct.pack("<HHHH", first, last, folded, 0) for first, last, folded in runs)
    return (header + letters + b"".join(records) + b"".join(set_records) +
            struct.pack("<%dI" % len(members), *members) + "".join(text).encode("utf-16-le"))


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
    analyzer reads a query: as written, and the words with accents also without them."""
    words, plain = set(), set()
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
        plain.update(analyzer_words(vocabulary.strip_diacritics(accented), lower))
    return words, plain


def write_spelling(data_dir, bundle_dir, languages):
    """languages: "LANG=WORDLIST[,WORDLIST...]" each, a list of rare words marked "~" before its path. Every
    table is measured against the words of every language's lists, a word of the other language ("gallois")
    being no misspelt name either: its own language's words also without their accents (as its queries are
    typed), the other's as written."""
    os.makedirs(bundle_dir, exist_ok=True)
    lower = alphabet_lower_case(alphabet_lines(data_dir))
    written, plain, common = {}, {}, set()
    for language in languages:
        lang, _, paths = language.partition("=")
        if lang not in PLURAL_ENDINGS or not paths:
            raise SystemExit("gen_engine.py spelling: %r is not LANG=WORDLIST[,WORDLIST...], LANG en or fr"
                             % language)
        paths = paths.split(",")
        common_words, common_plain = read_word_lists([p for p in paths if not p.startswith("~")], lower)
        rare_words, rare_plain = read_word_lists([p[1:] for p in paths if p.startswith("~")], lower)
        written[lang], plain[lang] = common_words | rare_words, common_plain | rare_plain
        common |= common_words | common_plain
    langs = list(written)
    real = set().union(*written.values(), *plain.values())
    vocabularies = {lang: vocabulary.load(data_dir, lang) for lang in langs}
    sources = {lang: read_spelling_source(data_dir, lang) for lang in langs}
    bases, abbreviations = unit_bases(vocabularies.values(), sources.values())
    measured = {lang: long_names(voc, real) for lang, voc in vocabularies.items()}
    names = set().union(*measured.values())
    near = near_words(measured, itertools.chain(real, names - real))
    for lang, voc in vocabularies.items():
        foreign = {}
        for other in langs:
            for word, units in measured[other].items():
                if other != lang:
                    foreign.setdefault(word, set()).update(units)
        # Of the near words (few), those of this table's words, without a union of the lists (many).
        kept = {word for word in near[lang]
                if word in plain[lang] or word in names or any(word in w for w in written.values())}
        table = spelling_table(voc, grammar_words(data_dir, lang), real, common, kept, foreign,
                               sources[lang][0], bases, abbreviations)
        with open(os.path.join(bundle_dir, lang + "_spelling.txt"), "w", encoding="utf-8") as f:
            f.write(spelling_text(table))
        with open(os.path.join(bundle_dir, lang + "_spelling.pk"), "wb") as f:
            f.write(spelling_image(table, lower))


def spelling_header():
    """The constants of the packed table, as its reader includes them."""
    kinds = "".join("    %s = %d,\n" % kind for kind in WORD_KINDS)
    return ("// The constants of the packed spelling table (<lang>_spelling.pk), generated by\n"
            "// tools/gen_engine.py spelling-header from the values its writer uses.\n"
            "#pragma once\n\n#include <cstddef>\n#include <cstdint>\n\nnamespace spelling {\n\n"
            "inline constexpr std::uint32_t kVersion = %d;\n"
            "inline constexpr std::size_t kShortestName = %d;\n"
            "inline constexpr std::size_t kShortestAccented = %d;\n"
            "// What a long word of the table is.\nenum class Kind : std::uint8_t {\n%s};\n"
            "inline constexpr std::uint8_t kLastKind = %d;\n"
            "// How a prefix's spelling is written: as written (0), or these bits.\n"
            "inline constexpr std::uint8_t kLoose = %d, kElided = %d, kLooseElided = %d;\n"
            "inline constexpr std::uint32_t kAmbiguousPrefix = 0x%X;\n"
            "// A base that is only an abbreviation.\n"
            "inline constexpr std::uint8_t kAbbreviation = %d;\n\n}  // namespace spelling\n"
            % (SPELLING_VERSION, SPELLING_SHORTEST, SPELLING_SHORTEST_ACCENTED, kinds,
               max(v for _, v in WORD_KINDS), LOOSE, ELIDED, LOOSE_ELIDED, AMBIGUOUS_PREFIX, BASE_ABBREVIATION))


def write_spelling_header(path):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(spelling_header())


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
    elif len(argv) == 2 and argv[0] == "spelling-header":
        write_spelling_header(argv[1])
    elif len(argv) >= 2 and argv[0] == "inp":
        for path in argv[1:]:
            write_inp(path)
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
