#!/usr/bin/env python3
"""Renders the bundle's pictures from the SVG sources of data/art, as data/art/manifest.txt lists them.

    gen_art.py outputs MANIFEST
        prints the bundle file names the manifest asks for, one a line (for the build)
    gen_art.py render MANIFEST STRINGS_DIR WORK_DIR BUNDLE_DIR FONT_DIR
        writes them into BUNDLE_DIR

Plain pictures are their own SVG (or the SVG named after "from"); sheets are composed here into
WORK_DIR (the menu icons stacked, or the menu labels set in DejaVu Sans Bold, from
STRINGS_DIR/<lang>.strings) and then rendered. A picture of a language fills the texts of its SVG from
art/texts/<lang>.strings, a lit picture (a button's highlighted state) is its SVG brightened with a
glow, and a grey picture (white and black text over clear ground) is stored as grey and alpha by
optipng, half the bytes of its colours. Every file is rendered by rsvg-convert at the pixel size of its variant, with text through the
bundle's own fontconfig file (BUNDLE_DIR/fonts/fonts.conf), so the same sources give the same pictures.
Texts are fitted with the advance widths of FONT_DIR's DejaVu Sans: a menu name too wide for its strip
gets a smaller size, then two lines; a text of a picture gets a smaller size. A picture already newer
than its sources is left as it is.
"""

import concurrent.futures
import os
import re
import struct
import subprocess
import sys
from xml.sax.saxutils import escape

LABEL_FONT_FILE = "DejaVuSans-Bold.ttf"
TEXT_FONT_FILE = "DejaVuSans.ttf"
LABEL_FONT_FAMILY = "DejaVu Sans"
LANGUAGE = re.compile(r"[a-z][a-z]")


class ArtError(Exception):
    pass


# --- The manifest ---------------------------------------------------------------------------------

class Variant:
    def __init__(self, suffix, width, height):
        self.suffix = suffix  # "" for 1x, "@2x", or the suffix of SUFFIX=WxH
        self.width = width  # pixels
        self.height = height


class Picture:
    def __init__(self, name, width, height, variants, source):
        self.name = name
        self.width = width  # points
        self.height = height
        self.variants = variants
        self.source = source  # [] (NAME.svg), ["icons"], ["labels", LANG] or ["FILE.svg", LANG/"lit"/"grey" ...]

    def file_name(self, variant):
        return "%s%s.png" % (self.name, variant.suffix)


class Manifest:
    def __init__(self, folder):
        self.folder = folder
        self.entries = []  # (name, label key), in sheet order
        self.pictures = []


def parse_size(text, where):
    m = re.fullmatch(r"(\d+)(?:x(\d+))?", text)
    if not m:
        raise ArtError("%s: size %r is not P or WxH" % (where, text))
    width = int(m.group(1))
    height = int(m.group(2)) if m.group(2) else width
    if width <= 0 or height <= 0:
        raise ArtError("%s: empty size %r" % (where, text))
    return width, height


def parse_variant(text, width, height, where):
    if text == "1x":
        return Variant("", width, height)
    if text == "2x":
        return Variant("@2x", 2 * width, 2 * height)
    m = re.fullmatch(r"([A-Za-z0-9_~-]+)=(\d+x\d+)", text)
    if not m:
        raise ArtError("%s: variant %r is not 1x, 2x or SUFFIX=WxH" % (where, text))
    w, h = parse_size(m.group(2), where)
    return Variant(m.group(1), w, h)


def valid_source(source):
    if source == ["icons"] or (len(source) == 2 and source[0] == "labels" and LANGUAGE.fullmatch(source[1])):
        return True
    if not source or not source[0].endswith(".svg") or "/" in source[0]:
        return False
    options = source[1:]
    languages = [o for o in options if LANGUAGE.fullmatch(o)]
    flags = [o for o in options if o in ("lit", "grey")]
    return len(languages) <= 1 and len(set(flags)) == len(flags) and len(languages) + len(flags) == len(options)


def svg_source(picture):
    """The SVG file a plain picture is rendered from, its language (None), whether it is lit and grey."""
    if not picture.source:
        return picture.name + ".svg", None, False, False
    options = picture.source[1:]
    language = next((o for o in options if LANGUAGE.fullmatch(o)), None)
    return picture.source[0], language, "lit" in options, "grey" in options


def read_manifest(path):
    manifest = Manifest(os.path.dirname(os.path.abspath(path)))
    names = set()
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            where = "%s:%d" % (path, n)
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if words[0] == "entry":
                if len(words) != 3:
                    raise ArtError("%s: an entry is 'entry NAME LABEL_KEY'" % where)
                manifest.entries.append((words[1], words[2]))
                continue
            if len(words) < 2:
                raise ArtError("%s: a picture needs a name and a size" % where)
            name = words[0]
            width, height = parse_size(words[1], where)
            rest = words[2:]
            source = []
            if "from" in rest:
                at = rest.index("from")
                rest, source = rest[:at], rest[at + 1:]
                if not valid_source(source):
                    raise ArtError("%s: source must be 'from icons', 'from labels LANG' or "
                                   "'from FILE.svg [LANG] [lit] [grey]'" % where)
            variants = [parse_variant(v, width, height, where) for v in rest or ["1x", "2x"]]
            picture = Picture(name, width, height, variants, source)
            for variant in variants:
                file_name = picture.file_name(variant)
                if file_name in names:
                    raise ArtError("%s: %s is made twice" % (where, file_name))
                names.add(file_name)
            manifest.pictures.append(picture)
    return manifest


# --- SVG composition ------------------------------------------------------------------------------

_ROOT = re.compile(r"<svg\b([^>]*)>(.*)</svg>\s*$", re.S)


def svg_body(path):
    """The viewBox and the content of an SVG file's root element."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    m = _ROOT.search(text)
    if not m:
        raise ArtError("%s: no <svg> root element" % path)
    box = re.search(r'viewBox="([^"]+)"', m.group(1))
    if not box:
        raise ArtError("%s: the root element has no viewBox" % path)
    return box.group(1), m.group(2)


def prefix_ids(body, prefix):
    """Makes the ids of one source unique inside a composed sheet."""
    body = re.sub(r'\bid="([^"]+)"', lambda m: 'id="%s-%s"' % (prefix, m.group(1)), body)
    body = re.sub(r"url\(#([^)]+)\)", lambda m: "url(#%s-%s)" % (prefix, m.group(1)), body)
    return re.sub(r'href="#([^"]+)"', lambda m: 'href="#%s-%s"' % (prefix, m.group(1)), body)


def svg_document(width, height, body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
            'width="%g" height="%g" viewBox="0 0 %g %g">\n%s</svg>\n' % (width, height, width, height, body))


def icon_sheet(manifest, picture):
    """The icons of the menu entries, one per strip from the top, each fitted into its strip."""
    count = len(manifest.entries)
    strip = picture.height / count
    parts = []
    for i, (name, _) in enumerate(manifest.entries):
        box, body = svg_body(os.path.join(manifest.folder, "icon_%s.svg" % name))
        parts.append('<svg x="0" y="%g" width="%g" height="%g" viewBox="%s">%s</svg>\n'
                     % (i * strip, picture.width, strip, box, prefix_ids(body, "icon_" + name)))
    return svg_document(picture.width, picture.height, "".join(parts))


# --- Labels ---------------------------------------------------------------------------------------

class FontMetrics:
    """Advance widths of a TrueType font, read from its cmap, hhea, hmtx and head tables."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        tables = {}
        count = struct.unpack_from(">H", self.data, 4)[0]
        for i in range(count):
            tag, _, offset, length = struct.unpack_from(">4sIII", self.data, 12 + 16 * i)
            tables[tag.decode("latin-1")] = (offset, length)
        for tag in ("cmap", "hhea", "hmtx", "head"):
            if tag not in tables:
                raise ArtError("%s: no %s table" % (path, tag))
        self.units_per_em = struct.unpack_from(">H", self.data, tables["head"][0] + 18)[0]
        metrics = struct.unpack_from(">H", self.data, tables["hhea"][0] + 34)[0]
        hmtx = tables["hmtx"][0]
        self.advances = [struct.unpack_from(">H", self.data, hmtx + 4 * i)[0] for i in range(metrics)]
        self.segments = self._read_cmap(tables["cmap"][0], path)

    def _read_cmap(self, cmap, path):
        count = struct.unpack_from(">H", self.data, cmap + 2)[0]
        for i in range(count):
            platform, encoding, offset = struct.unpack_from(">HHI", self.data, cmap + 4 + 8 * i)
            sub = cmap + offset
            if platform == 3 and encoding == 1 and struct.unpack_from(">H", self.data, sub)[0] == 4:
                seg_count = struct.unpack_from(">H", self.data, sub + 6)[0] // 2
                ends = sub + 14
                starts = ends + 2 * seg_count + 2
                deltas = starts + 2 * seg_count
                range_offsets = deltas + 2 * seg_count
                segments = []
                for s in range(seg_count):
                    segments.append((struct.unpack_from(">H", self.data, starts + 2 * s)[0],
                                     struct.unpack_from(">H", self.data, ends + 2 * s)[0],
                                     struct.unpack_from(">h", self.data, deltas + 2 * s)[0],
                                     range_offsets + 2 * s,
                                     struct.unpack_from(">H", self.data, range_offsets + 2 * s)[0]))
                return segments
        raise ArtError("%s: no Unicode character map" % path)

    def glyph(self, char):
        code = ord(char)
        for start, end, delta, where, range_offset in self.segments:
            if start <= code <= end:
                if range_offset == 0:
                    return (code + delta) & 0xFFFF
                glyph = struct.unpack_from(">H", self.data, where + range_offset + 2 * (code - start))[0]
                return (glyph + delta) & 0xFFFF if glyph else 0
        return 0

    def width(self, text, size):
        """The advance of text at size (pixels), without kerning, which only narrows it."""
        units = 0
        for char in text:
            g = self.glyph(char)
            units += self.advances[min(g, len(self.advances) - 1)]
        return units * size / self.units_per_em


CAP_HEIGHT = 0.73  # of the em, DejaVu Sans Bold


def fit_label(text, metrics, width, height):
    """(lines, font size) that set text inside a strip of width x height pixels."""
    room = width * 0.92
    largest, smallest = height * 0.38, height * 0.3
    one_line = metrics.width(text, 1)
    if one_line * smallest <= room:
        return [text], min(largest, room / one_line)
    words = text.split(" ")
    best = None
    for i in range(1, len(words)):
        lines = [" ".join(words[:i]), " ".join(words[i:])]
        widest = max(metrics.width(line, 1) for line in lines)
        if best is None or widest < best[1]:
            best = (lines, widest)
    if best is None:
        return [text], room / one_line
    return best[0], min(height * 0.36, room / best[1])


def label_sheet(manifest, picture, variant, strings, metrics):
    """The labels of the menu entries in one strip each, at the variant's pixel size."""
    count = len(manifest.entries)
    strip = variant.height / count
    shadow = max(1.0, strip / 38)
    parts = []
    for i, (name, key) in enumerate(manifest.entries):
        if key not in strings:
            raise ArtError("the string table has no %s for the menu entry %s" % (key, name))
        lines, size = fit_label(strings[key], metrics, variant.width, strip)
        line_height = size * 1.12
        middle = i * strip + strip / 2
        first = middle - line_height * (len(lines) - 1) / 2 + size * CAP_HEIGHT / 2
        for fill, opacity, offset in (("#000000", 0.35, shadow), ("#ffffff", 1, 0)):
            for k, line in enumerate(lines):
                parts.append('<text x="%.2f" y="%.2f" font-family="%s" font-weight="bold" font-size="%.2f" '
                             'text-anchor="middle" fill="%s" fill-opacity="%g">%s</text>\n'
                             % (variant.width / 2, first + k * line_height + offset, LABEL_FONT_FAMILY, size,
                                fill, opacity, escape(line)))
    return svg_document(variant.width, variant.height, "".join(parts))


# --- Texts of a picture ---------------------------------------------------------------------------

_TEXT = re.compile(r'<text\b([^>]*?)\sdata-text="([^"]+)"([^>]*)>.*?</text>', re.S)


def attribute(attributes, name, where):
    m = re.search(r'\s%s="([^"]*)"' % re.escape(name), attributes)
    if not m:
        raise ArtError("%s: a text with data-text needs %s" % (where, name))
    return m.group(1)


def fill_texts(text, strings, fonts, where):
    """Puts the language's text of every <text data-text="KEY"> element in it, one line per "\\n" of
    the text, at the element's font-size or smaller so that no line is wider than its data-width; the
    texts of one data-group all take the smallest of their sizes; data-join="1" sets the lines as one.
    Lines are data-line-height × the size apart (1.25 when not given); with data-middle="1" the y of the
    element is the middle of the lines, else the first line's baseline."""
    fitted = []  # (match, lines, size, group)
    for m in _TEXT.finditer(text):
        attributes, key = m.group(1) + m.group(3), m.group(2)
        if key not in strings:
            raise ArtError("%s: the picture texts have no %s" % (where, key))
        lines = strings[key].split("\n")
        if 'data-join="1"' in attributes:
            lines = [" ".join(lines)]
        metrics = fonts["bold" if 'font-weight="bold"' in attributes else "regular"]
        size = float(attribute(attributes, "font-size", where))
        width = float(attribute(attributes, "data-width", where))
        widest = max(metrics.width(line, 1) for line in lines)
        group = re.search(r'\sdata-group="([^"]*)"', attributes)
        fitted.append((m, lines, min(size, width / widest) if widest else size, group and group.group(1)))
    smallest = {}
    for _, _, size, group in fitted:
        if group:
            smallest[group] = min(size, smallest.get(group, size))
    out, at = [], 0
    for m, lines, size, group in fitted:
        attributes = m.group(1) + m.group(3)
        size = smallest[group] if group else size
        x = float(attribute(attributes, "x", where))
        y = float(attribute(attributes, "y", where))
        step = size * float(attribute(attributes, "data-line-height", where)
                            if "data-line-height=" in attributes else 1.25)
        if 'data-middle="1"' in attributes:
            y += size * CAP_HEIGHT / 2 - step * (len(lines) - 1) / 2
        attributes = re.sub(r'\s(font-size|x|y|data-[a-z-]+)="[^"]*"', "", attributes)
        spans = "".join('<tspan x="%.2f" y="%.2f">%s</tspan>' % (x, y + i * step, escape(line))
                        for i, line in enumerate(lines))
        out.append(text[at:m.start()])
        out.append('<text%s font-size="%.2f">%s</text>' % (attributes, size, spans))
        at = m.end()
    out.append(text[at:])
    return "".join(out)


LIT_FILTER = ('<filter id="qv-lit" x="-10%" y="-10%" width="120%" height="120%">'
              '<feComponentTransfer in="SourceGraphic" result="bright">'
              '<feFuncR type="linear" slope="1.3" intercept="0.06"/><feFuncG type="linear" slope="1.3" '
              'intercept="0.08"/><feFuncB type="linear" slope="1.3" intercept="0.12"/></feComponentTransfer>'
              '<feGaussianBlur in="SourceAlpha" stdDeviation="1.5" result="blur"/>'
              '<feFlood flood-color="#9cc8ff" flood-opacity="0.8"/><feComposite in2="blur" operator="in" '
              'result="glow"/><feMerge><feMergeNode in="glow"/><feMergeNode in="bright"/></feMerge></filter>')


def lit(text, where):
    """The drawing brightened and haloed in light blue: a button's highlighted state."""
    m = _ROOT.search(text)
    if not m:
        raise ArtError("%s: no <svg> root element" % where)
    return text[:m.start(2)] + '<defs>%s</defs><g filter="url(#qv-lit)">%s</g>' % (LIT_FILTER, m.group(2)) + \
        text[m.end(2):]


_STRINGS_LINE = re.compile(r'^\s*"((?:[^"\\]|\\.)*)"\s*=\s*"((?:[^"\\]|\\.)*)";')


def read_strings(path):
    table = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = _STRINGS_LINE.match(line)
            if m:
                value = re.sub(r"\\(.)", lambda e: "\n" if e.group(1) == "n" else e.group(1), m.group(2))
                table[m.group(1)] = value
    return table


# --- Rendering ------------------------------------------------------------------------------------

def sources_of(manifest, picture, strings_dir):
    if picture.source == ["icons"]:
        return [os.path.join(manifest.folder, "icon_%s.svg" % name) for name, _ in manifest.entries]
    if picture.source[:1] == ["labels"]:
        return [os.path.join(strings_dir, picture.source[1] + ".strings")]
    svg, language, _, _ = svg_source(picture)
    sources = [os.path.join(manifest.folder, svg)]
    if language:
        sources.append(os.path.join(manifest.folder, "texts", language + ".strings"))
    return sources


def up_to_date(output, inputs):
    if not os.path.exists(output):
        return False
    newest = max(os.path.getmtime(p) for p in inputs)
    return os.path.getmtime(output) >= newest


GREY_AND_ALPHA = 4  # the PNG colour type


def rasterise(svg, output, width, height, grey, fontconfig):
    env = dict(os.environ, FONTCONFIG_FILE=fontconfig)
    temporary = output + ".part"
    result = subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-f", "png", "-o", temporary,
                             svg], env=env, capture_output=True, text=True)
    if result.returncode != 0:
        raise ArtError("rsvg-convert %s: %s" % (svg, result.stderr.strip()))
    if grey:
        # Lossless: optipng keeps every pixel, and stores them as grey and alpha when they are grey.
        result = subprocess.run(["optipng", "-quiet", "-o1", temporary], capture_output=True, text=True)
        if result.returncode != 0:
            raise ArtError("optipng %s: %s" % (output, result.stderr.strip()))
        with open(temporary, "rb") as f:
            colour_type = f.read(26)[25]
        if colour_type != GREY_AND_ALPHA:
            raise ArtError("%s is marked grey but has colours (or no clear pixel): %s" % (output, svg))
    os.replace(temporary, output)


def render(manifest_path, strings_dir, work_dir, bundle_dir, font_dir):
    manifest = read_manifest(manifest_path)
    fontconfig = os.path.join(bundle_dir, "fonts", "fonts.conf")
    os.makedirs(work_dir, exist_ok=True)
    os.makedirs(bundle_dir, exist_ok=True)
    fixed = [manifest_path, os.path.abspath(__file__)]
    fonts = {}

    def font(style):
        if style not in fonts:
            name = LABEL_FONT_FILE if style == "bold" else TEXT_FONT_FILE
            fonts[style] = FontMetrics(os.path.join(font_dir, name))
        return fonts[style]

    jobs = []  # (svg, output, width, height, grey)
    for picture in manifest.pictures:
        inputs = fixed + sources_of(manifest, picture, strings_dir)
        for path in inputs:
            if not os.path.exists(path):
                raise ArtError("%s needs %s, which is missing" % (picture.name, path))
        composed = picture.source[:1] in (["icons"], ["labels"])
        _, language, is_lit, grey = (None, None, False, False) if composed else svg_source(picture)
        if picture.source[:1] == ["labels"] or language:
            inputs.append(fontconfig)
        for variant in picture.variants:
            output = os.path.join(bundle_dir, picture.file_name(variant))
            os.makedirs(os.path.dirname(output), exist_ok=True)
            if up_to_date(output, inputs):
                os.utime(output)  # the build compares it with its sources
                continue
            if not composed and not language and not is_lit:
                jobs.append((inputs[2], output, variant.width, variant.height, grey))
                continue
            if picture.source == ["icons"]:
                text = icon_sheet(manifest, picture)
            elif composed:
                text = label_sheet(manifest, picture, variant, read_strings(inputs[2]), font("bold"))
            else:
                with open(inputs[2], encoding="utf-8") as f:
                    text = f.read()
                if language:
                    text = fill_texts(text, read_strings(inputs[3]), {"bold": font("bold"),
                                                                      "regular": font("regular")}, inputs[2])
                if is_lit:
                    text = lit(text, inputs[2])
            svg = os.path.join(work_dir, picture.file_name(variant)[:-4].replace("/", "_") + ".svg")
            with open(svg, "w", encoding="utf-8") as f:
                f.write(text)
            jobs.append((svg, output, variant.width, variant.height, grey))
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for future in [pool.submit(rasterise, *job, fontconfig) for job in jobs]:
            future.result()


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == "outputs":
            for picture in read_manifest(argv[2]).pictures:
                for variant in picture.variants:
                    print(picture.file_name(variant))
            return 0
        if len(argv) == 7 and argv[1] == "render":
            render(*argv[2:])
            return 0
    except (ArtError, OSError) as e:
        sys.stderr.write("gen_art: %s\n" % e)
        return 1
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
