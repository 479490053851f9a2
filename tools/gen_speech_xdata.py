#!/usr/bin/env python3
"""Makes the speech tests' server-driven actions and banner, as the speech service would send them.

    gen_speech_xdata.py OUTDIR

OUTDIR/xdata_cases.txt holds action records, well-formed and damaged, each wrapped in the three
layers of an "X-Data" header (base64, 7-bit packing, base64), with what a reader must find in it:

    case NAME
    header TEXT         the header value
    command N           0 when the record is to be ignored
    text TEXT           the record's text (absent when ignored)
    param TEXT          each parameter, in order
    id TEXT             the action id (absent when ignored)
    log LINE            each error line the reader logs, in order
    end

OUTDIR/banner.png is a 320 x 50 banner picture (RGB, about 1 KB) for the "X-Banner" header.
The encoding here is written from the header's description, independently of the client's reader.
"""

import base64
import os
import struct
import sys
import zlib


def pack7(text):
    """Eight 7-bit characters per 7 bytes, little-endian, the first character lowest; a short last
    group is padded with code 0 (which the reader's base64 skips)."""
    codes = [ord(c) for c in text]
    while len(codes) % 8:
        codes.append(0)
    out = bytearray()
    for at in range(0, len(codes), 8):
        number = 0
        for i, code in enumerate(codes[at:at + 8]):
            number |= code << (7 * i)
        out += number.to_bytes(7, "little")
    return bytes(out)


def header_for(record):
    inner = base64.b64encode(record).decode("ascii")
    return base64.b64encode(pack7(inner)).decode("ascii")


def field(text):
    data = text.encode("utf-8")
    return struct.pack(">H", len(data)) + data


def record(command, text, params, action_id=None, tail=b"", size_adjust=0):
    body = bytes([command]) + field(text) + bytes([len(params)]) + b"".join(field(p) for p in params)
    if action_id is not None:
        data = action_id.encode("utf-8")
        body += bytes([len(data)]) + data
    body += tail
    return struct.pack(">H", len(body) + size_adjust) + body


def cases():
    ok = []
    ok.append(("one_parameter", record(3, "See the rates", ["example.org/rates"], "a1"),
               (3, "See the rates", ["example.org/rates"], "a1", [])))
    ok.append(("choices", record(1, "Rates", ["yes", "555-0100", "no", "555-0199"], "x9"),
               (1, "Rates", ["yes", "555-0100", "no", "555-0199"], "x9", [])))
    ok.append(("no_id", record(2, "", ["555-0100"]), (2, "", ["555-0100"], "", [])))
    # One byte after the parameters: too little for an id, which then is "".
    ok.append(("one_byte_left", record(2, "Call", ["555-0100"], tail=b"\x05"), (2, "Call", ["555-0100"], "", [])))
    ok.append(("utf8", record(3, "Düsseldorf €", ["https://example.org/ü"], "é"),
               (3, "Düsseldorf €", ["https://example.org/ü"], "é", [])))

    good = record(3, "See the rates", ["example.org/rates"], "a1")
    damaged = []
    # Declared size past the decoded data.
    past = record(1, "Hi", ["a"], "z", size_adjust=5)
    damaged.append(("size_past_data", past,
                    (0, None, [], None, ["ignore bad response size:%u, length:%u" % (len(past), len(past) + 5)])))
    # A declared size of 5 on a longer record.
    five = b"\x00\x03" + good[2:]
    damaged.append(("size_five", five, (0, None, [], None, ["ignore bad response size:%u, length:5" % len(five)])))
    damaged.append(("short_record", b"\x00\x02\x03\x00",
                    (0, None, [], None, ["ignore bad response size:4, length:4"])))
    # A text length that runs past the record.
    text_past = b"\x00\x06\x03\x00\x40abc"
    damaged.append(("text_past_size", text_past, (0, None, [], None, ["can't get command code length:8, data length:64"])))
    # The second parameter's length runs past the record; the id is read right after that length.
    body = bytes([3]) + field("T") + bytes([2]) + field("first") + struct.pack(">H", 200) + b"\x02id"
    damaged.append(("parameter_past_size", struct.pack(">H", len(body)) + body,
                    (3, "T", ["first"], "id", ["bad response parameter:1 length:200"])))
    # Three parameters announced, one there, then a single byte.
    body = bytes([1]) + field("T") + bytes([3]) + field("only") + b"\x00"
    damaged.append(("parameter_count_past_size", struct.pack(">H", len(body)) + body,
                    (1, "T", ["only"], "", ["bad response parameter:1"])))
    body = bytes([2]) + field("T") + bytes([1]) + field("555") + b"\x0aabc"
    damaged.append(("id_past_size", struct.pack(">H", len(body)) + body,
                    (2, "T", ["555"], "", ["bad response id length:10"])))

    out = []
    for name, rec, expected in ok + damaged:
        out.append((name, header_for(rec), expected))
    # Padding, spaces and line breaks between the characters are skipped.
    clean = header_for(good)
    noisy = "=".join(clean[i:i + 10] for i in range(0, len(clean), 10)) + "==\r\n "
    out.append(("padding_and_junk", noisy, (3, "See the rates", ["example.org/rates"], "a1", [])))
    # Text that is not ASCII decodes to nothing: no record, nothing logged.
    out.append(("not_ascii", clean[:8] + "é" + clean[8:], (0, None, [], None, [])))
    return out


def write_cases(path):
    lines = []
    for name, header, (command, text, params, action_id, logs) in cases():
        lines.append("case " + name)
        lines.append("header " + header)
        lines.append("command %d" % command)
        if text is not None:
            lines.append("text " + text)
        for p in params:
            lines.append("param " + p)
        if action_id is not None:
            lines.append("id " + action_id)
        for line in logs:
            lines.append("log " + line)
        lines.append("end")
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def write_banner(path, width=320, height=50):
    """A deep blue to teal gradient with a light band across the middle."""
    rows = bytearray()
    for y in range(height):
        band = 18 <= y < 32
        rows.append(0)  # no filter
        for x in range(width):
            t = x / (width - 1)
            r, g, b = int(20 + 10 * t), int(60 + 120 * t), int(140 + 40 * t)
            if band:
                r, g, b = min(255, r + 160), min(255, g + 70), min(255, b + 60)
            rows += bytes((r, g, b))
    data = b"\x89PNG\r\n\x1a\n"
    data += png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    data += png_chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    data += png_chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(data)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: gen_speech_xdata.py OUTDIR")
    os.makedirs(sys.argv[1], exist_ok=True)
    write_cases(os.path.join(sys.argv[1], "xdata_cases.txt"))
    write_banner(os.path.join(sys.argv[1], "banner.png"))


if __name__ == "__main__":
    main()
