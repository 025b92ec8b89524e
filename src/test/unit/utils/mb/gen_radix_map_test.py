#!/usr/bin/env python3
"""gen_radix_map_test.py: the radix-map generator's trees answer every key with its value and
every other code of the accepted ranges with 0 (walked as the server walks them), share the
zero table, pick the entry width, and refuse malformed manifests with the line.

Usage: gen_radix_map_test.py PATH_OF_gen_radix_map.py
"""
import importlib.util
import os
import random
import subprocess
import sys
import tempfile

GENERATOR = sys.argv[1]
spec = importlib.util.spec_from_file_location("gen_radix_map", GENERATOR)
generator = importlib.util.module_from_spec(spec)
spec.loader.exec_module(generator)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def walk(tree, code):
    """The lookup of the server: range checks, then one table per byte."""
    length = generator.code_length(code)
    key = generator.code_bytes(code)
    ranges = tree.ranges[length]
    if any(not low <= b <= high for b, (low, high) in zip(key, ranges)):
        return 0
    index = tree.roots[length]
    for position, (b, (low, _)) in enumerate(zip(key, ranges)):
        value = tree.values[index + b - low]
        if position == length - 1:
            return value
        index = value


def random_mapping(rng):
    mapping = {}
    shapes = [(1, [(0x80, 0xFF)]), (2, [(0x81, 0xFE), (0x40, 0xFE)]),
              (3, [(0x8F, 0x8F), (0xA1, 0xFE), (0xA1, 0xFE)]),
              (4, [(0x81, 0x84), (0x30, 0x39), (0x81, 0xFE), (0x30, 0x39)])]
    for _ in range(rng.randint(1, 400)):
        length, ranges = rng.choice(shapes)
        key = generator.pack([rng.randint(low, high) for low, high in ranges])
        mapping[key] = rng.randint(1, 0xFFFFFFFF if rng.random() < 0.5 else 0xFFFF)
    return mapping


def test_trees_answer_exactly_their_keys():
    rng = random.Random(1234)
    for _ in range(60):
        mapping = random_mapping(rng)
        tree = generator.RadixTree(mapping)
        for key, value in mapping.items():
            check(walk(tree, key) == value, f"key 0x{key:X}")
        check(all(v == 0 for v in tree.values[:max(h - l + 1 for r in tree.ranges.values()
                                                    for l, h in r)]),
              "the array starts with the shared zero table")
        for _ in range(300):
            length = rng.randint(1, 4)
            code = generator.pack([rng.randint(0x80, 0xFF)] +
                                  [rng.randint(0x30, 0xFF) for _ in range(length - 1)])
            check(walk(tree, code) == mapping.get(code, 0), f"other code 0x{code:X}")


def test_identical_tables_are_stored_once():
    # Two first bytes whose second-byte tables are equal share one table.
    mapping = {0xA1A1: 0x10, 0xA2A1: 0x10, 0xA3A2: 0x20}
    tree = generator.RadixTree(mapping)
    check(len(tree.stored) == 3, "two leaf tables and one root are stored")
    check(walk(tree, 0xA2A1) == 0x10 and walk(tree, 0xA3A1) == 0, "shared table lookups")


def test_width():
    small = generator.RadixTree({0x80: 0xC280})
    check(small.fits_16_bits(), "two-byte UTF-8 codes fit 16 bits")
    check(not generator.RadixTree({0x80: 0xE29480}).fits_16_bits(), "three-byte codes do not")


def run(manifest_text, files=()):
    with tempfile.TemporaryDirectory() as directory:
        manifest = os.path.join(directory, "maps.txt")
        with open(manifest, "w") as stream:
            stream.write(manifest_text)
        for name, text in files:
            with open(os.path.join(directory, name), "w") as stream:
                stream.write(text)
        output = os.path.join(directory, "out.h")
        result = subprocess.run([sys.executable, GENERATOR, manifest, output],
                                capture_output=True, text=True)
        text = open(output).read() if os.path.exists(output) else ""
        return result.returncode, result.stderr, text


def test_refusals():
    cases = [
        ("m to-utf8 codec:koi8_r auto\n", "maps.txt:1: NAME DIRECTION SOURCE WIDTH SHAPE..."),
        ("m sideways codec:koi8_r auto 80-FF\n", "unknown direction 'sideways'"),
        ("m to-utf8 codec:koi8_r 24 80-FF\n", "unknown width '24'"),
        ("m to-utf8 codec:no_such_codec auto 80-FF\n", "unknown codec 'no_such_codec'"),
        ("m to-utf8 codec:koi8_r auto FF-80\n", "bad byte range 'FF-80'"),
        ("m to-utf8 codec:koi8_r 16 80-FF\n", "m: does not fit 16-bit entries"),
        ("m to-utf8 bogus:x auto -\n", "unknown source 'bogus:x'"),
        ("m to-utf8 file:chart auto -\n", "chart:2: hexadecimal codes expected"),
    ]
    for manifest, expected in cases:
        code, stderr, _ = run(manifest, [("chart", "0x80 0x0080\nzz 0x1\n")])
        check(code != 0 and expected in stderr, f"refusal {expected!r}: {stderr.strip()}")


def test_output_declares_maps_and_pairs():
    code, stderr, text = run("# comment\n"
                             "fwd to-utf8 file:chart auto -\n"
                             "rev from-utf8 file:chart auto -\n",
                             [("chart", "0xA4F7 0x304B 0x309A\n0xA4A2 0x3042\n")])
    check(code == 0, f"generation failed: {stderr}")
    check("static const EncodingRadixMap fwd = {" in text, "to-UTF-8 map emitted")
    check("static const LocalToUtf8Pair fwd_combined[1] = {\n    {0xA4F7, 0xE3818B, 0xE3829A},"
          in text, "local pair row")
    check("static const Utf8PairToLocal rev_combined[1] = {\n    {0xE3818B, 0xE3829A, 0xA4F7},"
          in text, "UTF-8 pair row")
    check("fwd_values, nullptr" not in text, "three-byte values need 32-bit entries")


passed = failed = 0
for name, test in sorted(globals().items()):
    if not name.startswith("test_"):
        continue
    before = len(failures)
    test()
    if len(failures) > before:
        failed += 1
        for failure in failures[before:]:
            print(f"FAILED {name}: {failure}")
    else:
        passed += 1
print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed else 0)
