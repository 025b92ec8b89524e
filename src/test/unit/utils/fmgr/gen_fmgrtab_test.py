#!/usr/bin/env python3
"""Checks of the built-in function table generator (src/tools/gen_fmgrtab.py): how it finds
the definitions of built-in functions in the server's sources, the stubs it writes for the
others, and its refusal of malformed catalog rows and unsafe definitions.

Usage: gen_fmgrtab_test.py <source root>
"""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SOURCE_ROOT = sys.argv[1] if len(sys.argv) > 1 else "."
GENERATOR = os.path.join(SOURCE_ROOT, "src", "tools", "gen_fmgrtab.py")

HEADER = "oid\tprosrc\tprolang\tpronargs\tproisstrict\tproretset\n"
ROWS = (
    "10\tfirst_fn\tinternal\t1\tt\tf\n"
    "12\tshared_fn\tinternal\t2\tf\tt\n"
    "11\tshared_fn\tinternal\t2\tf\tt\n"
    "20\tsql_fn\tsql\t0\tt\tf\n"
)
PROTOS = '#include "utils/fmgrprotos.h"\n'


class GeneratorTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.cases = 0
        self.fresh_tree()

    def fresh_tree(self):
        """A new catalog file, source tree and output directory."""
        self.cases += 1
        self.root = os.path.join(self.directory.name, str(self.cases))
        self.data = os.path.join(self.root, "qz_proc.dat")
        self.scan = os.path.join(self.root, "backend")
        self.output = os.path.join(self.root, "out")
        os.makedirs(self.scan)
        self.write_data("# comment\n\n" + HEADER + ROWS)

    def tearDown(self):
        self.directory.cleanup()

    def write_data(self, text):
        with open(self.data, "w") as data:
            data.write(text)

    def write_source(self, relative, text):
        path = os.path.join(self.scan, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as source:
            source.write(text)

    def run_generator(self, *extra):
        return subprocess.run(
            [sys.executable, GENERATOR, "--data", self.data, "--scan", self.scan,
             "--exclude", "modules", "--output-dir", self.output, *extra],
            capture_output=True, text=True)

    def table(self):
        with open(os.path.join(self.output, "utils", "fmgrtab_data.inc")) as table:
            return table.read()

    def test_table_is_sorted_and_indexed(self):
        result = self.run_generator()
        self.assertEqual(result.returncode, 0, result.stderr)
        table = self.table()
        # Rows of other languages stay out; rows come in identifier order.
        self.assertNotIn("sql_fn", table)
        self.assertLess(table.index("{10,"), table.index("{11,"))
        self.assertLess(table.index("{11,"), table.index("{12,"))
        self.assertIn('{11, 2, false, true, "shared_fn", fmgr_stub_shared_fn},', table)
        self.assertIn("const int32 fmgr_nbuiltins = 3;", table)
        self.assertIn("const Oid fmgr_last_builtin_oid = 12;", table)
        self.assertIn("const uint16 fmgr_builtin_oid_index[13] = {", table)
        # One stub per distinct symbol.
        self.assertEqual(table.count("fmgr_stub_shared_fn(QZ_FUNCTION_ARGS)"), 1)
        with open(os.path.join(self.output, "utils", "fmgrprotos.h")) as protos:
            self.assertIn("QZ_EXPORT Datum shared_fn(QZ_FUNCTION_ARGS);", protos.read())

    def test_definitions_replace_stubs(self):
        self.write_source("adt/first.cpp", PROTOS + textwrap.dedent("""
            Datum
            first_fn(QZ_FUNCTION_ARGS)
            {
                return 0;
            }
            """))
        self.write_source("adt/shared.cpp", PROTOS + textwrap.dedent("""
            Datum shared_fn(FunctionCallRecord *fcinfo) {
                return 0;
            }
            """))
        result = self.run_generator()
        self.assertEqual(result.returncode, 0, result.stderr)
        table = self.table()
        self.assertIn('"first_fn", first_fn}', table)
        self.assertIn('"shared_fn", shared_fn}', table)
        self.assertNotIn("fmgr_stub_", table)
        self.assertIn("2 of 2 built-in functions are implemented", table)

    def test_a_generated_source_is_scanned_as_a_file(self):
        generated = os.path.join(self.root, "generated", "ops.cpp")
        os.makedirs(os.path.dirname(generated))
        with open(generated, "w") as source:
            source.write(PROTOS + "Datum\nfirst_fn(QZ_FUNCTION_ARGS)\n{\n}\n")
        result = self.run_generator("--scan", generated)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('"first_fn", first_fn}', self.table())
        self.assertIn("fmgr_stub_shared_fn", self.table())

    def test_what_is_not_a_definition(self):
        self.write_source("adt/other.cpp", PROTOS + textwrap.dedent("""
            Datum first_fn(QZ_FUNCTION_ARGS);
            static Datum shared_fn(QZ_FUNCTION_ARGS) { return 0; }
            // Datum
            """))
        # Directories of loadable modules hold no built-in functions.
        self.write_source("modules/m.cpp", PROTOS + "Datum\nfirst_fn(QZ_FUNCTION_ARGS)\n{\n}\n")
        result = self.run_generator()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("fmgr_stub_first_fn", self.table())
        self.assertIn("fmgr_stub_shared_fn", self.table())

    def test_refusals(self):
        cases = [
            ("missing include", None, {"adt/a.cpp": "Datum\nfirst_fn(QZ_FUNCTION_ARGS)\n{\n}\n"},
             'does not include "utils/fmgrprotos.h"'),
            ("defined twice", None,
             {"adt/a.cpp": PROTOS + "Datum\nfirst_fn(QZ_FUNCTION_ARGS)\n{\n}\n",
              "adt/b.cpp": PROTOS + "Datum\nfirst_fn(QZ_FUNCTION_ARGS)\n{\n}\n"},
             "is also defined in"),
            ("duplicate oid", HEADER + "10\ta\tinternal\t1\tt\tf\n10\tb\tinternal\t1\tt\tf\n", {},
             "duplicate oid 10"),
            ("bad flag", HEADER + "10\ta\tinternal\t1\tyes\tf\n", {}, "proisstrict must be t or f"),
            ("bad symbol", HEADER + "10\ta-b\tinternal\t1\tt\tf\n", {}, "is not a C identifier"),
            ("short row", HEADER + "10\ta\tinternal\t1\tt\n", {}, "5 values for 6 columns"),
            ("missing column", "oid\tprosrc\n10\ta\n", {}, "missing column(s)"),
            ("too many arguments", HEADER + "10\ta\tinternal\t101\tt\tf\n", {}, "bad pronargs"),
        ]
        for name, data, sources, message in cases:
            with self.subTest(name):
                self.fresh_tree()
                if data is not None:
                    self.write_data(data)
                for relative, text in sources.items():
                    self.write_source(relative, text)
                result = self.run_generator()
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)

    def test_unchanged_output_is_not_rewritten(self):
        self.assertEqual(self.run_generator().returncode, 0)
        path = os.path.join(self.output, "utils", "fmgrtab_data.inc")
        os.utime(path, (1, 1))
        self.assertEqual(self.run_generator().returncode, 0)
        self.assertEqual(os.stat(path).st_mtime, 1)

    def test_extra_columns_are_carried_along(self):
        # A column added to the catalog's rows changes nothing for the table.
        self.write_data(HEADER.rstrip("\n") + "\tprovolatile\n" +
                        "".join(line + "\ti\n" for line in ROWS.splitlines()))
        self.assertEqual(self.run_generator().returncode, 0)
        self.assertIn("const int32 fmgr_nbuiltins = 3;", self.table())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
