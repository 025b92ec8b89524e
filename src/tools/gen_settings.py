#!/usr/bin/env python3
"""gen_settings.py: writes the tables of the built-in settings from settings.dat.

Usage: gen_settings.py SETTINGS_DAT OUTPUT_DIR

Writes, under OUTPUT_DIR:
  utils/guc_vars.h         declarations of the program variables that the generated code
                           defines (settings whose variable no other subsystem defines yet)
  utils/guc_tables_gen.inc definitions of those variables with their boot values, the option
                           tables of the enumerated settings and the five tables
                           ConfigureNamesBool ... ConfigureNamesEnum; included by
                           src/backend/utils/misc/guc_tables.cpp

The format of settings.dat is described at the top of that file. Any mistake in it stops the
build with the file's name and line.
"""

import os
import re
import sys

CONTEXTS = {
    "internal": "QZC_INTERNAL",
    "overhold": "QZC_OVERHOLD",
    "sighup": "QZC_SIGHUP",
    "superuser-backend": "QZC_SU_BACKEND",
    "backend": "QZC_BACKEND",
    "superuser": "QZC_SUSET",
    "user": "QZC_USERSET",
}

FLAGS = [
    "LIST_VALUE", "LIST_QUOTE", "NO_SHOW_ALL", "NO_RESET", "NO_RESET_ALL", "EXPLAIN",
    "SEND_TO_CLIENT", "NOT_IN_SAMPLE", "FILE_FORBIDDEN", "PRIVILEGED_READ", "NAME_VALUE",
    "NOT_IN_SECURITY_RESTRICTED", "AUTO_FILE_FORBIDDEN", "RUNTIME_COMPUTED",
    "PARALLEL_SETTABLE", "SECRET_VALUE",
]

UNITS = {
    "kB": "UNIT_KILOBYTES",
    "8kB": "UNIT_BLOCKS",
    "8kB-wal": "UNIT_WAL_BLOCKS",
    "MB": "UNIT_MEGABYTES",
    "B": "UNIT_BYTES",
    "ms": "UNIT_MILLISECONDS",
    "s": "UNIT_SECONDS",
    "min": "UNIT_MINUTES",
}

TYPES = ["bool", "int", "real", "string", "enum"]
C_TYPES = {"bool": "bool", "int": "int", "real": "double", "string": "char *", "enum": "int"}
TABLES = {
    "bool": ("BoolSettingRecord", "ConfigureNamesBool"),
    "int": ("IntSettingRecord", "ConfigureNamesInt"),
    "real": ("RealSettingRecord", "ConfigureNamesReal"),
    "string": ("StringSettingRecord", "ConfigureNamesString"),
    "enum": ("EnumSettingRecord", "ConfigureNamesEnum"),
}

COMMON_KEYS = {"context", "group", "flags", "boot", "variable", "declared-in", "check",
               "assign", "show", "short", "long"}
TYPE_KEYS = {
    "bool": COMMON_KEYS,
    "int": COMMON_KEYS | {"min", "max", "unit"},
    "real": COMMON_KEYS | {"min", "max", "unit"},
    "string": COMMON_KEYS,
    "enum": COMMON_KEYS | {"options"},
}
REQUIRED_KEYS = {
    "bool": {"context", "group", "boot", "short"},
    "int": {"context", "group", "boot", "min", "max", "short"},
    "real": {"context", "group", "boot", "min", "max", "short"},
    "string": {"context", "group", "boot", "short"},
    "enum": {"context", "group", "boot", "options", "short"},
}

NUM_GROUPS = 48
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z_0-9]*$")


class DataError(Exception):
    pass


def fail(path, lineno, message):
    raise DataError(f"{path}:{lineno}: {message}")


def parse(path):
    """Returns (option tables, settings) in file order."""
    options = {}   # name -> list of (label, value, hidden)
    settings = []  # dicts with keys type, name, line and the section's keys
    section = None
    with open(path, encoding="utf-8") as f:
        for lineno, raw in enumerate(f, start=1):
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            m = re.match(r"^\[(\S+) (\S+)\]\s*$", line)
            if m:
                kind, name = m.group(1), m.group(2)
                if kind == "options":
                    if name in options:
                        fail(path, lineno, f"option table {name} defined twice")
                    options[name] = []
                    section = ("options", name, lineno)
                elif kind in TYPES:
                    section = {"type": kind, "name": name, "line": lineno}
                    settings.append(section)
                else:
                    fail(path, lineno, f"unknown section kind {kind}")
                continue
            if line.startswith("["):
                fail(path, lineno, "malformed section header")
            if section is None:
                fail(path, lineno, "line outside a section")
            if " = " not in line:
                fail(path, lineno, "expected \"key = value\"")
            key, value = line.split(" = ", 1)
            key = key.strip()
            value = value.strip()
            if isinstance(section, tuple):
                label = key
                if label.startswith('"'):
                    if not (len(label) >= 2 and label.endswith('"')):
                        fail(path, lineno, "unterminated quoted label")
                    label = label[1:-1]
                parts = value.split()
                if len(parts) not in (1, 2) or (len(parts) == 2 and parts[1] != "hidden"):
                    fail(path, lineno, "expected \"label = number [hidden]\"")
                try:
                    number = int(parts[0])
                except ValueError:
                    fail(path, lineno, f"option value {parts[0]} is not a number")
                options[section[1]].append((label, number, len(parts) == 2))
                continue
            if key not in TYPE_KEYS[section["type"]]:
                fail(path, lineno, f"key {key} not allowed for a {section['type']} setting")
            if key in section:
                fail(path, lineno, f"key {key} given twice")
            section[key] = value
            section[key + "@line"] = lineno
    return options, settings


def c_string(text):
    out = text.replace("\\", "\\\\").replace('"', '\\"')
    return '"' + out + '"'


def check(path, options, settings):
    seen = {}
    for s in settings:
        where = s["line"]
        folded = s["name"].lower()
        if folded in seen:
            fail(path, where, f"setting {s['name']} duplicates {seen[folded]}")
        seen[folded] = s["name"]
        missing = REQUIRED_KEYS[s["type"]] - set(s)
        if missing:
            fail(path, where, f"setting {s['name']} lacks {', '.join(sorted(missing))}")
        if s["context"] not in CONTEXTS:
            fail(path, s["context@line"], f"unknown context {s['context']}")
        if not s["group"].isdigit() or int(s["group"]) >= NUM_GROUPS:
            fail(path, s["group@line"], f"group {s['group']} out of range")
        for flag in s.get("flags", "").split():
            if flag not in FLAGS:
                fail(path, s["flags@line"], f"unknown flag {flag}")
        if "unit" in s and s["unit"] not in UNITS:
            fail(path, s["unit@line"], f"unknown unit {s['unit']}")
        variable = s.get("variable", s["name"])
        if not IDENTIFIER.match(variable):
            fail(path, where, f"variable {variable} is not an identifier")
        for hook in ("check", "assign", "show"):
            if hook in s and not IDENTIFIER.match(s[hook]):
                fail(path, s[hook + "@line"], f"hook {s[hook]} is not an identifier")
        boot = s["boot"]
        if s["type"] == "bool" and boot not in ("on", "off") and not IDENTIFIER.match(boot):
            fail(path, s["boot@line"], f"boolean boot value {boot}")
        if s["type"] == "string" and boot != "null" and not boot.startswith('"') and \
                not IDENTIFIER.match(boot):
            fail(path, s["boot@line"], f"string boot value {boot}")
        if s["type"] == "enum":
            table = options.get(s["options"])
            if table is None:
                fail(path, s["options@line"], f"unknown option table {s['options']}")
            label = boot[1:-1] if boot.startswith('"') else boot
            if not any(o[0] == label for o in table):
                fail(path, s["boot@line"], f"boot value {boot} is not an option")
        if s["type"] == "int":
            values = []
            for key in ("boot", "min", "max"):
                text = s[key]
                if re.match(r"^-?(0[0-7]*|[1-9][0-9]*)$", text):
                    values.append(int(text, 8) if re.match(r"^-?0[0-7]+$", text) else int(text))
                else:
                    values.append(None)
            boot_v, min_v, max_v = values
            if None not in values and not (min_v <= boot_v <= max_v):
                fail(path, s["boot@line"], f"boot value outside {min_v} .. {max_v}")


def enum_boot_value(options, s):
    label = s["boot"][1:-1] if s["boot"].startswith('"') else s["boot"]
    for o in options[s["options"]]:
        if o[0] == label:
            return o[1]
    raise AssertionError


def boot_expression(options, s):
    boot = s["boot"]
    if s["type"] == "bool":
        return {"on": "true", "off": "false"}.get(boot, boot)
    if s["type"] == "string":
        return "nullptr" if boot == "null" else boot
    if s["type"] == "enum":
        return str(enum_boot_value(options, s))
    return boot


def flags_expression(s):
    parts = ["GUC_" + f for f in s.get("flags", "").split()]
    if "unit" in s:
        parts.append(UNITS[s["unit"]])
    return " | ".join(parts) if parts else "0"


def generated_variables(settings):
    return [s for s in settings if "declared-in" not in s]


def write_vars_header(settings, out_dir):
    lines = [
        "/*",
        " * utils/guc_vars.h",
        " *    Program variables of built-in settings that no other subsystem defines yet;",
        " *    the generated settings tables define them with their boot values.",
        " *",
        " * Generated by src/tools/gen_settings.py from src/backend/utils/misc/settings.dat.",
        " * Do not edit.",
        " */",
        "#ifndef UTILS_GUC_VARS_H",
        "#define UTILS_GUC_VARS_H",
        "",
    ]
    for s in generated_variables(settings):
        ctype = C_TYPES[s["type"]]
        sep = "" if ctype.endswith("*") else " "
        lines.append(f"extern QZ_EXPORT {ctype}{sep}{s.get('variable', s['name'])};")
    lines += ["", "#endif /* UTILS_GUC_VARS_H */", ""]
    write_file(os.path.join(out_dir, "utils", "guc_vars.h"), "\n".join(lines))


def write_tables(options, settings, out_dir):
    lines = [
        "/*",
        " * utils/guc_tables_gen.inc",
        " *    The built-in settings: variables, option tables and the five typed tables.",
        " *",
        " * Generated by src/tools/gen_settings.py from src/backend/utils/misc/settings.dat.",
        " * Do not edit; included by src/backend/utils/misc/guc_tables.cpp.",
        " */",
        "",
    ]
    headers = sorted({s["declared-in"] for s in settings if "declared-in" in s})
    for header in headers:
        lines.append(f'#include "{header}"')
    lines.append("")

    lines.append("/* Variables of settings that no other subsystem defines yet. */")
    for s in generated_variables(settings):
        ctype = C_TYPES[s["type"]]
        sep = "" if ctype.endswith("*") else " "
        init = boot_expression(options, s)
        if s["type"] == "string" and init != "nullptr":
            init = f"(char *) {init}"
        lines.append(f"{ctype}{sep}{s.get('variable', s['name'])} = {init};")
    lines.append("")

    used = {s["options"] for s in settings if s["type"] == "enum"}
    for name, rows in options.items():
        if name not in used:
            continue
        lines.append(f"static const EnumSettingOption {name}[] = {{")
        for label, value, hidden in rows:
            lines.append(f"    {{{c_string(label)}, {value}, {'true' if hidden else 'false'}}},")
        lines.append("    {nullptr, 0, false},")
        lines.append("};")
        lines.append("")

    for kind in TYPES:
        record, table = TABLES[kind]
        lines.append(f"{record} {table}[] = {{")
        for s in (x for x in settings if x["type"] == kind):
            long_desc = f"gettext_noop({c_string(s['long'])})" if "long" in s else "nullptr"
            gen = (f".gen = {{.name = {c_string(s['name'])}, "
                   f".context = {CONTEXTS[s['context']]}, .group = {s['group']}, "
                   f".short_desc = gettext_noop({c_string(s['short'])}), "
                   f".long_desc = {long_desc}, .flags = {flags_expression(s)}}}")
            fields = [gen, f".variable = &{s.get('variable', s['name'])}"]
            if kind == "string":
                boot = "nullptr" if s["boot"] == "null" else s["boot"]
                fields.append(f".boot_val = {boot}")
            else:
                fields.append(f".boot_val = {boot_expression(options, s)}")
            if kind in ("int", "real"):
                fields.append(f".min = {s['min']}")
                fields.append(f".max = {s['max']}")
            if kind == "enum":
                fields.append(f".options = {s['options']}")
            for hook in ("check", "assign", "show"):
                if hook in s:
                    fields.append(f".{hook}_hook = {s[hook]}")
            lines.append("    {" + ",\n     ".join(fields) + "},")
        lines.append("    {},")
        lines.append("};")
        lines.append("")
    write_file(os.path.join(out_dir, "utils", "guc_tables_gen.inc"), "\n".join(lines))


def write_file(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: gen_settings.py SETTINGS_DAT OUTPUT_DIR\n")
        return 2
    path, out_dir = argv[1], argv[2]
    try:
        options, settings = parse(path)
        check(path, options, settings)
    except DataError as e:
        sys.stderr.write(f"gen_settings.py: {e}\n")
        return 1
    write_vars_header(settings, out_dir)
    write_tables(options, settings, out_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
