#!/usr/bin/env python3
"""Compiles a conversion grammar written in rules (data/grammar/<lang>.rules) into the engine's
text grammar format (.fst2, UTF-16 little-endian with a byte-order mark).

  gen_grammar.py RULES OUTPUT.fst2

The rule format and how outputs make the command markup are described in data/README.md ("Grammar
rules").
Python 3 standard library only.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vocabulary  # noqa: E402


class RuleError(Exception):
    pass


_TOKEN_RE = re.compile(r"""
    (?P<space>\s+)
  | (?P<comment>\#[^\n]*)
  | (?P<ref>@[A-Za-z_][A-Za-z0-9_]*)
  | (?P<quoted>"(?:[^"\\]|\\.)*")
  | (?P<tag><[^<>\s]+>)
  | (?P<output>\{[^{}]*\})
  | (?P<var>\$[A-Za-z_][A-Za-z0-9_]*[()])
  | (?P<op>[()|?*+=;])
  | (?P<word>[^\s()|?*+=;"<>{}@\#]+)
""", re.X)


def lex(text, where):
    pos, out = 0, []
    while pos < len(text):
        m = _TOKEN_RE.match(text, pos)
        if not m:
            line = text.count("\n", 0, pos) + 1
            raise RuleError("%s:%d: cannot read %r" % (where, line, text[pos:pos + 20]))
        kind = m.lastgroup
        if kind not in ("space", "comment"):
            out.append((kind, m.group(), text.count("\n", 0, pos) + 1))
        pos = m.end()
    return out


def split_literal(text):
    """The tokens a literal stands for, as the engine cuts text: runs of letters, and every other
    character on its own; blanks only separate."""
    tokens, word = [], ""
    for c in text:
        if c.isalpha():
            word += c
            continue
        if word:
            tokens.append(word)
            word = ""
        if not c.isspace():
            tokens.append(c)
    if word:
        tokens.append(word)
    return tokens


# ---------------------------------------------------------------- parsing into expression trees
# Trees: ("seq", [items]), ("alt", [items]), ("opt", e), ("star", e), ("plus", e),
#        ("tag", input, output), ("ref", name), ("lit", text)

class Parser:
    def __init__(self, tokens, where):
        self.tokens, self.pos, self.where = tokens, 0, where

    def peek(self):
        return self.tokens[self.pos] if self.pos < len(self.tokens) else (None, None, 0)

    def take(self):
        t = self.peek()
        self.pos += 1
        return t

    def fail(self, message):
        raise RuleError("%s:%d: %s" % (self.where, self.peek()[2] or self.tokens[-1][2], message))

    def rules(self):
        rules = {}
        while self.peek()[0] is not None:
            kind, name, _ = self.take()
            if kind != "word" or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
                self.fail("a rule name expected, found %r" % name)
            if self.take()[1] != "=":
                self.fail("'=' expected after %s" % name)
            if name in rules:
                self.fail("rule %s defined twice" % name)
            rules[name] = self.alternatives()
            if self.take()[1] != ";":
                self.fail("';' expected at the end of rule %s" % name)
        return rules

    def alternatives(self):
        items = [self.sequence()]
        while self.peek()[1] == "|" and self.peek()[0] == "op":
            self.take()
            items.append(self.sequence())
        return items[0] if len(items) == 1 else ("alt", items)

    def sequence(self):
        items = []
        while True:
            kind, text, _ = self.peek()
            if kind is None or (kind == "op" and text in "|);"):
                break
            items.append(self.postfix())
        return ("seq", items)

    def postfix(self):
        e = self.atom()
        while self.peek()[0] == "op" and self.peek()[1] in "?*+":
            e = ({"?": "opt", "*": "star", "+": "plus"}[self.take()[1]], e)
        return e

    def atom(self):
        kind, text, _ = self.take()
        if kind == "op" and text == "(":
            e = self.alternatives()
            if self.take()[1] != ")":
                self.fail("')' expected")
            return e
        if kind == "ref":
            return ("ref", text[1:])
        if kind == "quoted":
            return ("lit", re.sub(r"\\(.)", r"\1", text[1:-1]))
        if kind == "word":
            if text == "_":
                return ("tag", " ", None)
            if text == "~":
                return ("tag", "#", None)  # the engine's "no space here"
            return ("lit", text)
        if kind == "tag":
            return ("tag", text, None)
        if kind == "var":
            return ("tag", text, None)
        if kind == "output":
            return ("tag", "<E>", text[1:-1])
        self.fail("unexpected %r" % text)


# ---------------------------------------------------------------- automaton

class Automaton:
    """A nondeterministic automaton whose transitions carry (input, output) tags or nothing."""

    def __init__(self):
        self.edges = []  # per state: list of (label or None, target)

    def state(self):
        self.edges.append([])
        return len(self.edges) - 1

    def edge(self, a, label, b):
        self.edges[a].append((label, b))


class Compiler:
    def __init__(self, rules, strip_accents):
        self.rules, self.strip_accents = rules, strip_accents
        self.a = Automaton()
        self.expanding = []

    def literal_alternatives(self, text):
        spellings = [text]
        if self.strip_accents:
            plain = vocabulary.strip_diacritics(text)
            if plain != text:
                spellings.append(plain)
        return spellings

    def build(self, e, start):
        """Adds e from state start; returns its end state."""
        a, kind = self.a, e[0]
        if kind == "seq":
            for item in e[1]:
                start = self.build(item, start)
            return start
        if kind == "alt":
            end = a.state()
            for item in e[1]:
                a.edge(self.build(item, start), None, end)
            return end
        if kind == "opt":
            end = self.build(e[1], start)
            a.edge(start, None, end)
            return end
        if kind in ("star", "plus"):
            loop = a.state()
            a.edge(start, None, loop)
            end = self.build(e[1], loop)
            a.edge(end, None, loop)
            # Left by a state of its own: an optional element ending here would otherwise skip to
            # the loop and enter it without what goes before ("x (y)*" made optional took "y" alone).
            after = a.state()
            a.edge(loop if kind == "star" else end, None, after)
            return after
        if kind == "tag":
            end = a.state()
            a.edge(start, (e[1], e[2]), end)
            return end
        if kind == "lit":
            end = a.state()
            for spelling in self.literal_alternatives(e[1]):
                tokens = split_literal(spelling)
                if not tokens:
                    raise RuleError("empty literal %r" % e[1])
                s = start
                for k, tok in enumerate(tokens):
                    t = end if k == len(tokens) - 1 else a.state()
                    a.edge(s, (tok.lower(), None), t)
                    s = t
            return end
        if kind == "ref":
            name = e[1]
            if name not in self.rules:
                raise RuleError("unknown rule @%s" % name)
            if name in self.expanding:
                raise RuleError("rule @%s refers to itself" % name)
            self.expanding.append(name)
            end = self.build(self.rules[name], start)
            self.expanding.pop()
            return end
        raise RuleError("internal: %r" % (e,))

    def compile(self):
        if "main" not in self.rules:
            raise RuleError("no rule named main")
        start = self.a.state()
        final = self.build(self.rules["main"], start)
        return merge_equivalent(merge_alike(eliminate_empty(self.a, start, final)))


def eliminate_empty(a, start, final):
    """Removes the unlabelled transitions: each state takes the labelled transitions of the states
    it reaches without input, and is final when it reaches the final state.  Returns the states
    reachable from start, renumbered with start first, as (final flag, [(label, target)])."""
    closure_cache = {}

    def closure(s):
        if s not in closure_cache:
            seen, stack = {s}, [s]
            while stack:
                for label, t in a.edges[stack.pop()]:
                    if label is None and t not in seen:
                        seen.add(t)
                        stack.append(t)
            closure_cache[s] = seen
        return closure_cache[s]

    number, order = {start: 0}, [start]
    result = []
    i = 0
    while i < len(order):
        s = order[i]
        i += 1
        reach = closure(s)
        edges = []
        for r in sorted(reach):
            for label, t in a.edges[r]:
                if label is None:
                    continue
                if t not in number:
                    number[t] = len(order)
                    order.append(t)
                if (label, number[t]) not in edges:
                    edges.append((label, number[t]))
        result.append((final in reach, edges))
    return result


def merge_alike(states):
    """Makes every state's labels distinct: the transitions of a state that carry the same label go
    to one state that does what their targets did (each a set of the given states).  Locate follows
    each transition on its own, so alternatives that begin alike (the variable and output opened
    before every form of an amount) would be walked again for each; merged, what they share is
    walked once, and the paths matched and their outputs stay the same.  Returns the new states,
    start first, in the form eliminate_empty gives."""
    number, order = {(0,): 0}, [(0,)]
    result = []
    i = 0
    while i < len(order):
        members = order[i]
        i += 1
        targets = {}  # label -> targets, labels in the order met
        for s in members:
            for label, t in states[s][1]:
                into = targets.setdefault(label, [])
                if t not in into:
                    into.append(t)
        edges = []
        for label, into in targets.items():
            key = tuple(sorted(into))
            if key not in number:
                number[key] = len(order)
                order.append(key)
            edges.append((label, number[key]))
        result.append((any(states[s][0] for s in members), edges))
    return result


def merge_equivalent(states):
    """Makes one state of the states that do the same: equally final, with the same labels in the
    same order to states that do the same.  The many copies of a rule's end (an amount's unit, the
    targets after every form of a value) become one, which the engine prepares once.  The order of
    the transitions is kept, so Locate tries the paths as before.  Returns the states, start first."""
    group = [1 if final else 0 for final, _ in states]
    count = len(set(group))
    while True:
        names = {}
        group = [names.setdefault((group[s], tuple((label, group[t]) for label, t in edges)), len(names))
                 for s, (_, edges) in enumerate(states)]
        if len(names) == count:
            break
        count = len(names)
    # Renumbered in the order the states are reached from the start.
    number, order = {group[0]: 0}, [0]
    result = []
    i = 0
    while i < len(order):
        final, edges = states[order[i]]
        i += 1
        renumbered = []
        for label, t in edges:
            if group[t] not in number:
                number[group[t]] = len(order)
                order.append(t)
            renumbered.append((label, number[group[t]]))
        result.append((final, renumbered))
    return result


# ---------------------------------------------------------------- .fst2 text

def tag_line(label):
    inp, out = label
    line = "%" + inp
    if out is not None:
        line += "/" + out
    return line


def fst2_text(states, name):
    tags = [("<E>", None)]
    index = {tags[0]: 0}
    lines = ["0000000001", "-1 " + name]
    for final, edges in states:
        parts = ["t" if final else ":"]
        for label, target in edges:
            if label not in index:
                index[label] = len(tags)
                tags.append(label)
            parts.append("%d %d" % (index[label], target))
        lines.append(" ".join(parts) + " ")
    lines.append("f ")
    lines.extend(tag_line(t) for t in tags)
    lines.append("f")
    return "\n".join(lines) + "\n"


def check_outputs(states):
    """Outputs are engine output text: a "$" must open a variable reference or be doubled."""
    for _, edges in states:
        for (inp, out), _ in edges:
            if out is None:
                continue
            rest = re.sub(r"\$\$|\$[A-Za-z0-9_]+\$", "", out)
            if "$" in rest:
                raise RuleError("output %r: write $$ for a dollar sign" % out)


def split_directives(text):
    """(rules, strip_accents): the text with its "%accents" line blanked (line numbers stay), and
    whether it had one, i.e. the grammar also reads its words without their accents."""
    strip_accents = False
    body = []
    for line in text.split("\n"):
        if line.strip() == "%accents":
            strip_accents = True
            body.append("")
        else:
            body.append(line)
    return "\n".join(body), strip_accents


def compile_rules(text, where, name="Conversions"):
    text, strip_accents = split_directives(text)
    rules = Parser(lex(text, where), where).rules()
    states = Compiler(rules, strip_accents).compile()
    check_outputs(states)
    return fst2_text(states, name)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[0], encoding="utf-8") as f:
        text = f.read()
    try:
        fst2 = compile_rules(text, argv[0])
    except RuleError as e:
        sys.stderr.write("gen_grammar: %s\n" % e)
        return 1
    with open(argv[1], "wb") as f:
        f.write(("\ufeff" + fst2).encode("utf-16-le"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
