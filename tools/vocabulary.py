"""The unit and currency vocabulary of one language, read from data/.

Every generated resource that names units (the packed unit and currency tables,
the string tables, later the engine's dictionaries) is built from the model this
module returns, so that they all agree.  Python 3 standard library only.

Source files:
  data/units.tsv              the units (read by tools/units.py): id, identifier, category ...
  data/vocabulary/<lang>.txt  the words of each unit and currency (format in data/README.md)
"""

import os
import re
import sys
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import units  # noqa: E402

CURRENCY = 3
DATA_CATEGORIES = (4, 5)  # data rate, data size: "b" is a bit and "B" a byte

# Columns of the currency table: what kind of word a row is, and its grammatical form.
TYPE_ISO, TYPE_NAME, TYPE_SYMBOL = 1, 2, 3
FORM_INVARIABLE, FORM_SINGULAR, FORM_PLURAL = 0, 1, 2


class VocabularyError(Exception):
    pass


class Word:
    """One form a user types: kind is 'n' (name) or 'a' (abbreviation or symbol);
    number is 's', 'p' or '' (invariable); lemma is the form's singular name."""

    __slots__ = ("form", "lemma", "kind", "number", "compose", "origin")

    def __init__(self, form, lemma, kind, number, compose, origin):
        self.form, self.lemma, self.kind, self.number = form, lemma, kind, number
        self.compose, self.origin = compose, origin

    def __repr__(self):
        return "Word(%r, %r, %s%s)" % (self.form, self.lemma, self.kind, self.number)


class Entry:
    """The authored words of one unit, stem or ambiguous currency word."""

    def __init__(self, key, line, stem=False):
        self.key = key            # identifier, stem identifier or canonical word
        self.line = line          # "file:line" of its header, for messages
        self.stem = stem          # names compounds only, not a unit of its own
        self.names = []           # (singular, plural or None, composable)
        self.abbrs = []           # (form, composable)
        self.label = None
        self.one = None           # the label said after the number 1
        self.symbol = None
        self.alt = None
        self.fallback = None      # ambiguous currency words
        self.currency_symbol = ""


class Unit:
    """One unit of units.tsv with its words and string-table texts in one language."""

    def __init__(self, uid, identifier, category, category_name):
        self.id, self.identifier = uid, identifier
        self.category, self.category_name = category, category_name
        self.words = []
        self.label = None
        self.label_one = None     # the label said after the number 1 ("1 Meter" where the label is "Meters")
        self.symbol = None
        self.alt = None


class Vocabulary:
    """Everything one language says about the units and currencies."""

    def __init__(self, lang):
        self.lang = lang
        self.units = []             # Unit, in id order
        self.by_identifier = {}
        self.categories = {}        # number -> internal name
        self.ambiguous = []         # Entry of ambiguous currency words
        self.allowed = set()        # keys that may name several units of one category
        self.cased = set()          # abbreviations filed only as typed, not in lower case
        self.entries = {}           # identifier -> Entry (units and stems)


def read_units(path):
    try:
        rows = units.read_units(path)
    except units.UnitsError as e:
        raise VocabularyError(str(e))
    return [Unit(r.id, r.identifier, r.category, r.category_name) for r in rows]


def _split(text):
    return [p.strip() for p in text.split(";") if p.strip()]


def read_entries(path):
    """Parses a vocabulary file into entries, in file order."""
    entries, ambiguous, allowed, cased = [], [], set(), set()
    current = None
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            line = raw.strip()
            where = "%s:%d" % (path, n)
            if not line or line.startswith("#"):
                continue
            if line.startswith("%allow "):
                allowed.update(_split(line[len("%allow "):]))
                continue
            if line.startswith("%case "):
                cased.update(_split(line[len("%case "):]))
                continue
            if line.startswith("@@") or line.startswith("@"):
                stem = line.startswith("@@")
                current = Entry(line.lstrip("@").strip(), where, stem)
                entries.append(current)
                continue
            if line.startswith("?"):
                parts = line[1:].split()
                if len(parts) not in (2, 3):
                    raise VocabularyError("%s: '?canonical FALLBACK [symbol]' expected" % where)
                current = Entry(parts[0], where)
                current.fallback = parts[1]
                current.currency_symbol = parts[2] if len(parts) == 3 else ""
                ambiguous.append(current)
                continue
            if current is None:
                raise VocabularyError("%s: words before the first entry" % where)
            tag, _, rest = line.partition(" ")
            rest = rest.strip()
            if not rest:
                raise VocabularyError("%s: '%s' without text" % (where, tag))
            if tag in ("n", "xn"):
                forms = _split(rest)
                if len(forms) not in (1, 2):
                    raise VocabularyError("%s: a name is 'singular ; plural'" % where)
                current.names.append((forms[0], forms[1] if len(forms) == 2 else None, tag == "n"))
            elif tag in ("a", "xa"):
                for form in _split(rest):
                    current.abbrs.append((form, tag == "a"))
            elif tag == "label":
                current.label = rest
            elif tag == "one":
                current.one = rest
            elif tag == "symbol":
                current.symbol = rest
            elif tag == "alt":
                current.alt = rest
            else:
                raise VocabularyError("%s: unknown line tag '%s'" % (where, tag))
    return entries, ambiguous, allowed, cased


# ---------------------------------------------------------------- spelling variants

def strip_diacritics(text):
    text = text.replace("œ", "oe").replace("Œ", "OE").replace("æ", "ae").replace("Æ", "AE")
    decomposed = unicodedata.normalize("NFD", text)
    # The marks are dropped in one pass: the word lists' text is long, its letters few.
    marks = {ord(c): None for c in set(decomposed) if unicodedata.combining(c)}
    return unicodedata.normalize("NFC", decomposed.translate(marks))


_SUPERSCRIPTS = (("²", ("2", "^2")), ("³", ("3", "^3")))


def variants(form, kind, lang):
    """The spellings of one authored form that a user may also type."""
    out = [form]

    def add(v):
        if v not in out:
            out.append(v)

    # Names and the compounds built from them ("km per litre") take both spellings, and the British
    # "gramme" ("milligrammes").
    if lang == "en" and (kind == "n" or " " in form or "/" in form):
        for a, b in (("metre", "meter"), ("litre", "liter")):
            for v in list(out):
                if a in v:
                    add(v.replace(a, b))
                if b in v:
                    add(v.replace(b, a))
        for v in list(out):
            add(re.sub(r"gram(?!me)", "gramme", v))
    for sup, plain in _SUPERSCRIPTS:
        for v in list(out):
            if sup in v:
                for p in plain:
                    add(v.replace(sup, p))
    for v in list(out):
        if "µ" in v:
            add(v.replace("µ", "μ"))
            add(v.replace("µ", "u"))
    for v in list(out):
        if "·" in v:
            add(v.replace("·", "-"))
            add(v.replace("·", "."))
    for v in list(out):
        if "°" in v:
            add(v.replace("°", "º"))
    for v in list(out):
        if "'" in v:
            add(v.replace("'", "’"))
        if "’" in v:
            add(v.replace("’", "'"))
    if kind == "a" and form.isalpha() and len(form) >= 2:
        add(form + ".")  # "ft.", "lbs.", "min."
    if lang == "en":
        # "sq ft" is also typed "sq. ft.", "sq.ft", "square ft", "ft squared"; "square miles" also
        # "sq miles", "miles squared".
        for short, long, power in (("sq", "square", "squared"), ("cu", "cubic", "cubed")):
            for v in list(out):
                if kind == "a" and v.startswith(short + " "):
                    rest = v[len(short) + 1:]
                    add(long + " " + rest)
                    if "/" not in rest and " " not in rest:
                        add(rest + " " + power)
                    add(short + ". " + rest)
                    add(short + "." + rest)
                    if rest.isalpha():
                        add(short + " " + rest + ".")
                        add(short + ". " + rest + ".")
                        add(short + "." + rest + ".")
                if kind == "n" and v.startswith(long + " "):
                    add(short + " " + v[len(long) + 1:])
                    add(short + ". " + v[len(long) + 1:])
                    if "/" not in v[len(long) + 1:] and " " not in v[len(long) + 1:]:
                        add(v[len(long) + 1:] + " " + power)
            # ... and inside a compound: "lbs per sq inch", "grams/cu inch".
            for v in list(out):
                for joint in (" per ", "/"):
                    if joint + long + " " in v:
                        add(v.replace(joint + long + " ", joint + short + " "))
    if lang == "fr":
        # "mètres cube", "pieds carré": the plural's adjective is often typed singular.
        if kind == "n":
            for v in list(out):
                add(re.sub(r" (carrée?|cube)s\b", r" \1", v))
        for v in list(out):
            add(strip_diacritics(v))
    return out


def table_key(form, category, kind="a"):
    """The key under which a typed form is filed: lower case, except that in data
    units an upper-case B (byte) of a symbol stays apart from b (bit), as the lookup
    retries a word containing B in lower case with every b made B. A name's B is a
    letter ("Blu-ray double couche")."""
    key = form.lower()
    if category in DATA_CATEGORIES and "B" in form and kind != "n":
        key = key.replace("b", "B")
    return key


def keeps_case(form, category):
    """A bit's word written with capitals ("Mb", "Gbps") is also filed as typed: the same letters in
    lower case may be a byte's word ("mb", as people type the megabyte), which then keeps that key."""
    return category in DATA_CATEGORIES and "b" in form and "B" not in form and form != form.lower()


# ---------------------------------------------------------------- composition

# How compound units (X per Y) are named in each language.
_PER = {"en": " per ", "fr": " par "}
# ... and of a count of units (fuel use: "liters per 100 km", "litres aux 100 km")
_COUNT_PER = {"en": (" per ",), "fr": (" par ", " aux ")}
_EN_TIME_EXTRA = {"HOUR": " an hour"}
_FR_TIME_EXTRA = {"HOUR": " à l'heure", "MINUTE": " à la minute", "SECOND": " à la seconde"}
_COUNT_RE = re.compile(r"^(\d+)([A-Z_]+?)S$")
_PER_SUFFIX_CATEGORIES = (4,)  # "Mbps": data rates only


def capitalise(text):
    return text[:1].upper() + text[1:] if text else text


def _names(entry):
    return [(s, p) for (s, p, c) in entry.names if c]


def _abbrs(entry):
    return [a for (a, c) in entry.abbrs if c]


def _default_symbol(entry):
    if entry.symbol:
        return entry.symbol
    if entry.abbrs:
        return entry.abbrs[0][0]
    if entry.names:
        return entry.names[0][0]
    return None


def _default_label(entry):
    if entry.label:
        return entry.label
    if entry.names:
        s, p, _ = entry.names[0]
        return capitalise(p or s)
    return None


def _default_label_one(entry):
    """The label after the number 1: the singular of the name the label is the plural of; an authored
    label without its "one" is said as it is."""
    if entry.one:
        return entry.one
    if entry.label:
        return entry.label
    if entry.names:
        return capitalise(entry.names[0][0])
    return None


def compose(identifier, entries, lang):
    """Words, label and symbol of a compound identifier X PER Y built from the
    words of X and Y; None when it is not such a compound of known parts."""
    if "PER" not in identifier:
        return None
    left, right = identifier.split("PER", 1)
    right = right[:-3] if right.endswith("_BG") else right
    count = None
    m = _COUNT_RE.match(right)
    if m and m.group(2) in entries:
        count, right = m.group(1), m.group(2)
    a, b = entries.get(left), entries.get(right)
    if a is None or b is None:
        return None
    per = _PER[lang]
    time_extra = (_EN_TIME_EXTRA if lang == "en" else _FR_TIME_EXTRA).get(right) if not count else None
    words = []

    def add(form, lemma, kind, number):
        words.append(Word(form, lemma, kind, number, False, "composed"))

    a_names, b_names = _names(a), _names(b)
    a_abbrs, b_abbrs = _abbrs(a), _abbrs(b)
    for (bs, bp) in b_names:
        b_text = "%s %s" % (count, bp or bs) if count else bs
        for (s, p) in a_names:
            lemma = s + per + b_text
            add(lemma, lemma, "n", "s")
            if p:
                add(p + per + b_text, lemma, "n", "p")
            if not count:  # "miles/hour"
                add((p or s) + "/" + b_text, lemma, "n", "p" if p else "s")
            if time_extra:
                add((p or s) + time_extra, lemma, "n", "p" if p else "s")
                if p and lang == "en":  # "a kilometer an hour"
                    add(s + time_extra, lemma, "n", "s")
        for x in a_abbrs:
            add(x + per + b_text, x + per + b_text, "a", "")
            add(x + "/" + b_text, x + "/" + b_text, "a", "")
    if count:
        # "liters per 100 km", "l per 100km", "litres aux 100 km"
        for joint in _COUNT_PER[lang]:
            for y in b_abbrs:
                for after in (count + " " + y, count + y):
                    for (s, p) in a_names:
                        lemma = s + joint + after
                        add(lemma, lemma, "n", "s")
                        if p:
                            add(p + joint + after, lemma, "n", "p")
                    for x in a_abbrs:
                        add(x + joint + after, x + joint + after, "a", "")
            if joint != per:
                for (bs, bp) in b_names:
                    for (s, p) in a_names:
                        lemma = s + joint + count + " " + (bp or bs)
                        add(lemma, lemma, "n", "s")
                        if p:
                            add(p + joint + count + " " + (bp or bs), lemma, "n", "p")
                    for x in a_abbrs:
                        add(x + joint + count + " " + (bp or bs), x + joint + count + " " + (bp or bs), "a", "")
    for y in b_abbrs:
        for x in a_abbrs:
            if count:
                add(x + "/" + count + y, x + "/" + count + y, "a", "")
                add(x + "/" + count + " " + y, x + "/" + count + " " + y, "a", "")
            else:
                add(x + "/" + y, x + "/" + y, "a", "")
                if lang == "en":  # "g per ml"
                    add(x + per + y, x + per + y, "a", "")
        if lang == "en" and not count:  # "minutes per km", "miles/hr"
            for (s, p) in a_names:
                add(s + per + y, s + per + y, "n", "s")
                if p:
                    add(p + per + y, s + per + y, "n", "p")
                add(s + "/" + y, s + per + y, "n", "s")
                if p:
                    add(p + "/" + y, s + per + y, "n", "p")
    sym_a, sym_b = _default_symbol(a), _default_symbol(b)
    label = label_one = None
    if a_names and b_names:
        s, p = a_names[0]
        bs, bp = b_names[0]
        per_b = per + ("%s %s" % (count, bp or bs) if count else bs)
        label, label_one = capitalise((p or s) + per_b), capitalise(s + per_b)
    symbol = None
    if sym_a and sym_b:
        symbol = "%s/%s%s" % (sym_a, "%s " % count if count else "", sym_b)
    return words, (label, label_one), symbol, a, b, right, count


def _per_second_suffix(a):
    """Data rates are also written with a trailing 'ps' (kbps, MBps)."""
    return [Word(x + "ps", x + "ps", "a", "", False, "composed") for x in _abbrs(a)
            if x.endswith(("b", "B", "bit"))]


# ---------------------------------------------------------------- British and US variants

# UKGALLON, USPINT, ... are named from the generic unit's words (gallon, pint).
_NATIONAL = {
    "en": {
        "UK": (("UK {}", "imperial {}", "British {}", "{} UK", "{} (UK)"), ("uk {}", "imp {}", "{} uk"), "{} (UK)"),
        "US": (("US {}", "American {}", "{} US", "{} (US)"), ("us {}", "{} us"), "{} (US)"),
    },
    "fr": {
        "UK": (("{} UK", "{} britannique"), ("{} uk", "{} imp"), "{} (UK)"),
        "US": (("{} US",), ("{} us",), "{} (US)"),
    },
}


def _plural_of(pattern, plural, lang):
    text = pattern.format(plural)
    if lang == "fr" and text.endswith(" britannique"):
        text += "s"
    return text


def national_entry(identifier, base, lang):
    names_fmt, abbrs_fmt, symbol_fmt = _NATIONAL[lang][identifier[:2]]
    e = Entry(identifier, base.line)
    for fmt in names_fmt:
        for (s, p) in _names(base):
            e.names.append((fmt.format(s), _plural_of(fmt, p, lang) if p else None, True))
    for fmt in abbrs_fmt:
        for a in _abbrs(base):
            e.abbrs.append((fmt.format(a), True))
    sym = _default_symbol(base)
    e.symbol = symbol_fmt.format(sym) if sym else None
    return e


def merge_entry(authored, derived):
    """Authored words come first; the derived ones follow unless already there."""
    if authored is None:
        return derived
    for n in derived.names:
        if n[0] not in [x[0] for x in authored.names]:
            authored.names.append(n)
    for a in derived.abbrs:
        if a[0] not in [x[0] for x in authored.abbrs]:
            authored.abbrs.append(a)
    if not authored.label:
        authored.label = _default_label(derived)
        authored.one = authored.one or _default_label_one(derived)
    if not authored.symbol:
        authored.symbol = derived.symbol
    return authored


# ---------------------------------------------------------------- loading

def load(data_dir, lang):
    voc = Vocabulary(lang)
    voc.units = read_units(os.path.join(data_dir, "units.tsv"))
    voc.by_identifier = {u.identifier: u for u in voc.units}
    voc.categories = {u.category: u.category_name for u in voc.units}
    entries, voc.ambiguous, voc.allowed, voc.cased = read_entries(os.path.join(data_dir, "vocabulary", lang + ".txt"))
    for e in entries:
        if e.key in voc.entries:
            raise VocabularyError("%s: %s is described twice" % (e.line, e.key))
        if not e.stem and e.key not in voc.by_identifier:
            raise VocabularyError("%s: %s is not a unit (use @@ for a stem)" % (e.line, e.key))
        if e.stem and e.key in voc.by_identifier:
            raise VocabularyError("%s: %s is a unit, not a stem" % (e.line, e.key))
        voc.entries[e.key] = e
    for unit in voc.units:
        ident = unit.identifier
        base = ident[2:]
        if ident[:2] in ("UK", "US") and base in voc.entries and "PER" not in base and unit.category != CURRENCY:
            voc.entries[ident] = merge_entry(voc.entries.get(ident), national_entry(ident, voc.entries[ident[2:]], lang))
    for e in voc.ambiguous:
        if "CURRENCY_" + e.fallback not in voc.by_identifier:
            raise VocabularyError("%s: fallback %s is not a currency" % (e.line, e.fallback))

    for unit in voc.units:
        entry = voc.entries.get(unit.identifier)
        composed = compose(unit.identifier, voc.entries, lang)
        words = []
        if entry is not None:
            words.extend(authored_words(entry))
        if composed is not None:
            cwords, (clabel, clabel_one), csymbol, a, b, right, count = composed
            words.extend(cwords)
            if unit.category in _PER_SUFFIX_CATEGORIES and right == "SECOND" and not count:
                words.extend(_per_second_suffix(a))
        else:
            clabel = clabel_one = csymbol = None
        unit.label = (entry.label if entry and entry.label else None) or clabel or (entry and _default_label(entry))
        authored_one = entry.one or entry.label if entry else None
        unit.label_one = authored_one or clabel_one or (entry and _default_label_one(entry))
        if unit.category == CURRENCY and entry and not entry.label and entry.names:
            unit.label = capitalise(entry.names[0][0])  # currencies are listed by their singular name
            unit.label_one = entry.one or unit.label
        unit.symbol = (entry.symbol if entry and entry.symbol else None) or csymbol or (entry and _default_symbol(entry))
        unit.alt = entry.alt if entry else None
        if unit.category == CURRENCY:
            code = unit.identifier[len("CURRENCY_"):]
            unit.symbol = (entry.symbol if entry and entry.symbol else None) or code
            words.append(Word(code, code, "a", "", False, "iso"))
        unit.words = expand(words, lang)
    return voc


def authored_words(entry):
    words = []
    for (s, p, c) in entry.names:
        words.append(Word(s, s, "n", "s" if p else "", c, "authored"))
        if p:
            words.append(Word(p, s, "n", "p", c, "authored"))
    for (a, c) in entry.abbrs:
        words.append(Word(a, a, "a", "", c, "authored"))
    return words


def expand(words, lang):
    """Adds the spelling variants of every word, keeping the first of duplicates."""
    out, seen = [], set()
    for w in words:
        for v in variants(w.form, w.kind, lang):
            if v in seen:
                continue
            seen.add(v)
            out.append(Word(v, w.lemma, w.kind, w.number, w.compose,
                            w.origin if v == w.form else w.origin + "+variant"))
    return out


# ---------------------------------------------------------------- table rows

def conversion_rows(voc):
    """(key, category, unit id) rows of the unit-name table, grouped by key, the
    rows of one key in category order then file order (the first row is the
    answer for a bare unit word).  Currencies have their own table."""
    rows, order = {}, []
    own = set()  # (key, unit id) filed from a word spelt as the key, not only from its lower case
    for unit in voc.units:
        if unit.category == CURRENCY:
            continue
        for w in unit.words:
            kept = keeps_case(w.form, unit.category)
            if w.kind == "a" and w.lemma in voc.cased:
                keys = [(w.form, True)]  # "kN": its lower case "kn" is the knot's
            elif kept:
                keys = [(w.form, True), (table_key(w.form, unit.category, w.kind), False)]
            else:
                keys = [(table_key(w.form, unit.category, w.kind), True)]
            for key, spelt in keys:
                if spelt:
                    own.add((key, unit.id))
                if key not in rows:
                    rows[key] = []
                    order.append(key)
                if (unit.category, unit.id) not in rows[key]:
                    rows[key].append((unit.category, unit.id))
    # "mb" is the megabyte's own word: the megabit, typed "Mb", leaves it that key.
    for key in order:
        spelt = {cat for cat, uid in rows[key] if (key, uid) in own}
        rows[key] = [(cat, uid) for cat, uid in rows[key] if (key, uid) in own or cat not in spelt]
    # An identifier is also a key, so that a grammar may name a unit by it; not needed where its
    # lower-case spelling is already a word (the lookup retries in lower case), wrong where that
    # word belongs to another unit.
    for unit in voc.units:
        if unit.category == CURRENCY or unit.identifier in rows:
            continue
        if unit.identifier.lower() in rows:
            continue
        rows[unit.identifier] = [(unit.category, unit.id)]
        order.append(unit.identifier)
    result = []
    for key in order:
        for (cat, uid) in sorted(rows[key], key=lambda r: r[0]):
            result.append((key, cat, uid))
    return result


def currency_rows(voc):
    """(key, type, form, code, fallback, symbol, canonical) rows of the currency table."""
    rows = []
    for unit in voc.units:
        if unit.category != CURRENCY:
            continue
        entry = voc.entries.get(unit.identifier)
        canonical = entry.names[0][0] if entry and entry.names else ""
        symbol = unit.alt or ""
        keys = set()
        for w in unit.words:
            if w.form.lower() in keys:
                continue
            keys.add(w.form.lower())
            if w.origin.startswith("iso"):
                kind = TYPE_ISO
            elif w.kind == "n":
                kind = TYPE_NAME
            else:
                kind = TYPE_SYMBOL
            form = {"s": FORM_SINGULAR, "p": FORM_PLURAL}.get(w.number, FORM_INVARIABLE)
            rows.append((w.form.lower(), kind, form, unit.id, unit.id, symbol, canonical))
    for e in voc.ambiguous:
        fallback = voc.by_identifier["CURRENCY_" + e.fallback].id
        keys = set()
        for w in expand(authored_words(e), voc.lang):
            if w.form.lower() in keys:
                continue
            keys.add(w.form.lower())
            kind = TYPE_NAME if w.kind == "n" else TYPE_SYMBOL
            form = {"s": FORM_SINGULAR, "p": FORM_PLURAL}.get(w.number, FORM_INVARIABLE)
            rows.append((w.form.lower(), kind, form, 0, fallback, e.currency_symbol, e.key))
    return rows
