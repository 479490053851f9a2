#!/usr/bin/env python3
"""Writes the seed corpus of every harness from the bundle and the test fixtures (nothing committed in
bulk): one folder per harness under OUT, named as the harness without its "fuzz_" prefix.

Usage: make-seeds.py SOURCE_DIR BUNDLE_DIR OUT
"""
import glob
import hashlib
import os
import subprocess
import sys


def main():
    source, bundle, out = sys.argv[1:4]
    fixtures = os.path.join(source, "tests", "fixtures")
    damaged = os.path.join(fixtures, "damaged")

    def files(*patterns):
        found = []
        for pattern in patterns:
            found += sorted(glob.glob(pattern, recursive=True))
        return found

    def put(harness, data):
        folder = os.path.join(out, harness)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, hashlib.sha1(data).hexdigest()), "wb") as f:
            f.write(data)

    def put_files(harness, paths):
        for path in paths:
            with open(path, "rb") as f:
                put(harness, f.read())

    grammars = files(f"{bundle}/*.fst2", f"{fixtures}/engine/**/*.fst2", f"{damaged}/*.fst2")
    put_files("fst2_text", grammars)
    packed_folder = os.path.join(out, "_packed")
    os.makedirs(packed_folder, exist_ok=True)
    for grammar in grammars:
        target = os.path.join(packed_folder, os.path.basename(grammar) + "pk")
        if subprocess.run([sys.executable, os.path.join(source, "tools", "fst2pack.py"), grammar, target],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            put_files("packed_grammar", [target])
    put_files("packed_grammar", files(f"{damaged}/*.pk"))

    put_files("dictionary", files(f"{bundle}/*.bin", f"{damaged}/*.bin", f"{bundle}/*.inp", f"{bundle}/*.inf"))
    put_files("alphabet", files(f"{bundle}/Alphabet*.txt"))
    for path in files(f"{bundle}/Norm.txt"):
        with open(path, "rb") as f:
            rules = f.read()
        put("norm_rules", rules)
        put("norm_rules", rules + b"\n==\n3 km {S} 5 ft 4 in {in} cm\n")
    put_files("packed_table", files(f"{bundle}/*.paf"))
    put_files("property_list", files(f"{bundle}/*.plist", f"{damaged}/plist-*.bin", f"{source}/data/**/*.plist"))
    put_files("strings_table", files(f"{bundle}/**/*.strings", f"{fixtures}/**/*.strings"))
    put_files("vcard", files(f"{fixtures}/query/contacts/*.vcf"))
    put_files("command_markup", files(f"{damaged}/*.xml"))
    for markup in [b'<note><conversion><convert-from value="10" unit="km"/><convert-to unit="mi"/>'
                   b'</conversion></note>', b"<note>abc</note>"]:
        put("command_markup", markup)

    # DELA lines from the dictionary sources, as UTF-16 LE.
    for path in files(f"{fixtures}/engine/compress/*.dic"):
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f.read().splitlines()[:200]:
                put("dela_line", line.encode("utf-16-le"))

    # Queries of the golden tables; their amounts seed the number readers.
    for language in ("en", "fr"):
        for path in files(f"{source}/tests/query/golden/{language}.tsv"):
            with open(path, encoding="utf-8") as f:
                for row in f.read().splitlines():
                    columns = row.split("\t")
                    query = columns[0]
                    if not query or query.startswith("#"):
                        continue
                    put(f"query_{language}", query.encode())
                    if len(columns) > 1 and columns[1].startswith("<"):
                        put("command_markup", columns[1].encode())
                    put("math_evaluator", query.encode())
                    for word in query.split():
                        if any(c.isdigit() for c in word):
                            put("decimal", word.encode())
        put_files(f"query_{language}", files(f"{damaged}/query-*.txt"))


if __name__ == "__main__":
    main()
