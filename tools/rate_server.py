#!/usr/bin/env python3
"""A rate server for trying the converter's rate sources on this machine.

usage: rate_server.py [--port N] [--rates RATES.tsv] [--derived DERIVED.tsv] [--quote PAIR=VALUE ...]
                      [--name NAME] [--validity SECONDS] [--date DATE] [--cert CERT.pem --key KEY.pem]
                      [--help] [--version]

Listens on 127.0.0.1 only. With --port 0 (the default) the system chooses the port; the first line
written to standard output is the port number. Every request is then logged as one line
"request <path>" on standard output.

Serves:
  /d/quotes.csv?s=<PAIR>=X&f=l0   a web quote: "<b>VALUE</b>" for a pair of two codes of the rates
                                  (the shipped ones and --rates), or the value given with --quote
                                  (e.g. --quote USDEUR=0.8); "N/A" for anything else.
  /currency/currency_summary_startup.txt, /currency/currency_summary_ondemand.txt
                                  the collection summary "BEGIN_CURRENCY_COLLECTION_SUMMARY 1 NAME
                                  VALIDITY END" (NAME "rates" and VALIDITY 86400 by default)
  /currency/NAME.zip              a zip archive holding NAME.cpi, the rate file written by cpi_write.py
                                  from the shipped rates with those of the --rates table in their place
                                  (a file must hold every shipped currency to be installed), dated
                                  --date (now by default)

Try an update: QV_RATE_FILE_SERVER=http://127.0.0.1:PORT converter --update-rates
"""

import argparse
import datetime
import http.server
import io
import os
import plistlib
import ssl
import sys
import urllib.parse
import zipfile
from decimal import Decimal, getcontext

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cpi_write  # noqa: E402  (the rates table reader)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import commandline  # noqa: E402  (standard output that cannot be written, as the scripts say it)

SHIPPED_RATES = os.path.join(ROOT, "data", "rates", "rates.tsv")
SHIPPED_DERIVED = os.path.join(ROOT, "data", "rates", "derived.tsv")


def quote_of(pair, rates, fixed):
    if pair in fixed:
        return fixed[pair]
    if len(pair) != 6 or pair[:3] not in rates or pair[3:] not in rates:
        return None
    getcontext().prec = 12
    ratio = rates[pair[3:]][0] / rates[pair[:3]][0]
    return str(Decimal(ratio.numerator) / Decimal(ratio.denominator))


def archive_of(name, rate_file):
    """A zip archive holding the rate file as NAME.cpi."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(name + ".cpi", rate_file)
    return buffer.getvalue()


def make_handler(rates, fixed, name="rates", validity=86400, archive=b""):
    summaries = ("/currency/currency_summary_startup.txt", "/currency/currency_summary_ondemand.txt")
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def answer(self, status, body, content_type="text/plain"):
            data = body if isinstance(body, bytes) else body.encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            print("request " + self.path, flush=True)
            url = urllib.parse.urlsplit(self.path)
            if url.path == "/d/quotes.csv":
                symbol = urllib.parse.parse_qs(url.query).get("s", [""])[0]
                pair = symbol[:-2] if symbol.endswith("=X") else symbol
                value = quote_of(pair, rates, fixed)
                self.answer(200, "N/A" if value is None else "<b>%s</b>" % value, "text/csv")
                return
            if url.path in summaries:
                self.answer(200, "BEGIN_CURRENCY_COLLECTION_SUMMARY 1 %s %d END" % (name, validity))
                return
            if url.path == "/currency/%s.zip" % name:
                self.answer(200, archive, "application/zip")
                return
            self.answer(404, "not found")

    return Handler


PROGRAM = "rate_server.py"


def version():
    """"rate_server.py (QAX Converter) 1.0", from the bundle's Info.plist as the programs give it."""
    with open(os.path.join(ROOT, "data", "info", "Info.plist"), "rb") as f:
        info = plistlib.load(f)
    return f"{PROGRAM} ({info['CFBundleDisplayName']}) {info['CFBundleShortVersionString']}"


class Parser(argparse.ArgumentParser):
    def error(self, message):
        # A usage error in two lines, as every program of the project says it.
        sys.stderr.write(f"{PROGRAM}: {message}\nTry '{PROGRAM} --help' for more information.\n")
        sys.exit(2)


def fail(message):
    sys.stderr.write(f"{PROGRAM}: {message}\n")
    sys.exit(1)


def main(argv):
    commandline.guard_standard_output(PROGRAM)
    parser = Parser(prog=PROGRAM, description=__doc__.split("\n\n", 2)[2],
                    formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=port_number, default=0, metavar="N",
                        help="the port on 127.0.0.1 (default 0: the system chooses)")
    parser.add_argument("--rates", default=SHIPPED_RATES, metavar="RATES.tsv",
                        help="rates served over the shipped ones (data/rates/rates.tsv)")
    parser.add_argument("--derived", default=None, metavar="DERIVED.tsv",
                        help="the derived currencies (default: the shipped ones)")
    parser.add_argument("--quote", action="append", default=[], metavar="PAIR=VALUE",
                        help="a web quote's fixed value, e.g. USDEUR=0.8; may be repeated")
    parser.add_argument("--name", default="rates", help="the collection's name in the summary (rates)")
    parser.add_argument("--validity", type=int, default=86400, metavar="SECONDS",
                        help="the collection's validity in the summary (86400)")
    parser.add_argument("--date", default=None, help="the rate file's date, e.g. 2026-12-13T09:00:00Z (now)")
    parser.add_argument("--cert", metavar="CERT.pem", help="serve https with this certificate chain")
    parser.add_argument("--key", metavar="KEY.pem", help="and this private key")
    parser.add_argument("--version", action="version", version=version())
    args = parser.parse_args(argv)
    if bool(args.cert) != bool(args.key):
        parser.error("--cert and --key go together")

    # What cannot be read or served ends the server with one line, never a traceback.
    try:
        # The table's rates over the shipped ones: a converter installs only a file that keeps every
        # currency it ships with.
        rates = cpi_write.read_rates(SHIPPED_RATES)
        rates.update(cpi_write.read_rates(args.rates))
        derived = cpi_write.read_derived(args.derived or SHIPPED_DERIVED, rates)
        date = args.date or datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
        archive = archive_of(args.name, cpi_write.collection(rates, derived, date=date))
        server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", args.port), make_handler(rates, quotes(args.quote, parser), args.name, args.validity, archive))
        if args.cert:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            try:
                context.load_cert_chain(args.cert, args.key)
            except OSError as error:
                fail(f"{args.cert}, {args.key}: {error.strerror or error.reason or error}")
            server.socket = context.wrap_socket(server.socket, server_side=True)
    except OSError as error:
        fail(f"{error.filename}: {error.strerror}" if error.filename else error.strerror or str(error))
    except UnicodeDecodeError as error:
        fail(f"{args.rates}: not UTF-8 text ({error.reason})")
    except (cpi_write.TableError, ValueError, KeyError) as error:
        fail(str(error))
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


def port_number(text):
    if not text.isdigit() or int(text) > 65535:
        raise argparse.ArgumentTypeError(f"a whole number from 0 to 65535, not '{text}'")
    return int(text)


def quotes(items, parser):
    fixed = {}
    for item in items:
        pair, equals, value = item.partition("=")
        if not equals or not pair or not value:
            parser.error(f"--quote takes PAIR=VALUE, not '{item}'")
        fixed[pair] = value
    return fixed


if __name__ == "__main__":
    main(sys.argv[1:])
