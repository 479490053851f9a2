#!/usr/bin/env python3
"""Runs the golden queries of grammar_queries.tsv through the conversion grammars of the bundle and
checks the command markup they produce.

  check_grammar.py BUNDLE_DIR DELA_DIR QUERIES.tsv

The queries are matched the way the engine's pipeline reads them (normalised, cut into tokens,
looked up in the unit and currency dictionaries, the grammar applied from the first token that
starts a match, longest match, its output taken): a model of those tools kept small on purpose,
so that the grammar can be checked on its own.  A query must be matched whole, with one output.

Expected results are written compactly, items separated by "|":
  10:km          <convert-from value="10" unit="km"/>
  3:             <convert-from value="3" unit=""/> (the implied smaller unit)
  >miles         <convert-to unit="miles"/>
  @mph           <convert-unit unit="mph"/>
  #speed         <convert-category category="speed"/>
  -              no match at all (the calculator gets the query)
Python 3 standard library only.
"""

import os
import sys
import xml.etree.ElementTree as ET


def read_utf16_lines(path):
    with open(path, "rb") as f:
        text = f.read().decode("utf-16")
    return [l for l in text.replace("\r\n", "\n").split("\n") if l]


class Grammar:
    def __init__(self, lines):
        assert int(lines[0]) == 1, "one graph expected"
        i, self.states = 2, []
        while not lines[i].startswith("f"):
            parts = lines[i].split()
            nums = [int(x) for x in parts[1:]]
            self.states.append((parts[0] == "t", list(zip(nums[0::2], nums[1::2]))))
            i += 1
        self.tags = []
        for line in lines[i + 1:]:
            if line == "f":
                break
            body = line[1:]
            cut = body.find("/", 1)
            self.tags.append((body, None) if cut < 0 else (body[:cut], body[cut + 1:]))


class Dictionary:
    """Entries as Dico would find them: forms in dictionary spelling, codes as sets."""

    def __init__(self, paths):
        self.entries = {}
        for path in paths:
            for line in read_utf16_lines(path):
                form, lemma, codes = self.parse(line)
                self.entries.setdefault(form, []).append((lemma, codes))
        self.longest = max(len(f) for f in self.entries)

    @staticmethod
    def parse(line):
        fields, cur, i = [], "", 0
        while i < len(line):
            c = line[i]
            if c == "\\":
                cur += line[i + 1]
                i += 2
                continue
            if (c == "," and not fields) or (c == "." and len(fields) == 1):
                fields.append(cur)
                cur = ""
            else:
                cur += c
            i += 1
        codes = set(cur.split(":")[0].split("+"))
        return fields[0], fields[1], codes


class NoWords:
    entries, longest = {}, 0


NO_WORDS = NoWords()


def letters_match(dic, text):
    return len(dic) == len(text) and all(d == t or d.upper() == t for d, t in zip(dic, text))


def tokenize(text):
    tokens, i = [], 0
    while i < len(text):
        c = text[i]
        if c.isspace():
            while i < len(text) and text[i].isspace():
                i += 1
            tokens.append(" ")
        elif c.isalpha():
            j = i
            while j < len(text) and text[j].isalpha():
                j += 1
            tokens.append(text[i:j])
            i = j
        else:
            tokens.append(c)
            i += 1
    return tokens


class Matcher:
    def __init__(self, grammar, dictionary, tokens):
        self.g, self.tokens = grammar, tokens
        # Dictionary words at each position: (last token index, codes); compounds over spaces too.
        self.words = {}
        for p in range(len(tokens)):
            if tokens[p] == " ":
                continue
            text = ""
            for e in range(p, len(tokens)):
                text += tokens[e]
                if len(text) > dictionary.longest:
                    break
                if tokens[e] == " ":
                    continue
                for form, readings in dictionary.entries.items():
                    if letters_match(form, text):
                        for lemma, codes in readings:
                            self.words.setdefault(p, []).append((e, lemma, codes))

    def token(self, p):
        return self.tokens[p] if 0 <= p < len(self.tokens) else None

    def run(self, origin):
        self.results = []
        self.explore(0, origin, [], {}, 0)
        return self.results

    def explore(self, state, p, out, variables, depth):
        if depth > 2000:
            raise RuntimeError("grammar too deep")
        final, edges = self.g.states[state]
        if final:
            self.results.append((p - 1, "".join(out)))
        t0 = self.token(p)
        pp = p + 1 if t0 == " " else p
        t = self.token(pp)
        for tag_number, target in edges:
            inp, output = self.g.tags[tag_number]
            moves = []  # (new position, variables)
            if inp == "<E>":
                moves.append((p, variables))
            elif inp == " ":
                if t0 == " ":
                    moves.append((p + 1, variables))
            elif inp == "#":
                if t0 != " ":
                    moves.append((p, variables))
            elif inp.startswith("$") and inp.endswith("("):
                if t is not None:
                    v = dict(variables)
                    v[inp[1:-1]] = (pp, None)
                    moves.append((p, v))
            elif inp.startswith("$") and inp.endswith(")"):
                v = dict(variables)
                name = inp[1:-1]
                v[name] = (v.get(name, (None, None))[0], p)
                moves.append((p, v))
            elif t is None or t in ("{S}",):
                continue
            elif inp == "<NB>":
                if t.isdigit():
                    e = pp
                    while self.token(e + 1) is not None and self.token(e + 1).isdigit():
                        e += 1
                    moves.append((e + 1, variables))
            elif inp.startswith("<") and "." in inp and inp.endswith(">"):
                # As the engine does: the longest compound word with the lemma (when the tag names one)
                # and the codes, then the token itself.
                lemma, _, codes = inp[1:-1].partition(".")
                wanted = set(codes.split("+"))
                ends = [e for e, found, codes in self.words.get(pp, [])
                        if wanted <= codes and lemma in ("", found)]
                for e in sorted({max(ends, default=pp)} - {pp}) + ([pp] if pp in ends else []):
                    moves.append((e + 1, variables))
            elif letters_match(inp, t):
                moves.append((pp + 1, variables))
            for position, v in moves:
                text = self.expand(output, v) if output else ""
                self.explore(target, position, out + [text], v, depth + 1)

    def expand(self, output, variables):
        result, i = "", 0
        while i < len(output):
            c = output[i]
            if c != "$":
                result += c
                i += 1
                continue
            j = output.index("$", i + 1)
            name = output[i + 1:j]
            if name == "":
                result += "$"
            else:
                start, end = variables.get(name, (None, None))
                if start is not None and end is not None:
                    result += "".join(self.tokens[start:end])
            i = j + 1
        return result


def normalize(text, rules):
    for a, b in rules:
        text = text.replace(a, b)
    return text


def analyse(grammar, dictionary, rules, query):
    tokens = ["{S}"] + tokenize(normalize(query, rules)) + ["{S}"]
    m = Matcher(grammar, dictionary, tokens)
    for origin in range(1, len(tokens) - 1):
        if tokens[origin] == " ":
            continue
        results = m.run(origin)
        if not results:
            continue
        end = max(e for e, _ in results)
        outputs = sorted({o for e, o in results if e == end})
        return origin, end, outputs, tokens
    return None


def expected_markup(compact):
    items = []
    for item in compact.split("|"):
        item = item.strip()
        if item.startswith(">"):
            items.append(("convert-to", {"unit": item[1:]}))
        elif item.startswith("@"):
            items.append(("convert-unit", {"unit": item[1:]}))
        elif item.startswith("#"):
            items.append(("convert-category", {"category": item[1:]}))
        else:
            value, _, unit = item.partition(":")
            items.append(("convert-from", {"value": value, "unit": unit}))
    return items


def parsed_markup(xml):
    root = ET.fromstring(xml)
    if root.tag != "note" or len(root) != 1 or root[0].tag != "conversion":
        raise ValueError("not <note><conversion>")
    return [(e.tag, dict(e.attrib)) for e in root[0]]


def rule_errors():
    """The rule compiler refuses what it cannot compile faithfully, naming the place."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
    import gen_grammar
    bad = {
        "main = @nothing ;": "unknown rule @nothing",
        "main = a @main ;": "refers to itself",
        "main = a {cost $5} ;": "write $$",
        "main = a": "';' expected",
        "main = a ;\nmain = b ;": "defined twice",
        "other = a ;": "no rule named main",
        "main = (a | b ;": "')' expected",
    }
    failures = []
    for text, message in bad.items():
        try:
            gen_grammar.compile_rules(text, "test.rules")
            failures.append("rules %r compiled" % text)
        except gen_grammar.RuleError as e:
            if message not in str(e):
                failures.append("rules %r: %s" % (text, e))
    fst2 = gen_grammar.compile_rules('main = {<a>} to ("x y" | _ <NB>)? {$$} ;', "test.rules")
    if "%<E>/<a>" not in fst2 or "%to" not in fst2 or "%x" not in fst2 or "% " not in fst2 or "%<E>/$$" not in fst2:
        failures.append("unexpected tags:\n" + fst2)
    if "%#" not in gen_grammar.compile_rules("main = a ~ b ;", "test.rules"):
        failures.append("~ is not the engine's no-space tag")
    # Alternatives that begin alike share their beginning, and those that end alike their end.
    fst2 = gen_grammar.compile_rules("main = $v( x y $v) {a} | $v( x z $v) {a} | x ;", "test.rules")
    states = [l for l in fst2.split("\n")[2:] if l[:1] in (":", "t")]
    if repeated_labels(states) or len(states) != 6:
        failures.append("alike beginnings or ends not shared:\n" + fst2)
    # A loop is entered only through what comes before it, even at the end of an optional part.
    fst2 = gen_grammar.compile_rules("main = a (x (y {Y})*)? ;", "test.rules")
    for query, whole in (("a", True), ("a x y y", True), ("a y", False), ("a x", True)):
        found = analyse(Grammar([l for l in fst2.split("\n") if l]), NO_WORDS, [], query)
        if (found is not None and found[:2] == (1, len(found[3]) - 2)) != whole:
            failures.append("%r is %s by:\n%s" % (query, "refused" if whole else "matched whole", fst2))
    return failures


def repeated_labels(state_lines):
    """The states (as .fst2 lines) that leave by two transitions of one tag: Locate would walk the
    same text again for each."""
    repeated = []
    for n, line in enumerate(state_lines):
        tags = line.split()[1::2]
        if len(set(tags)) != len(tags):
            repeated.append(n)
    return repeated


def main(argv):
    bundle, dela, queries = argv
    rules = []
    for line in read_utf16_lines(os.path.join(bundle, "Norm.txt")):
        a, _, b = line.partition("\t")
        rules.append((a, b))
    languages = {}
    failures, count = rule_errors(), 0
    with open(queries, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            lang, query, compact = line.split("\t")
            if lang not in languages:
                languages[lang] = (Grammar(read_utf16_lines(os.path.join(bundle, lang + "_Conversions.fst2"))),
                                   Dictionary([os.path.join(dela, "%s_%s.dic" % (lang, d))
                                               for d in ("conversions", "currencies")]))
            grammar, dictionary = languages[lang]
            count += 1
            where = "line %d (%s) %r" % (n, lang, query)
            found = analyse(grammar, dictionary, rules, query)
            if compact == "-":
                if found is not None:
                    failures.append("%s: matched %s" % (where, found[2]))
                continue
            if found is None:
                failures.append("%s: no match" % where)
                continue
            origin, end, outputs, tokens = found
            if len(outputs) != 1:
                failures.append("%s: %d different outputs:\n    %s" % (where, len(outputs), "\n    ".join(outputs)))
                continue
            uncovered = [t for t in tokens[1:origin] + tokens[end + 1:-1] if t not in (" ", "?")]
            if uncovered:
                failures.append("%s: matched %r only" % (where, "".join(tokens[origin:end + 1])))
                continue
            try:
                got = parsed_markup(outputs[0])
            except (ET.ParseError, ValueError) as e:
                failures.append("%s: bad markup %s: %s" % (where, outputs[0], e))
                continue
            if got != expected_markup(compact):
                failures.append("%s:\n    got      %s\n    expected %s" % (where, outputs[0], compact))
    for lang, (grammar, _) in sorted(languages.items()):
        lines = [" ".join(["t" if final else ":"] + ["%d %d" % e for e in edges])
                 for final, edges in grammar.states]
        repeated = repeated_labels(lines)
        if repeated:
            failures.append("%s grammar: states %s leave twice by one tag" % (lang, repeated[:10]))
        copies = len(lines) - len(set(lines))
        if copies:
            failures.append("%s grammar: %d states are copies of others" % (lang, copies))
    for f in failures:
        print(f)
    print("%d queries, %d failures" % (count, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
