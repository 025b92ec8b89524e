#!/usr/bin/env python3
"""gen_datetime_keywords_test.py: the keyword-table generator writes the rows of a good data
file in order, and refuses, with the file's name and line, every row that would break the
bisection of the tables or name something the vocabulary lacks.

Usage: gen_datetime_keywords_test.py PATH_OF_gen_datetime_keywords.py
"""
import os
import subprocess
import sys
import tempfile

GENERATOR = sys.argv[1]


def run(text):
    """(exit status, stderr, output text or None) of the generator on a data file."""
    with tempfile.TemporaryDirectory() as directory:
        data = os.path.join(directory, "keywords.dat")
        output = os.path.join(directory, "out", "keywords.inc")
        with open(data, "w", encoding="utf-8") as handle:
            handle.write(text)
        result = subprocess.run([sys.executable, GENERATOR, data, output],
                                capture_output=True, text=True)
        written = None
        if os.path.exists(output):
            with open(output, encoding="utf-8") as handle:
                written = handle.read()
        return result.returncode, result.stderr, written


failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)


status, errors, written = run("# comment\n\n[table small]\nam AMPM 0\npm AMPM 1\n"
                              "[table units]\nd UNITS DAY\ndst DST_MODIFIER 3600\n")
expect(status == 0, f"a good file is accepted: {errors}")
expect(written is not None and
       '{"am", TOK_AMPM, 0},\n    {"pm", TOK_AMPM, 1},' in written and
       "const int szsmall = 2;" in written and
       '{"d", TOK_UNITS, DV_DAY},' in written and
       '{"dst", TOK_DST_MODIFIER, 3600},' in written and
       "const int szunits = 2;" in written,
       f"rows and counts are written as C names: {written}")

# (data, what the message must hold)
REFUSALS = [
    ("[table t]\npm AMPM 1\nam AMPM 0\n", ':3: "am" is not after "pm"'),
    ("[table t]\nam AMPM 0\nam AMPM 1\n", ':3: "am" is not after "am"'),
    ("[table t]\nmillisecond UNITS MILLISECOND\n", ":2: token \"millisecond\" is longer"),
    ("[table t]\nAm AMPM 0\n", ":2: token \"Am\" must be lower-case"),
    ("[table t]\nam NOON 0\n", ":2: unknown type NOON"),
    ("[table t]\nam AMPM NOON\n", ":2: unknown value NOON"),
    ("[table t]\nam AMPM\n", ":2: expected"),
    ("am AMPM 0\n", ":1: a row before any [table NAME] line"),
    ("[table t]\nam AMPM 0\n[table t]\npm AMPM 1\n", ":3: table t is defined twice"),
    ("[table t]\n", "table t has no rows"),
]
for data, message in REFUSALS:
    status, errors, written = run(data)
    expect(status == 1 and message in errors and written is None,
           f"{data!r} is refused with {message!r}: status {status}, {errors!r}")

if failures:
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1)
print("ok")
