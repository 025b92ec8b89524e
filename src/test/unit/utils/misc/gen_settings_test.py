#!/usr/bin/env python3
"""gen_settings_test.py: the settings generator refuses malformed data with the file's line
and writes both outputs for a valid file.

Usage: gen_settings_test.py PATH_OF_gen_settings.py
Runs the generator as a program on small data files in a temporary directory.
"""

import os
import shutil
import subprocess
import sys
import tempfile

GENERATOR = sys.argv[1]

VALID = """\
[options level_options]
low = 1
"high value" = 2
secret = 3 hidden

[bool enable_thing]
context = user
group = 3
flags = EXPLAIN
boot = on
short = Enables the thing.

[int thing_size]
context = sighup
group = 5
unit = kB
boot = 64
min = 8
max = INT_MAX
variable = ThingSize
declared-in = thing/thing.h
check = check_thing_size
short = Size of the "thing".
long = Long text with a \\ backslash.

[real thing_ratio]
context = superuser
group = 5
boot = 0.5
min = 0.0
max = 1.0
short = Ratio.

[string thing_name]
context = overhold
group = 0
boot = "name"
short = Name.

[string thing_path]
context = internal
group = 0
flags = NOT_IN_SAMPLE FILE_FORBIDDEN
boot = null
short = Path.

[enum thing_level]
context = backend
group = 1
boot = "high value"
options = level_options
short = Level.
"""


def setting(kind, name, body):
    return f"[{kind} {name}]\n{body}"


INT_BODY = "context = user\ngroup = 1\nboot = 5\nmin = 0\nmax = 10\nshort = S.\n"
ENUM_OPTIONS = "[options opts]\na = 1\nb = 2\n\n"

# (what is wrong, data, line of the error, words of the message)
MALFORMED = [
    ("unknown section kind", "[float x]\n", 1, "unknown section kind float"),
    ("malformed header", "[bool]\n", 1, "malformed section header"),
    ("key outside a section", "context = user\n", 1, "line outside a section"),
    ("no key and value", setting("bool", "x", "context user\n"), 2, 'expected "key = value"'),
    ("key not for the type", setting("bool", "x", "min = 1\n"), 2,
     "key min not allowed for a bool setting"),
    ("unknown key", setting("int", "x", "colour = red\n"), 2, "key colour not allowed"),
    ("key given twice", setting("int", "x", "group = 1\ngroup = 2\n"), 3, "key group given twice"),
    ("missing keys", setting("int", "x", "context = user\ngroup = 1\nboot = 1\n"), 1,
     "setting x lacks max, min, short"),
    ("duplicate name ignoring case",
     setting("int", "abc", INT_BODY) + setting("int", "ABC", INT_BODY), 8,
     "setting ABC duplicates abc"),
    ("duplicate across types",
     setting("int", "abc", INT_BODY) +
     setting("bool", "Abc", "context = user\ngroup = 1\nboot = on\nshort = S.\n"), 8,
     "setting Abc duplicates abc"),
    ("unknown context", setting("int", "x", INT_BODY.replace("user", "anyone")), 2,
     "unknown context anyone"),
    ("group out of range", setting("int", "x", INT_BODY.replace("group = 1", "group = 48")), 3,
     "group 48 out of range"),
    ("group not a number", setting("int", "x", INT_BODY.replace("group = 1", "group = two")), 3,
     "group two out of range"),
    ("unknown flag", setting("int", "x", "flags = EXPLAIN LOUD\n" + INT_BODY), 2,
     "unknown flag LOUD"),
    ("unknown unit", setting("int", "x", "unit = GB\n" + INT_BODY), 2, "unknown unit GB"),
    ("int boot below min", setting("int", "x", INT_BODY.replace("boot = 5", "boot = -1")), 4,
     "boot value outside 0 .. 10"),
    ("int boot above max", setting("int", "x", INT_BODY.replace("boot = 5", "boot = 11")), 4,
     "boot value outside 0 .. 10"),
    ("octal boot above max", setting("int", "x", INT_BODY.replace("boot = 5", "boot = 013")), 4,
     "boot value outside 0 .. 10"),
    ("bad boolean boot",
     setting("bool", "x", "context = user\ngroup = 1\nboot = yes please\nshort = S.\n"), 4,
     "boolean boot value yes please"),
    ("unquoted string boot",
     setting("string", "x", "context = user\ngroup = 1\nboot = two words\nshort = S.\n"), 4,
     "string boot value two words"),
    ("variable not an identifier", setting("int", "x", "variable = a-b\n" + INT_BODY), 1,
     "variable a-b is not an identifier"),
    ("hook not an identifier", setting("int", "x", "check = f()\n" + INT_BODY), 2,
     "hook f() is not an identifier"),
    ("unknown option table",
     setting("enum", "x", "context = user\ngroup = 1\nboot = a\noptions = nope\nshort = S.\n"),
     5, "unknown option table nope"),
    ("enum boot not an option",
     ENUM_OPTIONS +
     setting("enum", "x", "context = user\ngroup = 1\nboot = c\noptions = opts\nshort = S.\n"),
     8, "boot value c is not an option"),
    ("option table twice", ENUM_OPTIONS + ENUM_OPTIONS, 5, "option table opts defined twice"),
    ("option value not a number", "[options o]\na = one\n", 2, "option value one is not a number"),
    ("option with a stray word", "[options o]\na = 1 shown\n", 2, "expected \"label = number"),
    ("unterminated label", "[options o]\n\"a b = 1\n", 2, "unterminated quoted label"),
]


def run(data, out_dir):
    with tempfile.NamedTemporaryFile("w", suffix=".dat", delete=False) as f:
        f.write(data)
        path = f.name
    try:
        result = subprocess.run([sys.executable, GENERATOR, path, out_dir],
                                capture_output=True, text=True)
    finally:
        os.unlink(path)
    return result, path


def main():
    failures = []
    with tempfile.TemporaryDirectory() as out_dir:
        for what, data, line, words in MALFORMED:
            result, path = run(data, out_dir)
            expected = f"{path}:{line}: "
            if result.returncode != 1 or expected not in result.stderr or \
                    words not in result.stderr:
                failures.append(f"{what}: status {result.returncode}, stderr {result.stderr!r}, "
                                f"wanted {expected}... {words!r}")
            if os.path.exists(os.path.join(out_dir, "utils")):
                failures.append(f"{what}: outputs written despite the error")
                shutil.rmtree(os.path.join(out_dir, "utils"))

        result, _ = run(VALID, out_dir)
        if result.returncode != 0:
            failures.append(f"valid file refused: {result.stderr!r}")
        else:
            with open(os.path.join(out_dir, "utils", "guc_vars.h")) as f:
                header = f.read()
            with open(os.path.join(out_dir, "utils", "guc_tables_gen.inc")) as f:
                tables = f.read()
            wanted_header = [
                "extern QZ_EXPORT bool enable_thing;",
                "extern QZ_EXPORT double thing_ratio;",
                "extern QZ_EXPORT char *thing_name;",
                "extern QZ_EXPORT int thing_level;",
            ]
            wanted_tables = [
                '#include "thing/thing.h"',
                "bool enable_thing = true;",
                'char *thing_name = (char *) "name";',
                "char *thing_path = nullptr;",
                "int thing_level = 2;",
                '{"high value", 2, false},',
                '{"secret", 3, true},',
                "BoolSettingRecord ConfigureNamesBool[] = {",
                "EnumSettingRecord ConfigureNamesEnum[] = {",
                ".variable = &ThingSize",
                ".flags = UNIT_KILOBYTES",
                ".flags = GUC_NOT_IN_SAMPLE | GUC_FILE_FORBIDDEN",
                ".check_hook = check_thing_size",
                r'gettext_noop("Size of the \"thing\".")',
                r'gettext_noop("Long text with a \\ backslash.")',
                ".max = INT_MAX",
                ".options = level_options",
            ]
            for text in wanted_header:
                if text not in header:
                    failures.append(f"guc_vars.h lacks {text!r}")
            for text in wanted_tables:
                if text not in tables:
                    failures.append(f"guc_tables_gen.inc lacks {text!r}")
            # A variable that its own subsystem defines is neither declared nor defined here.
            if "ThingSize" in header or "int ThingSize" in tables:
                failures.append("ThingSize, declared elsewhere, was generated too")

    for failure in failures:
        sys.stderr.write(failure + "\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
