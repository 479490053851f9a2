#!/usr/bin/env python3
"""Renders the bundle's pictures from the SVG sources of data/art, as data/art/manifest.txt lists them.

    gen_art.py outputs MANIFEST
        prints the bundle file names the manifest asks for, one a line (for the build)
    gen_art.py render MANIFEST STRINGS_DIR WORK_DIR BUNDLE_DIR FONT_DIR
        writes them into BUNDLE_DIR

Plain pictures are their own SVG; sheets are composed here into WORK_DIR (the menu icons stacked, or
the menu labels set in DejaVu Sans Bold, from STRINGS_DIR/<lang>.strings) and then rendered. Every
file is rendered by rsvg-convert at the pixel size of its variant, with text through the bundle's own
fontconfig file (BUNDLE_DIR/fonts/fonts.conf), so the same sources give the same pictures. Labels are
fitted with the advance widths of FONT_DIR/DejaVuSans-Bold.ttf: a name too wide for its strip gets a
smaller size, then two lines. A picture already newer than its sources is left as it is.
"""

import concurrent.futures
import os
import re
import struct
import subprocess
import sys
from xml.sax.saxutils import escape

LABEL_FONT_FILE = "DejaVuSans-Bold.ttf"
LABEL_FONT_FAMILY = "DejaVu Sans"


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
        self.source = source  # [] (NAME.svg), ["icons"] or ["labels", LANG]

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
                if source not in (["icons"],) and not (len(source) == 2 and source[0] == "labels"):
                    raise ArtError("%s: source must be 'from icons' or 'from labels LANG'" % where)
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


_STRINGS_LINE = re.compile(r'^\s*"((?:[^"\\]|\\.)*)"\s*=\s*"((?:[^"\\]|\\.)*)";')


def read_strings(path):
    table = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = _STRINGS_LINE.match(line)
            if m:
                table[m.group(1)] = re.sub(r"\\(.)", r"\1", m.group(2))
    return table


# --- Rendering ------------------------------------------------------------------------------------

def sources_of(manifest, picture, strings_dir):
    if not picture.source:
        return [os.path.join(manifest.folder, picture.name + ".svg")]
    if picture.source == ["icons"]:
        return [os.path.join(manifest.folder, "icon_%s.svg" % name) for name, _ in manifest.entries]
    return [os.path.join(strings_dir, picture.source[1] + ".strings")]


def up_to_date(output, inputs):
    if not os.path.exists(output):
        return False
    newest = max(os.path.getmtime(p) for p in inputs)
    return os.path.getmtime(output) >= newest


def rasterise(svg, output, width, height, fontconfig):
    env = dict(os.environ, FONTCONFIG_FILE=fontconfig)
    temporary = output + ".part"
    result = subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-f", "png", "-o", temporary,
                             svg], env=env, capture_output=True, text=True)
    if result.returncode != 0:
        raise ArtError("rsvg-convert %s: %s" % (svg, result.stderr.strip()))
    os.replace(temporary, output)


def render(manifest_path, strings_dir, work_dir, bundle_dir, font_dir):
    manifest = read_manifest(manifest_path)
    fontconfig = os.path.join(bundle_dir, "fonts", "fonts.conf")
    os.makedirs(work_dir, exist_ok=True)
    os.makedirs(bundle_dir, exist_ok=True)
    fixed = [manifest_path, os.path.abspath(__file__)]
    metrics = None
    jobs = []  # (svg, output, width, height)
    for picture in manifest.pictures:
        inputs = fixed + sources_of(manifest, picture, strings_dir)
        for path in inputs:
            if not os.path.exists(path):
                raise ArtError("%s needs %s, which is missing" % (picture.name, path))
        if picture.source[:1] == ["labels"]:
            inputs.append(fontconfig)
        for variant in picture.variants:
            output = os.path.join(bundle_dir, picture.file_name(variant))
            if up_to_date(output, inputs):
                os.utime(output)  # the build compares it with its sources
                continue
            if not picture.source:
                jobs.append((inputs[2], output, variant.width, variant.height))
                continue
            if picture.source == ["icons"]:
                text = icon_sheet(manifest, picture)
            else:
                if metrics is None:
                    metrics = FontMetrics(os.path.join(font_dir, LABEL_FONT_FILE))
                text = label_sheet(manifest, picture, variant, read_strings(inputs[2]), metrics)
            svg = os.path.join(work_dir, picture.file_name(variant)[:-4] + ".svg")
            with open(svg, "w", encoding="utf-8") as f:
                f.write(text)
            jobs.append((svg, output, variant.width, variant.height))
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
