#!/usr/bin/env python3
"""Checks that the rate-file writer refuses the tables it must refuse, each with a message.

usage: check_cpi_write.py   (exit status 0 when every case behaves)
"""

import os
import subprocess
import sys
import tempfile

WRITER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "cpi_write.py")
GOOD_RATES = "USD\t1\tbase\nEUR\t0.8 USD\t\n"

# (what, rates, derived, quotes, extra arguments, accepted)
CASES = [
    ("sound tables", GOOD_RATES, "FRF\tEUR\t0\t6.55957\tx\n", "USD\tEUR\t0.9\n", [], True),
    ("lower-case code", "usd\t1\t\n", None, None, [], False),
    ("two-letter code", "US\t1\t\n", None, None, [], False),
    ("four-letter reference", "USD\t1\t\nEUR\t2 USDX\t\n", None, None, [], False),
    ("zero rate", "USD\t0\t\n", None, None, [], False),
    ("negative rate", "USD\t-1\t\n", None, None, [], False),
    ("not a number", "USD\tabc\t\n", None, None, [], False),
    ("beyond single precision", "USD\t1" + "0" * 39 + "\t\n", None, None, [], False),
    ("too small for single precision", "USD\t0.0000000000000000000000000000000000000000000001\t\n", None, None,
     [], False),
    ("division by zero", "USD\t1/0\t\n", None, None, [], False),
    ("duplicate rate", GOOD_RATES + "USD\t2\t\n", None, None, [], False),
    ("unknown reference", "USD\t1\t\nEUR\t1 GBP\t\n", None, None, [], False),
    ("circular reference", "USD\t1 EUR\t\nEUR\t1 USD\t\n", None, None, [], False),
    ("duplicate derived", GOOD_RATES, "FRF\tEUR\t0\t6\t\nFRF\tEUR\t0\t6\t\n", None, [], False),
    ("derived and rated", GOOD_RATES, "EUR\tUSD\t0\t1\t\n", None, [], False),
    ("bad operand", GOOD_RATES, "FRF\tEUR\t2\t6\t\n", None, [], False),
    ("zero derived factor", GOOD_RATES, "FRF\tEUR\t0\t0\t\n", None, [], False),
    ("duplicate quote", GOOD_RATES, None, "USD\tEUR\t0.9\nUSD\tEUR\t0.9\n", [], False),
    ("quote of one currency", GOOD_RATES, None, "USD\tUSD\t1\n", [], False),
    ("zero quote", GOOD_RATES, None, "USD\tEUR\t0\n", [], False),
    ("unknown format", GOOD_RATES, None, None, ["--format", "4"], False),
    ("derived without extended header", GOOD_RATES, "FRF\tEUR\t0\t6\t\n", None, ["--code-offset", "128"], False),
    ("flags without room", GOOD_RATES, None, None, ["--code-offset", "144", "--flags", "2"], False),
    ("malformed date", GOOD_RATES, None, None, ["--date", "2024-12-31"], False),
]


def run(folder, rates, derived, quotes, extra):
    args = [sys.executable, WRITER]
    for name, text in (("rates", rates), ("derived", derived), ("quotes", quotes)):
        if text is None:
            continue
        path = os.path.join(folder, name + ".tsv")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        args += [path] if name == "rates" else ["--" + name, path]
    output = os.path.join(folder, "out.cpi")
    if os.path.exists(output):
        os.remove(output)
    args.insert(3, output)
    if "--date" not in extra:
        args += ["--date", "2024-12-31T00:00:00Z"]
    result = subprocess.run(args + extra, capture_output=True, text=True)
    return result.returncode, result.stderr, os.path.exists(output)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for what, rates, derived, quotes, extra, accepted in CASES:
            for name in ("derived", "quotes"):
                path = os.path.join(folder, name + ".tsv")
                if os.path.exists(path):
                    os.remove(path)
            status, message, written = run(folder, rates, derived, quotes, extra)
            if accepted and (status != 0 or not written):
                failures.append("%s: refused (%s)" % (what, message.strip()))
            if not accepted and (status == 0 or written or "cpi_write:" not in message):
                failures.append("%s: not refused with a message" % what)
    for failure in failures:
        print("check_cpi_write: " + failure, file=sys.stderr)
    print("check_cpi_write: %d cases, %d failed" % (len(CASES), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
