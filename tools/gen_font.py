#!/usr/bin/env python3
"""Builds a TrueType font from a glyph source file (data/fonts/*.txt).

    gen_font.py SOURCE OUT.ttf

A source names the family and a few numbers, then its glyphs. A glyph is drawn either as a grid of
dots (a dot-matrix font: every "#" of its rows becomes a square dot, rows read top first, the last one
on the baseline) or as polygons (a segment font: the glyph line lists the shapes it is made of). All
numbers are font units of an em of 1000, y upwards from the baseline. Needs Debian's python3-fonttools.

Settings, one a line:
    family NAME...       the family name fontconfig finds the font by (may contain spaces)
    advance N            the advance of every glyph that gives none of its own
    cell N, dot N        grids: the side of a grid cell and of the dot drawn in it
    ascent N, descent N  the line's extent above and below the baseline (grids: one cell above the
                         highest grid, one below the baseline, unless given)
    thickness N, gap N   bars: their width, and how far each end stops short of its end point
    slant F              polygons lean right by F × y (an italic without a second drawing)
Shapes:
    bar NAME X0,Y0 X1,Y1 [T]  a segment from one centre point to the other with pointed ends, T thick
                              (the thickness setting when not given)
    poly NAME X,Y X,Y ...     a polygon
Glyphs:
    glyph NAME CODEPOINT [advance N] [SHAPE ...]
followed, for a grid glyph, by its rows; a glyph with neither rows nor shapes is blank (a space).
"""
import math
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

UNITS_PER_EM = 1000
NUMBERS = ("advance", "cell", "dot", "ascent", "descent", "thickness", "gap")


def fail(where, message):
    sys.exit(f"{where}: {message}")


def point(text, where):
    try:
        x, y = text.split(",")
        return float(x), float(y)
    except ValueError:
        fail(where, f"{text!r} is not X,Y")


def bar(start, end, thickness, gap, where):
    """The hexagon of a display segment from start to end: as wide as thickness, its ends pointed."""
    (x0, y0), (x1, y1) = start, end
    length = math.hypot(x1 - x0, y1 - y0)
    half = thickness / 2
    if length <= 2 * (gap + half):
        fail(where, "the bar is too short for its thickness and gap")
    ux, uy = (x1 - x0) / length, (y1 - y0) / length
    nx, ny = -uy, ux
    ax, ay = x0 + gap * ux, y0 + gap * uy
    bx, by = x1 - gap * ux, y1 - gap * uy
    return [(ax, ay), (ax + half * (ux + nx), ay + half * (uy + ny)),
            (bx + half * (nx - ux), by + half * (ny - uy)), (bx, by),
            (bx - half * (ux + nx), by - half * (uy + ny)), (ax + half * (ux - nx), ay + half * (uy - ny))]


def read_source(path):
    settings, shapes, glyphs, current = {"slant": 0.0}, {}, [], None
    bars = []  # (name, start, end, thickness or None, where): drawn once the settings are known
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            where = f"{path}:{number}"
            line = raw.rstrip("\n")
            if line.startswith("#") and current is None:
                continue
            if not line.strip():
                current = None
                continue
            words = line.split()
            if current is not None and words[0] != "glyph":
                if set(line) - {".", "#"}:
                    fail(where, "a row has only '.' and '#'")
                current["rows"].append(line)
            elif words[0] == "glyph":
                if len(words) < 3:
                    fail(where, "a glyph is 'glyph NAME CODEPOINT [advance N] [SHAPE ...]'")
                current = {"name": words[1], "code": int(words[2], 0), "rows": [], "advance": None,
                           "parts": words[3:], "where": where}
                if current["parts"][:1] == ["advance"]:
                    if len(current["parts"]) < 2:
                        fail(where, "advance needs a number")
                    current["advance"] = int(current["parts"][1])
                    current["parts"] = current["parts"][2:]
                glyphs.append(current)
            elif words[0] == "family" and len(words) >= 2:
                settings["family"] = " ".join(words[1:])
            elif words[0] in NUMBERS and len(words) == 2:
                settings[words[0]] = int(words[1])
            elif words[0] == "slant" and len(words) == 2:
                settings["slant"] = float(words[1])
            elif words[0] == "bar" and len(words) in (4, 5):
                thickness = int(words[4]) if len(words) == 5 else None
                bars.append((words[1], point(words[2], where), point(words[3], where), thickness, where))
            elif words[0] == "poly" and len(words) >= 5:
                shapes[words[1]] = [point(w, where) for w in words[2:]]
            else:
                fail(where, f"not understood: {line}")
    for key in ("family", "advance"):
        if key not in settings:
            fail(path, f"no {key} line")
    if bars and not {"thickness", "gap"} <= settings.keys():
        fail(path, "bars need thickness and gap lines")
    for name, start, end, thickness, where in bars:
        shapes[name] = bar(start, end, thickness or settings["thickness"], settings["gap"], where)
    for glyph in glyphs:
        if glyph["rows"] and glyph["parts"]:
            fail(glyph["where"], "a glyph is drawn as rows or as shapes, not both")
        if glyph["rows"] and not {"cell", "dot"} <= settings.keys():
            fail(glyph["where"], "grid glyphs need cell and dot lines")
        for part in glyph["parts"]:
            if part not in shapes:
                fail(glyph["where"], f"no shape named {part}")
    return settings, shapes, glyphs


def add_contour(pen, points):
    """One closed contour, turned clockwise as TrueType wants an outer contour."""
    area = sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]))
    if area > 0:
        points = points[::-1]
    pen.moveTo(points[0])
    for p in points[1:]:
        pen.lineTo(p)
    pen.closePath()


def outline(glyph, settings, shapes):
    pen = TTGlyphPen(None)
    if glyph["rows"]:
        cell, dot = settings["cell"], settings["dot"]
        inset = (cell - dot) // 2
        height = len(glyph["rows"])
        for r, row in enumerate(glyph["rows"]):
            y = (height - 1 - r) * cell + inset
            for c, mark in enumerate(row):
                if mark == "#":
                    x = c * cell + inset
                    add_contour(pen, [(x, y), (x, y + dot), (x + dot, y + dot), (x + dot, y)])
    slant = settings["slant"]
    for part in glyph["parts"]:
        add_contour(pen, [(round(x + slant * y), round(y)) for x, y in shapes[part]])
    return pen.glyph()


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: gen_font.py SOURCE OUT.ttf")
    settings, shapes, glyphs = read_source(sys.argv[1])
    cell = settings.get("cell", 0)
    rows_high = max([len(g["rows"]) for g in glyphs] + [1])
    ascent = settings.get("ascent", rows_high * cell + cell)
    descent = settings.get("descent", cell)
    family = settings["family"]
    names = [".notdef"] + [g["name"] for g in glyphs]
    fb = FontBuilder(UNITS_PER_EM, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({g["code"]: g["name"] for g in glyphs})
    outlines = {".notdef": TTGlyphPen(None).glyph()}
    for g in glyphs:
        outlines[g["name"]] = outline(g, settings, shapes)
    fb.setupGlyf(outlines)
    advances = {".notdef": settings["advance"]}
    advances.update({g["name"]: g["advance"] or settings["advance"] for g in glyphs})
    fb.setupHorizontalMetrics({name: (advances[name], 0) for name in names})
    fb.setupHorizontalHeader(ascent=ascent, descent=-descent)
    fb.setupNameTable({"familyName": family, "styleName": "Regular",
                       "psName": family.replace(" ", "") + "-Regular"})
    fb.setupOS2(sTypoAscender=ascent, sTypoDescender=-descent, usWinAscent=ascent, usWinDescent=descent)
    fb.setupPost()
    # Renamed into place: a new entry changes the folder's time, by which fontconfig tells that its cache
    # of the folder is out of date (a file rewritten in place would keep the old glyphs in use).
    temporary = sys.argv[2] + ".tmp"
    fb.save(temporary)
    os.replace(temporary, sys.argv[2])


if __name__ == "__main__":
    main()
