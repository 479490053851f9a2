#!/usr/bin/env python3
"""Writes the seed corpus of every harness from the bundle and the test fixtures (nothing committed in
bulk): one folder per harness under OUT, named as the harness without its "fuzz_" prefix.

Usage: make-seeds.py SOURCE_DIR BUNDLE_DIR OUT
"""
import base64
import glob
import gzip
import hashlib
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
import zlib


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
    # The build's packed grammars carry their prepared states; damaged ones are refused before.
    put_files("prepared_states", files(f"{bundle}/*.fst2pk", f"{damaged}/*.pk"))

    put_files("dictionary", files(f"{bundle}/*.bin", f"{damaged}/*.bin", f"{bundle}/*.inp", f"{bundle}/*.inf"))
    put_files("alphabet", files(f"{bundle}/Alphabet*.txt"))
    for path in files(f"{bundle}/Norm.txt"):
        with open(path, "rb") as f:
            rules = f.read()
        put("norm_rules", rules)
        put("norm_rules", rules + b"\n==\n3 km {S} 5 ft 4 in {in} cm\n")
    put_files("packed_table", files(f"{bundle}/*.paf"))
    put_files("spelling_table", files(f"{bundle}/*_spelling.pk"))
    put_files("property_list", files(f"{bundle}/*.plist", f"{damaged}/plist-*.bin", f"{source}/data/**/*.plist"))
    for nest in nested_lists():
        put("property_list", nest)
    put_files("strings_table", files(f"{bundle}/**/*.strings", f"{fixtures}/**/*.strings"))
    put_files("vcard", files(f"{fixtures}/query/contacts/*.vcf"))
    put_files("mail_message", files(f"{fixtures}/ui/mail/*.eml"))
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

    reader_seeds(source, bundle, fixtures, put, put_files, files)


def nested_lists():
    """Property lists nested about as deep as readers allow (256) and far deeper, in both forms, within
    the fuzzers' 64 KB inputs, a binary list whose arrays share references (2^40 objects spread), chains
    of arrays that reach each other deeper than the top reaches them, counts written as 16-byte integers,
    arrays behind a single quote, and end tags beside processing instructions that hold a quote."""
    def xml(depth):
        return (b'<?xml version="1.0"?><plist version="1.0"><dict><key>qax.Sounds</key>' + b"<array>" * (depth - 1)
                + b"<false/>" + b"</array>" * (depth - 1) + b"</dict></plist>")

    def binary(objects):
        out, offsets = b"bplist00", []
        for item in objects:
            offsets.append(len(out))
            out += item
        table = len(out)
        out += b"".join(struct.pack(">I", offset) for offset in offsets)
        return out + bytes(6) + bytes([4, 4]) + struct.pack(">QQQ", len(objects), 0, table)

    def chained(levels, width):
        return binary([bytes([0xA0 | width]) + struct.pack(">I", i + 1) * width for i in range(levels)] + [b"\x08"])

    def wide(refs):
        # An array whose count is a 16-byte integer.
        return b"\xAF\x14" + (0).to_bytes(8, "big") + len(refs).to_bytes(8, "big") + b"".join(
            struct.pack(">I", r) for r in refs)

    def wide_over(levels, width, every_level=False):
        # A top array with a 16-byte count over levels arrays, each holding the next one width times.
        objects = [wide([1] * width)]
        for i in range(1, levels + 1):
            refs = [i + 1] * width if i < levels else []
            objects.append(wide(refs) if every_level else bytes([0xA0 | len(refs)]) + b"".join(
                struct.pack(">I", r) for r in refs))
        return binary(objects)

    def quoted_instructions(n):
        # XML ends each instruction at its first "?>"; a reader skipping the quoted text would not.
        p = b'<?q "?>'
        return (b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><array>'
                + (b"<array>" + p + b"</array>" + p) * n + (p + b"<array>" + p + b"</array>") * n
                + b"</array></plist>\n")

    def shared_chains(chains, length):
        # The top holds each chain's head; each chain ends in the previous one's head (the first in false).
        def head(chain):
            return 2 + chain * length
        objects = [bytes([0xAF, 0x10, chains]) + b"".join(struct.pack(">I", head(c)) for c in range(chains)), b"\x08"]
        for chain in range(chains):
            objects += [b"\xA1" + struct.pack(">I", head(chain) + i + 1) for i in range(length - 1)]
            objects.append(b"\xA1" + struct.pack(">I", head(chain - 1) if chain else 1))
        return binary(objects)

    # Arrays behind a single quote, which a reader taking it as a plain character would read as tags.
    quoted = [b"<plist><array x='>" + b"<array>" * 400, b"<!DOCTYPE plist '><plist>" + b"<array>" * 400,
              b"<?xml version='1.0'?><plist version='1.0'><array x='a>b'><array/></array></plist>"]
    return quoted + [xml(256), xml(257), xml(4000), chained(256, 1), chained(257, 1), chained(5000, 1),
                     chained(40, 2), shared_chains(3, 86), shared_chains(12, 255), wide_over(300, 1),
                     wide_over(40, 2), wide_over(300, 1, every_level=True), quoted_instructions(300),
                     quoted_instructions(2)]


def exif_blocks():
    """EXIF blocks of either byte order: the orientation alone, or after other tags of IFD0."""
    blocks = []
    for order, pack in ((b"II", "<"), (b"MM", ">")):
        for orientation, before in ((6, 0), (8, 3), (3, 1)):
            entries = [struct.pack(pack + "HHII", 0x010F + i, 2, 4, 0) for i in range(before)]
            value = struct.pack(pack + "H", orientation) + b"\0\0"
            entries.append(struct.pack(pack + "HHI", 0x0112, 3, 1) + value)
            tiff = order + struct.pack(pack + "HI", 42, 8) + struct.pack(pack + "H", len(entries))
            blocks.append(b"Exif\0\0" + tiff + b"".join(entries) + struct.pack(pack + "I", 0))
    return blocks


def grey_jpeg(width, height, scans, app1=None):
    """A grey progressive JPEG of one component: a DC scan, then scans of empty AC bands."""
    def segment(marker, body):
        return b"\xff" + bytes([marker]) + struct.pack(">H", len(body) + 2) + body
    out = b"\xff\xd8"
    if app1:
        out += segment(0xE1, app1)
    out += segment(0xDB, b"\x00" + bytes([1] * 64))
    out += segment(0xC2, struct.pack(">BHHB", 8, height, width, 1) + b"\x01\x11\x00")
    out += segment(0xC4, b"\x00" + bytes([1] + [0] * 15) + b"\x00")
    out += segment(0xC4, b"\x10" + bytes([1] + [0] * 15) + b"\xe0")
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    out += segment(0xDA, b"\x01\x01\x00\x00\x00\x00") + bytes((blocks + 7) // 8)
    # One end-of-band run (14 bits of ones after the code 0) covers every block of a scan.
    for _ in range(scans):
        out += segment(0xDA, b"\x01\x01\x00\x01\x3f\x00") + b"\x7f\xfe"
    return out + b"\xff\xd9"


def wav_bytes(rate, channels, width, seconds=0.05, tone=440.0):
    """A short tone as a WAV file of that rate, channel count and sample width (bytes)."""
    frames = max(1, int(rate * seconds))
    samples = bytearray()
    for i in range(frames):
        level = math.sin(2 * math.pi * tone * i / rate) * 0.5
        for _ in range(channels):
            if width == 1:
                samples += struct.pack("<B", int(128 + level * 127))
            else:
                samples += int(level * (2 ** (8 * width - 1) - 1)).to_bytes(width, "little", signed=True)
    with tempfile.TemporaryFile() as f:
        with wave.open(f, "wb") as w:
            w.setnchannels(channels)
            w.setsampwidth(width)
            w.setframerate(rate)
            w.writeframes(bytes(samples))
        f.seek(0)
        return f.read()


def protobuf_field(number, value):
    """One field of a protocol-buffer message: an integer (varint) or bytes (length-delimited)."""
    def varint(n):
        out = bytearray()
        while True:
            byte = n & 0x7F
            n >>= 7
            out.append(byte | (0x80 if n else 0))
            if not n:
                return bytes(out)
    if isinstance(value, int):
        return varint(number << 3) + varint(value)
    if isinstance(value, str):
        value = value.encode()
    return varint(number << 3 | 2) + varint(len(value)) + value


def message(*fields):
    return b"".join(protobuf_field(number, value) for number, value in fields)


def reader_seeds(source, bundle, fixtures, put, put_files, files):
    """Seeds of the readers of what servers, replaceable files and devices send."""
    damaged = os.path.join(fixtures, "damaged")
    for head in [b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nhello",
                 b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nSet-Cookie: a=b; Path=/\r\n\r\n"
                 b"5\r\nhello\r\n0\r\nX-Trailer: t\r\n\r\n",
                 b"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\nConnection: close\r\n\r\n",
                 b"HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\n\r\n",
                 b"POST /upload HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Length: 3\r\n\r\nabc",
                 b"PUT /a HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n0\r\n\r\n",
                 b"CONNECT example.org:443 HTTP/1.1\r\nHost: example.org:443\r\n\r\n"]:
        put("http_head", head)
    for body in [b"5\r\nhello\r\n0\r\n\r\n", b"1a; name=value\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nA: b\r\n\r\n",
                 b"0\r\n\r\n", b"ffffffff\r\nab"]:
        put("http_chunked", body)

    texts = files(f"{bundle}/*.txt", f"{bundle}/*.plist", f"{bundle}/*.pex")
    for path in texts[:6]:
        with open(path, "rb") as f:
            data = f.read()[:20000]
        put("gzip", gzip.compress(data))
        put("gzip", zlib.compress(data))
        raw = zlib.compressobj(wbits=-15)
        put("gzip", raw.compress(data) + raw.flush())
    put("gzip", gzip.compress(b""))

    put("url", b"http://user:pass@www.example.org:8080/a/b/c.tar.gz?q=1#f\n../d?x\n//other.example/p\n"
               b"https://[::1]:443/\n%7euser/a%20b\n?only\n#frag\nmailto:x@y")
    put("url", b"https://rates.example/currency/\nconversion.zip\n/absolute/path\nhttp://127.0.0.1/")

    put("cookies", b"id=a3fWa; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Secure; HttpOnly\n"
                   b"qwerty=219ffwef9w0f; Domain=example.org; Path=/docs; Max-Age=3600\n"
                   b"a=b, c=d; Expires=Thu, 01 Jan 1970 00:00:00 GMT\nsession=1; SameSite=Lax")
    put("http_date", b"Sun, 06 Nov 1994 08:49:37 GMT\n06 Nov 1994 08:49 GMT\nmax-age=3600, public\n"
                     b"2011-03-04T12:00:00Z\n2009-02-03T17:38:59.123456\n2011-03-04T12:00:00.000Z\n"
                     b"Fri, 4 Mar 2011 12:00:00 +0000\ntext/html; charset=ISO-8859-1")
    ntlm_challenge = (b"NTLMSSP\x00\x02\x00\x00\x00\x0c\x00\x0c\x000\x00\x00\x00\x05\x82\x88\x00"
                      b"\x01\x23\x45\x67\x89\xab\xcd\xef" + b"\x00" * 8 + b"\x10\x00\x10\x00<\x00\x00\x00"
                      + "Domain".encode("utf-16-le") + b"\x02\x00\x0c\x00" + "Domain".encode("utf-16-le")
                      + b"\x00\x00\x00\x00")
    put("auth_challenge", ntlm_challenge)
    put("auth_challenge", b'Basic realm="simple", charset="UTF-8"\n'
                          b'Digest realm="http-auth@example.org", qop="auth, auth-int", algorithm=SHA-256, '
                          b'nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS"\n'
                          b"NTLM " + base64.b64encode(ntlm_challenge) + b"\nNegotiate abc==")
    put("auth_challenge", b'Digest realm="r", nonce="n", algorithm=MD5-sess, stale=true, userhash=true')
    for answer in [b"DIRECT", b"PROXY proxy.example:8080; SOCKS 127.0.0.1:1080; DIRECT",
                   b"HTTP [::1]:3128;HTTPS h:443", b"SOCKS5 s:1080"]:
        put("pac_answer", answer)

    for text in [b'{"key":"QAX-12","status":"Open","summary":"Wrong rate","dateCreated":1300000000000,'
                 b'"hasUpdates":true,"uuid":"fc-1"}',
                 b'{"issues":[{"key":"QAX-1","comments":[{"author":"dev","body":"Thanks \\u00e9","created":1.5e12}]}],'
                 b'"sinceMillis":"1300000000000"}',
                 b'[1, -2.5e-3, "x\\n", null, false, {"a":[[]]}]']:
        put("json", text)

    put("storage_listing", b'<?xml version="1.0" encoding="UTF-8"?><container name="photos"><object><name>a.jpg</name>'
                           b"<hash>d41d8cd98f00b204e9800998ecf8427e</hash><bytes>12</bytes><content_type>image/jpeg"
                           b"</content_type><last_modified>2009-02-03T05:26:32.612278</last_modified></object>"
                           b"</container>")
    put("storage_listing", b"<account name=\"a\"><container><name>c</name><count>3</count><bytes>100</bytes>"
                           b"<cdn_enabled>True</cdn_enabled><ttl>86400</ttl><cdn_url>http://cdn.example/c</cdn_url>"
                           b"<log_retention>False</log_retention></container></account>")

    for reply in [b"BEGIN_CURRENCY_COLLECTION_SUMMARY 1 conversion_2024_12_31 86400 END",
                  b"BEGIN_CURRENCY_COLLECTION_SUMMARY 1 c 999999999999 END\n", b"<b>0.8123</b>", b"N/A",
                  b'<html><td><b> 1.0e2 </b></td></html>']:
        put("rate_replies", reply)

    put_files("settings_plist", files(f"{bundle}/*.plist", f"{damaged}/plist-*.bin", f"{source}/data/**/*.plist"))
    for nest in nested_lists():
        put("settings_plist", nest)

    header = b"crashrep\x01"
    report = message(
        (1, message((1, 3), (2, "Linux 6.1"), (3, 1), (4, 1700000000))),
        (2, message((1, "org.qax"), (2, "1.0"))),
        (3, message((1, 0), (2, message((3, 0x401000))), (2, message((3, 0x402000))), (3, 1),
                    (4, message((1, "rip"), (2, 0x401000))))),
        (3, message((1, 1), (2, message((3, 0x7f0000001000))), (3, 0))),
        (4, message((1, 0x400000), (2, 0x10000), (3, "/usr/bin/qax"), (4, bytes(range(20))))),
        (5, message((1, "std::runtime_error"), (2, "boom"))),
        (6, message((1, "SIGSEGV"), (2, "SEGV_MAPERR"), (3, 0))),
        (7, message((1, "qax"), (2, 42), (3, "/usr/bin/qax"), (4, "sh"), (5, 1))))
    put("crash_report", report)
    put("crash_report", header + report)

    lame = shutil.which("lame")
    with tempfile.TemporaryDirectory() as work:
        for rate, options in [(44100, ["-b", "64"]), (22050, ["-V", "6"]), (8000, ["-b", "16", "-m", "m"])]:
            tone = os.path.join(work, "tone.wav")
            with open(tone, "wb") as f:
                f.write(wav_bytes(rate, 2, 2, seconds=0.2))
            encoded = os.path.join(work, "tone.mp3")
            if lame and subprocess.run([lame, "--quiet", *options, tone, encoded]).returncode == 0:
                put_files("mp3", [encoded])
    for rate, channels, width in [(8000, 1, 2), (44100, 2, 2), (22050, 1, 1), (16000, 2, 3), (96000, 1, 4)]:
        put("wav", wav_bytes(rate, channels, width))
    put_files("wav", files(f"{bundle}/tick.wav", f"{bundle}/keybeep.wav"))

    put("speech_records", b"320|50|http://127.0.0.1/banner.png|http://127.0.0.1/")
    put("speech_records", b"result=error&code=101&message=Bad+key")
    put("speech_records", b"<result><text>ten miles in km</text><confidence>0.82</confidence></result>")
    for command, text, parameters, action in [(1, b"Send?", [b"555 0100", b"Hello"], b"a1"), (3, b"Open", [], b"")]:
        record = bytes([command]) + struct.pack(">H", len(text)) + text + bytes([len(parameters)])
        for parameter in parameters:
            record += struct.pack(">H", len(parameter)) + parameter
        record += bytes([len(action)]) + action
        put("speech_records", struct.pack(">H", len(record)) + record)

    put_files("particle_description", files(f"{bundle}/*.pex"))
    pictures = sorted(files(f"{bundle}/*.png"), key=os.path.getsize)
    put_files("particle_texture", pictures[:8])

    for block in exif_blocks():
        put("exif_orientation", block)
    put_files("photo", pictures[:6])
    for block in exif_blocks()[:2]:
        put("photo", grey_jpeg(16, 8, scans=3, app1=block))
    put("photo", grey_jpeg(24, 16, scans=1))

    # What fuzzing found, kept as fixtures: each harness starts from its own findings.
    for folder in files(f"{fixtures}/fuzz/*"):
        put_files(os.path.basename(folder), files(f"{folder}/*"))


if __name__ == "__main__":
    main()
