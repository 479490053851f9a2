#!/usr/bin/env python3
"""Copies the effect descriptions of data/particles into the bundle, packing the textures they carry.

    gen_particles.py SOURCE_DIR BUNDLE_DIR

Every SOURCE_DIR/*.pex is written to BUNDLE_DIR unchanged, except a "texture" element with an empty
"data" attribute: its "data" becomes the picture that its "name" names (BUNDLE_DIR/<name>, rendered by
the art pipeline) as a gzip stream in base64, so that the description carries its own texture. The
gzip header has no date and no file name, so the same picture gives the same bytes.
"""

import base64
import gzip
import os
import re
import sys

TEXTURE = re.compile(r"<texture\b[^>]*>")
ATTRIBUTE = r'\b%s\s*=\s*"([^"]*)"'


class ParticleError(Exception):
    pass


def packed_picture(path):
    with open(path, "rb") as f:
        picture = f.read()
    return base64.b64encode(gzip.compress(picture, compresslevel=9, mtime=0)).decode("ascii")


def pack(text, bundle_dir, where):
    def fill(match):
        element = match.group(0)
        data = re.search(ATTRIBUTE % "data", element)
        if data is None or data.group(1) != "":
            return element
        name = re.search(ATTRIBUTE % "name", element)
        if name is None:
            raise ParticleError("%s: a texture to pack needs the name of its picture" % where)
        picture = os.path.join(bundle_dir, name.group(1))
        if not os.path.isfile(picture):
            raise ParticleError("%s: no picture %s in the bundle" % (where, name.group(1)))
        return element[:data.start(1)] + packed_picture(picture) + element[data.end(1):]

    return TEXTURE.sub(fill, text)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    source_dir, bundle_dir = argv[1], argv[2]
    os.makedirs(bundle_dir, exist_ok=True)
    try:
        for name in sorted(os.listdir(source_dir)):
            if not name.endswith(".pex"):
                continue
            with open(os.path.join(source_dir, name), encoding="utf-8") as f:
                text = f.read()
            text = pack(text, bundle_dir, name)
            out = os.path.join(bundle_dir, name)
            with open(out + ".tmp", "w", encoding="utf-8") as f:
                f.write(text)
            os.replace(out + ".tmp", out)
    except (OSError, ParticleError) as error:
        sys.stderr.write("gen_particles.py: %s\n" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
