#!/usr/bin/env python3
"""Checks of the integer operator generator (src/tools/gen_int_operators.py): the real
table generates every operator once in the form the built-in function table finds, and a
malformed table is refused with its file and line.

Usage: gen_int_operators_test.py <generator> <table>
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

GENERATOR = sys.argv[1]
TABLE = sys.argv[2]
DEFINITION = re.compile(r"^Datum\n([a-z0-9_]+)\(QZ_FUNCTION_ARGS\)\n\{", re.MULTILINE)


class GeneratorTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.output = os.path.join(self.directory.name, "out", "int_operators.cpp")

    def tearDown(self):
        self.directory.cleanup()

    def run_on(self, table_path):
        return subprocess.run([sys.executable, GENERATOR, table_path, self.output],
                              capture_output=True, text=True)

    def test_the_table_generates_every_operator_once(self):
        result = self.run_on(TABLE)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.output) as source:
            text = source.read()
        names = DEFINITION.findall(text)
        self.assertEqual(len(names), len(set(names)))
        pairs = ["int2", "int4", "int8", "int24", "int42", "int28", "int82", "int48", "int84"]
        for pair in pairs:
            for operation in ("pl", "mi", "mul", "div", "eq", "ne", "lt", "le", "gt", "ge"):
                self.assertIn(pair + operation, names)
        for width in ("int2", "int4", "int8"):
            for operation in ("mod", "um", "up", "abs", "larger", "smaller", "and", "or",
                              "xor", "not", "shl", "shr"):
                self.assertIn(width + operation, names)
        self.assertEqual(len(names), 9 * 10 + 3 * 12)
        self.assertIn('#include "utils/fmgrprotos.h"', text)

    def test_malformed_tables_are_refused_with_their_line(self):
        cases = [
            ("width int2 int16 INT16\n", "a width line has 5 fields"),
            ("width int2 int17 INT16 smallint\n", "unknown C type"),
            ("width int2 int16 INT16 smallint\npair int2 int2 int9\n", "unknown width"),
            ("width int2 int16 INT16 smallint\nwidth int2 int16 INT16 smallint\n",
             "listed twice"),
            ("width int2 int16 INT16 smallint\npair int2 int2 int2\npair int2 int2 int2\n",
             "pair int2 is listed twice"),
            ("widht int2 int16 INT16 smallint\n", "unknown line kind"),
            ("# only a comment\n", "no widths or no pairs"),
        ]
        for text, message in cases:
            with self.subTest(message):
                path = os.path.join(self.directory.name, "table.txt")
                with open(path, "w") as table:
                    table.write(text)
                result = self.run_on(path)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                if "no widths" not in message:
                    self.assertRegex(result.stderr, re.escape(path) + r":\d+:")
                self.assertFalse(os.path.exists(self.output))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
