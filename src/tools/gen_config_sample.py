#!/usr/bin/env python3
"""gen_config_sample.py: writes the sample server configuration file from settings.dat.

Usage: gen_config_sample.py SETTINGS_DAT GUC_TABLES_CPP OUTPUT

The sample lists every setting that a configuration file may set, commented out with its
built-in default in the form the server shows it (sizes and times in their largest whole
unit), grouped under the group names of the settings catalogue. The settings and their
defaults come from settings.dat (read with gen_settings.py's parser and checks); the group
names from the table config_group_names of guc_tables.cpp. Internal settings, settings
flagged NOT_IN_SAMPLE and the preset, customized and developer groups are left out.

The cluster initialisation program fills in chosen values by replacing the line of a
setting, keeping the column of its comment.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_settings  # noqa: E402

# Groups that a sample file does not offer: preset, customized and developer options.
SKIPPED_GROUPS = {45, 46, 47}
COMMENT_COLUMN = 40

# Memory units in kilobytes and time units in milliseconds, largest first.
MEMORY_UNITS = [("TB", 1024 ** 3), ("GB", 1024 ** 2), ("MB", 1024), ("kB", 1)]
TIME_UNITS = [("d", 86400000), ("h", 3600000), ("min", 60000), ("s", 1000), ("ms", 1)]
BASE_MEMORY_KB = {"kB": 1, "8kB": 8, "8kB-wal": 8, "MB": 1024}
BASE_TIME_MS = {"ms": 1, "s": 1000, "min": 60000}


class SampleError(Exception):
    pass


def group_names(path):
    """The group names in order, from the gettext_noop entries of config_group_names."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"config_group_names\[\]\s*=\s*\{(.*?)\};", text, re.S)
    if not m:
        raise SampleError(f"{path}: no table config_group_names")
    names = re.findall(r'gettext_noop\("((?:[^"\\]|\\.)*)"\)', m.group(1))
    if len(names) != gen_settings.NUM_GROUPS:
        raise SampleError(f"{path}: {len(names)} group names, expected "
                          f"{gen_settings.NUM_GROUPS}")
    return names


def integer_literal(text):
    if re.match(r"^-?0[0-7]+$", text):
        return int(text, 8), True
    if re.match(r"^-?(0|[1-9][0-9]*)$", text):
        return int(text), False
    return None, False


def with_unit(value, unit):
    """value (in the setting's base unit) in the largest unit that divides it."""
    if value <= 0:
        return str(value)
    if unit == "B":
        if value % 1024 != 0:
            return f"{value}B"
        value, unit = value // 1024, "kB"
    if unit in BASE_MEMORY_KB:
        amount = value * BASE_MEMORY_KB[unit]
        for name, size in MEMORY_UNITS:
            if amount % size == 0:
                return f"{amount // size}{name}"
    if unit in BASE_TIME_MS:
        amount = value * BASE_TIME_MS[unit]
        for name, size in TIME_UNITS:
            if amount % size == 0:
                return f"{amount // size}{name}"
    raise AssertionError(unit)


def quote(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "''") + "'"


def c_string_value(literal):
    body = literal[1:-1]
    return re.sub(r"\\(.)", r"\1", body)


def shown_value(options, s):
    """The default as the sample shows it, or None when settings.dat gives a C expression."""
    boot = s["boot"]
    kind = s["type"]
    if kind == "bool":
        return {"on": "on", "off": "off"}.get(boot)
    if kind == "enum":
        label = boot[1:-1] if boot.startswith('"') else boot
        return label
    if kind == "string":
        if boot == "null":
            return "''"
        if boot.startswith('"'):
            return quote(c_string_value(boot))
        return None
    if kind == "int":
        value, octal = integer_literal(boot)
        if value is None:
            return None
        if octal:
            return boot
        return with_unit(value, s["unit"]) if "unit" in s else str(value)
    if kind == "real":
        if not re.match(r"^-?[0-9]+(\.[0-9]+)?(e-?[0-9]+)?$", boot):
            return None
        if "unit" in s and float(boot) > 0 and float(boot) == int(float(boot)):
            return with_unit(int(float(boot)), s["unit"])
        return boot
    return None


def sample_line(name, value, comment):
    text = f"#{name} = {value}"
    column = len(text)
    if column >= COMMENT_COLUMN:
        text += "\t"
    else:
        while (column // 8 + 1) * 8 <= COMMENT_COLUMN:
            text += "\t"
            column = (column // 8 + 1) * 8
        text += " " * (COMMENT_COLUMN - column)
    return text + "# " + comment


def sample_text(options, settings, groups):
    lines = [
        "# -----------------------------",
        "# NorvexDB configuration file",
        "# -----------------------------",
        "#",
        "# One setting per line: name = value. The \"=\" is optional; blanks around it are",
        "# ignored, and \"#\" starts a comment. Values that are not simple identifiers or",
        "# numbers are written in single quotes. Sizes take the units B, kB, MB, GB and TB;",
        "# times take us, ms, s, min, h and d.",
        "#",
        "# Every line below shows a setting with its built-in default, commented out.",
        "# Settings marked (change requires restart) take effect at the next server",
        "# start; the others when the server reloads its configuration.",
    ]
    by_group = {}
    for s in settings:
        if s["context"] == "internal" or "NOT_IN_SAMPLE" in s.get("flags", "").split():
            continue
        group = int(s["group"])
        if group in SKIPPED_GROUPS:
            continue
        value = shown_value(options, s)
        if value is None:
            raise SampleError(f"setting {s['name']}: no literal default to show")
        comment = s["short"].rstrip(".")
        if s["context"] == "overhold":
            comment += " (change requires restart)"
        by_group.setdefault(group, []).append(sample_line(s["name"], value, comment))
    for group in sorted(by_group):
        title = groups[group].upper()
        lines += ["", "", "#" + "-" * 78, f"# {title}", "#" + "-" * 78, ""]
        lines += by_group[group]
    lines.append("")
    return "\n".join(lines)


def main(argv):
    if len(argv) != 4:
        sys.stderr.write("usage: gen_config_sample.py SETTINGS_DAT GUC_TABLES_CPP OUTPUT\n")
        return 2
    data, tables, output = argv[1:]
    try:
        options, settings = gen_settings.parse(data)
        gen_settings.check(data, options, settings)
        text = sample_text(options, settings, group_names(tables))
    except (gen_settings.DataError, SampleError) as e:
        sys.stderr.write(f"gen_config_sample.py: {e}\n")
        return 1
    os.makedirs(os.path.dirname(output), exist_ok=True)
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
