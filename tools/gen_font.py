#!/usr/bin/env python3
"""Builds a dot-matrix TrueType font from a glyph grid file (data/fonts/*.txt).

    gen_font.py GRID OUT.ttf

Every "#" of a glyph's rows becomes a square dot; rows are read top first and the last one stands on
the baseline. The grid file names the family, the cell and dot sizes in font units and the advance in
cells. Needs Debian's python3-fonttools.
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen


def read_grid(path):
    settings, glyphs, current = {}, [], None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if line.startswith("#") and current is None:
                continue
            if not line.strip():
                current = None
                continue
            words = line.split()
            if words[0] == "glyph":
                current = {"name": words[1], "code": int(words[2], 0), "rows": []}
                glyphs.append(current)
            elif current is not None:
                if set(line) - {".", "#"}:
                    sys.exit(f"{path}:{number}: a row has only '.' and '#'")
                current["rows"].append(line)
            elif len(words) == 2:
                settings[words[0]] = words[1]
            else:
                sys.exit(f"{path}:{number}: not understood: {line}")
    for key in ("family", "cell", "dot", "advance"):
        if key not in settings:
            sys.exit(f"{path}: no {key} line")
    return settings, glyphs


def dots(rows, cell, dot):
    pen = TTGlyphPen(None)
    inset = (cell - dot) // 2
    height = len(rows)
    for r, row in enumerate(rows):
        y = (height - 1 - r) * cell + inset
        for c, mark in enumerate(row):
            if mark != "#":
                continue
            x = c * cell + inset
            # Clockwise outer contour, as TrueType wants.
            pen.moveTo((x, y))
            pen.lineTo((x, y + dot))
            pen.lineTo((x + dot, y + dot))
            pen.lineTo((x + dot, y))
            pen.closePath()
    return pen.glyph()


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: gen_font.py GRID OUT.ttf")
    settings, glyphs = read_grid(sys.argv[1])
    family, cell, dot = settings["family"], int(settings["cell"]), int(settings["dot"])
    advance = int(settings["advance"]) * cell
    rows_high = max([len(g["rows"]) for g in glyphs] + [1])
    ascent, descent = rows_high * cell + cell, cell
    upm = 1000
    names = [".notdef"] + [g["name"] for g in glyphs]
    fb = FontBuilder(upm, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({g["code"]: g["name"] for g in glyphs})
    outlines = {".notdef": dots([], cell, dot)}
    for g in glyphs:
        outlines[g["name"]] = dots(g["rows"], cell, dot)
    fb.setupGlyf(outlines)
    fb.setupHorizontalMetrics({name: (advance, 0) for name in names})
    fb.setupHorizontalHeader(ascent=ascent, descent=-descent)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=ascent, sTypoDescender=-descent, usWinAscent=ascent, usWinDescent=descent)
    fb.setupPost()
    fb.save(sys.argv[2])


if __name__ == "__main__":
    main()
