#!/usr/bin/env python3
"""gen_unicode_tables_test.py: the Unicode table generator refuses malformed data files with
the file and line, refuses data that breaks what the services rely on, and its perfect hashes
name every key's own index; the whole generator exits non-zero with the message on bad input.

Usage: gen_unicode_tables_test.py PATH_OF_gen_unicode_tables.py UNICODE_DIR
"""
import atexit
import importlib.util
import os
import random
import shutil
import subprocess
import sys
import tempfile

GENERATOR = sys.argv[1]
UNICODE_DIR = sys.argv[2]
sys.path.insert(0, os.path.dirname(GENERATOR))
spec = importlib.util.spec_from_file_location("gen_unicode_tables", GENERATOR)
generator = importlib.util.module_from_spec(spec)
spec.loader.exec_module(generator)
import perfect_hash  # noqa: E402  (found beside the generator)

failures = []
workdir = tempfile.mkdtemp(prefix="gen_unicode_tables_test.")
# Removed however the run ends: with failures, or with an exception out of a check.
atexit.register(shutil.rmtree, workdir, ignore_errors=True)


def check(condition, what):
    if not condition:
        failures.append(what)


def write_file(name, text):
    path = os.path.join(workdir, name)
    with open(path, "w", encoding="utf-8") as output:
        output.write(text)
    return path


def refused(reader, text, fragment, line):
    """The reader refuses text with "<path>:<line>:" and the fragment in the message."""
    path = write_file("case.txt", text)
    try:
        reader(path)
    except generator.DataError as error:
        message = str(error)
        where = "%s:%d:" % (path, line)
        check(message.startswith(where) and fragment in message,
              "expected %r with %r, got %r" % (where, fragment, message))
        return
    failures.append("accepted: %r" % text)


GOOD_DATA = "0041;LATIN CAPITAL LETTER A;Lu;0;L;;;;;N;;;;0061;\n"


def test_malformed_lines_are_refused_with_file_and_line():
    unicode_data = generator.read_unicode_data
    cases = [
        # (reader, text, message fragment, line)
        (unicode_data, GOOD_DATA + "0042;B;Lu;0;L;;;;;N;;;;0062\n", "15 fields expected", 2),
        (unicode_data, "00G1;X;Lu;0;L;;;;;N;;;;;\n", "is not a code point", 1),
        (unicode_data, "110000;X;Lu;0;L;;;;;N;;;;;\n", "above U+10FFFF", 1),
        (unicode_data, GOOD_DATA + "0040;X;Lu;0;L;;;;;N;;;;;\n", "out of order", 2),
        (unicode_data, "0041;X;Xx;0;L;;;;;N;;;;;\n", "unknown general category", 1),
        (unicode_data, "0300;X;Mn;999;NSM;;;;;N;;;;;\n", "combining class", 1),
        (unicode_data, "00C0;X;Lu;0;L;0041 ZZ;;;;N;;;;;\n", "is not a code point", 1),
        (unicode_data, "00C0;X;Lu;0;L;<compat 0041;;;;N;;;;;\n", "unterminated", 1),
        (unicode_data, "3400;<CJK, First>;Lo;0;L;;;;;N;;;;;\n4E00;A;Lo;0;L;;;;;N;;;;;\n",
         "not followed by its end", 2),
        (unicode_data, "4DBF;<CJK, Last>;Lo;0;L;;;;;N;;;;;\n", "range end without its start", 1),
        (lambda path: generator.read_properties(path, ["Alphabetic"]),
         "0041..0039 ; Alphabetic\n", "ends before it starts", 1),
        (lambda path: generator.read_properties(path, ["Alphabetic"]),
         "0041\n", "2 fields expected", 1),
        (lambda path: generator.read_properties(path, ["Alphabetic"]),
         "0041 ; Alphabetic\n0042 ; Alphabetic ; Y\n", "2 fields expected, found 3", 2),
        (generator.read_special_casing, "00DF; 00DF; 0053 0073\n", "4 or 5 fields", 1),
        (generator.read_special_casing, "00DF; 00DF; 0053 0073; 0053 0053; Sometimes;\n",
         "unknown casing condition", 1),
        (generator.read_special_casing, "FB03; FB03; 0046 0066 0069 0069; 0046 0046 0049;\n",
         "a mapping of 4 code points", 1),
        (generator.read_special_casing,
         "00DF; 00DF; 0053 0073; 0053 0053;\n00DF; 00DF; 0053 0073; 0053 0053;\n",
         "a second rule", 2),
        (generator.read_case_folding, "0041; C; 0061 0062;\n", "must be one code point", 1),
        (generator.read_case_folding, "0041; Q; 0061;\n", "unknown folding status", 1),
        (generator.read_normalization_props, "0340 ; NFC_QC; Y\n", "quick-check value", 1),
        (generator.read_normalization_props, "0340 ; NFC_QC\n", "3 fields expected", 1),
    ]
    for reader, text, fragment, line in cases:
        refused(reader, text, fragment, line)


def test_language_rules_are_skipped_and_final_sigma_kept():
    path = write_file("special.txt",
                      "# comment\n"
                      "0130; 0069; 0130; 0130; tr; # Turkish\n"
                      "03A3; 03C2; 03A3; 03A3; Final_Sigma; # GREEK CAPITAL LETTER SIGMA\n"
                      "00DF; 00DF; 0053 0073; 0053 0053; # LATIN SMALL LETTER SHARP S\n")
    rules = generator.read_special_casing(path)
    check(set(rules) == {0x03A3, 0x00DF}, "only unconditional and Final_Sigma rules are kept")
    check(rules[0x03A3][0] == generator.FINAL_SIGMA, "Final_Sigma is the condition")
    check(rules[0x00DF] == (0, {"lower": [0xDF], "title": [0x53, 0x73], "upper": [0x53, 0x53]}),
          "the sharp s rule")


def test_data_breaking_the_services_invariants_is_refused():
    data = generator.UnicodeData()
    data.decomposition[0x41] = (False, [0x42])
    try:
        generator.build_norm_tables(data, set(), {}, {})
        failures.append("an ASCII decomposition was accepted")
    except generator.DataError as error:
        check("U+0041" in str(error), "the message names the code point: %s" % error)

    data = generator.UnicodeData()
    try:
        generator.build_case_tables(data, {0x49: (0, {"lower": [0x69, 0x307]})}, {}, {})
        failures.append("a full mapping of an ASCII letter was accepted")
    except generator.DataError:
        pass

    data = generator.UnicodeData()
    try:
        generator.build_case_tables(data, {0x3A3: (generator.FINAL_SIGMA, {})}, {},
                                    {0x3A3: [0x3C3]})
        failures.append("a conditional mapping with a full folding was accepted")
    except generator.DataError:
        pass


def test_perfect_hashes_name_each_keys_index():
    rng = random.Random(7)
    for width, count in ((4, 1), (4, 50), (4, 3000), (8, 900)):
        keys = list({rng.getrandbits(21).to_bytes(width, "big") for _ in range(count)})
        table = perfect_hash.build_table(keys)
        size = len(table)
        for index, key in enumerate(keys):
            a, b = perfect_hash.key_hashes(key, False)
            check((table[a % size] + table[b % size]) & 0xFFFF == index,
                  "key %s of %d hashes to its index" % (key.hex(), len(keys)))


def test_whole_generator_reports_and_writes_nothing():
    names = ["UnicodeData.txt", "DerivedCoreProperties.txt", "PropList.txt",
             "SpecialCasing.txt", "CaseFolding.txt", "DerivedNormalizationProps.txt"]
    inputs = [os.path.join(UNICODE_DIR, name) for name in names]
    broken = write_file("CaseFolding.txt", "0041; C; 0061;\n0042; C;\n")
    inputs[4] = broken
    output_dir = os.path.join(workdir, "out")
    os.mkdir(output_dir)
    run = subprocess.run([sys.executable, GENERATOR, output_dir] + inputs,
                         capture_output=True, text=True)
    check(run.returncode == 1, "exit status 1, got %d" % run.returncode)
    check("%s:2:" % broken in run.stderr, "message with file and line: %r" % run.stderr)
    check(os.listdir(output_dir) == [], "nothing is written")


for name, function in sorted(globals().items()):
    if name.startswith("test_") and callable(function):
        function()

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
