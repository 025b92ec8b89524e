#!/usr/bin/env python3
"""Checks of the command tag generator (src/tools/gen_cmdtags.py): malformed tables are
refused with the offending line, and a good one gives the enumeration and the rows.

Usage: gen_cmdtags_test.py <generator>
"""
import os
import subprocess
import sys
import tempfile

GENERATOR = sys.argv[1]

GOOD = '"???" no no no\n"ALTER TABLE" yes yes no\n"INSERT" no no yes\n'

BAD_TABLES = [
    ('"ALTER TABLE" yes yes no\n', ':1: the first tag must be "???"'),
    ('"???" no no no\n"SELECT" no no yes\n"INSERT" no no yes\n',
     ':3: tag "INSERT" is out of order after "SELECT"'),
    ('"???" no no no\n"INSERT" no no yes\n"INSERT" no no yes\n', ':3: duplicate tag "INSERT"'),
    ('"???" no no no\n"Insert" no no yes\n', ':2: invalid tag name "Insert"'),
    ('"???" no no no\n"INSERT" no no maybe\n', ":2: expected a quoted name and three"),
    ('"???" no no no\n"INSERT" no no\n', ":2: expected a quoted name and three"),
    ("# only a comment\n", ":0: no tags"),
]


def run(table_text, output_dir):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as table:
        table.write(table_text)
    try:
        return subprocess.run([sys.executable, GENERATOR, table.name, output_dir],
                              capture_output=True, text=True)
    finally:
        os.unlink(table.name)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as output_dir:
        for text, expected in BAD_TABLES:
            result = run(text, output_dir)
            if result.returncode == 0 or expected not in result.stderr:
                failures.append(f"table {text!r}: expected {expected!r}, got "
                                f"{result.returncode} {result.stderr.strip()!r}")

        result = run(GOOD, output_dir)
        if result.returncode != 0:
            failures.append(f"good table refused: {result.stderr.strip()}")
        else:
            with open(os.path.join(output_dir, "tcop/cmdtaglist.h")) as header:
                enum = header.read()
            with open(os.path.join(output_dir, "tcop/cmdtagtable.inc")) as table:
                rows = table.read()
            for expected in ("CMDTAG_UNKNOWN = 0,", "CMDTAG_ALTER_TABLE = 1,",
                             "CMDTAG_INSERT = 2,", "#define COMMAND_TAG_COUNT 3"):
                if expected not in enum:
                    failures.append(f"enumeration lacks {expected!r}")
            for expected in ('{"ALTER TABLE", 11, true, true, false}',
                             '{"INSERT", 6, false, false, true}'):
                if expected not in rows:
                    failures.append(f"table lacks {expected!r}")

    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
