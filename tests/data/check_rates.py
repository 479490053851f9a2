#!/usr/bin/env python3
"""Checks the rate tables of the shipped rate file.

usage: check_rates.py DATA_DIR

Every currency unit of units.tsv has a rate or a derivation, except VEF and ZWD, which have no lawful
conversion to a quoted currency; every rated code that no unit names is the base of a derivation;
rates and factors are positive and finite in single precision (the tables' reader refuses the rest);
fixed pegs hold exactly; derived currencies stand on a rated base; the majors lie within 2% of that
day's euro reference rates.
"""

import os
import sys
from fractions import Fraction

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import cpi_write  # noqa: E402

NO_RATE = {"VEF", "ZWD"}

# code: (units of code per one unit of the other, the other)
PEGS = {
    "AED": ("3.6725", "USD"), "SAR": ("3.75", "USD"), "QAR": ("3.64", "USD"), "OMR": ("0.3845", "USD"),
    "BHD": ("0.376", "USD"), "JOD": ("0.709", "USD"), "BSD": ("1", "USD"), "BMD": ("1", "USD"),
    "PAB": ("1", "USD"), "BBD": ("2", "USD"), "BZD": ("2", "USD"), "KYD": (Fraction(1) / Fraction("1.2"), "USD"),
    "AWG": ("1.79", "USD"), "DJF": ("177.721", "USD"), "ERN": ("15", "USD"), "CUP": ("24", "USD"),
    "SVC": ("8.75", "USD"),
    "XAF": ("655.957", "EUR"), "XOF": ("655.957", "EUR"), "XPF": ("119.33174", "EUR"), "BAM": ("1.95583", "EUR"),
    "BGN": ("1.95583", "EUR"), "CVE": ("110.265", "EUR"), "KMF": ("491.96775", "EUR"), "STN": ("24.5", "EUR"),
    "BTN": ("1", "INR"), "LSL": ("1", "ZAR"), "NAD": ("1", "ZAR"), "SZL": ("1", "ZAR"), "FKP": ("1", "GBP"),
    "GIP": ("1", "GBP"), "SHP": ("1", "GBP"), "BND": ("1", "SGD"), "NPR": ("1.6", "INR"), "MOP": ("1.03", "HKD"),
}

# Irrevocable rates: units per euro.
EURO_RATES = {"FRF": "6.55957", "DEM": "1.95583", "ITL": "1936.27", "ESP": "166.386", "HRK": "7.5345"}

# Units per euro on 2024-12-31.
MAJORS = {"USD": 1.0389, "GBP": 0.8292, "JPY": 163.06, "CHF": 0.9412, "CAD": 1.4948, "AUD": 1.6772,
          "CNY": 7.5833, "INR": 88.93}


def currency_codes(units_path):
    codes = set()
    with open(units_path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) > 1 and fields[1].startswith("CURRENCY_"):
                codes.add(fields[1][len("CURRENCY_"):])
    return codes


def check(data_dir):
    errors = []
    units = currency_codes(os.path.join(data_dir, "units.tsv"))
    try:
        rates = cpi_write.read_rates(os.path.join(data_dir, "rates", "rates.tsv"))
        derived = cpi_write.read_derived(os.path.join(data_dir, "rates", "derived.tsv"), rates)
    except cpi_write.TableError as error:
        return [str(error)]
    rate = {code: value for code, (value, _) in rates.items()}
    derivation = {code: (base, operand, factor, note) for code, base, operand, factor, note in derived}

    for code in sorted(units - NO_RATE):
        if code not in rate and code not in derivation:
            errors.append("%s has neither a rate nor a derivation" % code)
    for code in sorted(NO_RATE & (set(rate) | set(derivation))):
        errors.append("%s has no lawful conversion and must have no rate" % code)
    bases = {base for base, _, _, _ in derivation.values()}
    for code in sorted(set(rate) - units - bases):
        errors.append("%s is rated but is neither a unit nor the base of a derivation" % code)

    for code, value in sorted(rate.items()):
        try:
            cpi_write.single(value, code)
        except cpi_write.TableError as error:
            errors.append(str(error))
    for code, (base, operand, factor, note) in sorted(derivation.items()):
        if base not in rate:
            errors.append("%s is derived from %s, which has no rate" % (code, base))
        if not note.strip():
            errors.append("%s: a derivation names its legal basis" % code)
        if code in EURO_RATES and (base, operand, factor) != ("EUR", 0, Fraction(EURO_RATES[code])):
            errors.append("%s: one euro is %s, not %s %s (operand %d)" % (code, EURO_RATES[code], factor, base,
                                                                         operand))

    for code, (peg, other) in sorted(PEGS.items()):
        if code in rate and other in rate and rate[code] / rate[other] != Fraction(peg):
            errors.append("%s: %s per %s, not the peg %s" % (code, float(rate[code] / rate[other]), other, peg))
        elif code not in rate or other not in rate:
            errors.append("%s: the peg to %s needs both rates" % (code, other))

    if "EUR" in rate:
        for code, expected in sorted(MAJORS.items()):
            per_euro = float(rate[code] / rate["EUR"]) if code in rate else 0.0
            if abs(per_euro - expected) > 0.02 * expected:
                errors.append("%s: %.4f per euro, more than 2%% from %s" % (code, per_euro, expected))
    return errors


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    errors = check(argv[1])
    for error in errors:
        print("check_rates: " + error, file=sys.stderr)
    print("check_rates: %s" % ("%d problems" % len(errors) if errors else "rate tables are sound"))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
