#!/usr/bin/env python3
"""Writes the built-in function table of the server from the function catalog's rows.

Reads catalog/qz_proc.dat (the rows of qz_proc that exist from bootstrap on; its header
describes the format), takes every row of language internal, and writes into the output
directory:

  utils/fmgrprotos.h      the C-linkage declaration of every built-in function
  utils/fmgroids.h        F_<SYMBOL>, the identifier of each built-in function whose symbol
                          implements only one row, for code that names a function by its
                          identifier (scan keys, for example)
  utils/fmgrtab_data.inc  the table in identifier order, the index from identifier to row,
                          the two counts, and a stub for each function the server does not
                          define yet (it raises "not implemented yet" when called)

Which functions exist is found by scanning the server's sources for definitions in the one
form built-in functions are written in, at the start of a line:

    Datum
    name(QZ_FUNCTION_ARGS)
    {

A subsystem that implements a built-in function therefore only defines it; the next build
links the row to it and drops the stub. A file holding such a definition must include
utils/fmgrprotos.h, so that the definition gets the declared (C) linkage.

A --scan argument names a directory (searched recursively) or a single source file (a
generated source that defines built-in functions).

Usage:
  gen_fmgrtab.py --data qz_proc.dat --scan DIR [--exclude NAME ...] --output-dir DIR
  gen_fmgrtab.py --data qz_proc.dat --scan DIR [--exclude NAME ...] --report
"""
import argparse
import os
import re
import sys

INTERNAL_LANGUAGE = "internal"
REQUIRED_COLUMNS = ("oid", "prosrc", "prolang", "pronargs", "proisstrict", "proretset")
INVALID_MAPPING = 65535
MAX_ARGS = 100

# A definition of a SQL-callable function at the start of a line ("static" excluded).
DEFINITION = re.compile(
    r"^Datum\s+([A-Za-z_]\w*)\s*\(\s*(?:QZ_FUNCTION_ARGS|FunctionCallRecord\s*\*\s*\w*)\s*\)\s*\{",
    re.MULTILINE)
PROTOS_INCLUDE = re.compile(r'^\s*#\s*include\s+"utils/fmgrprotos\.h"', re.MULTILINE)
SOURCE_SUFFIXES = (".cpp", ".c")


class DataError(Exception):
    pass


def read_catalog_rows(path):
    """Returns the rows of a .dat file as dictionaries keyed by column name."""
    columns = None
    rows = []
    with open(path, encoding="utf-8") as data:
        for number, line in enumerate(data, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            if columns is None:
                columns = fields
                if len(set(columns)) != len(columns):
                    raise DataError(f"{path}:{number}: a column is named twice")
                continue
            if len(fields) != len(columns):
                raise DataError(f"{path}:{number}: {len(fields)} values for "
                                f"{len(columns)} columns")
            row = dict(zip(columns, fields))
            row["_line"] = number
            rows.append(row)
    if columns is None:
        raise DataError(f"{path}: no header line")
    missing = [c for c in REQUIRED_COLUMNS if c not in columns]
    if missing:
        raise DataError(f"{path}: missing column(s) {', '.join(missing)}")
    return rows


def parse_flag(path, row, column):
    value = row[column]
    if value not in ("t", "f"):
        raise DataError(f"{path}:{row['_line']}: {column} must be t or f, not {value!r}")
    return value == "t"


def builtin_rows(path):
    """The internal-language rows as (oid, nargs, strict, retset, symbol), by identifier."""
    seen = set()
    result = []
    for row in read_catalog_rows(path):
        where = f"{path}:{row['_line']}"
        if not row["oid"].isdigit() or not 0 < int(row["oid"]) < 2**32:
            raise DataError(f"{where}: bad oid {row['oid']!r}")
        oid = int(row["oid"])
        if oid in seen:
            raise DataError(f"{where}: duplicate oid {oid}")
        seen.add(oid)
        if row["prolang"] != INTERNAL_LANGUAGE:
            continue
        symbol = row["prosrc"]
        if not re.fullmatch(r"[A-Za-z_]\w*", symbol):
            raise DataError(f"{where}: prosrc {symbol!r} is not a C identifier")
        if not row["pronargs"].isdigit() or int(row["pronargs"]) > MAX_ARGS:
            raise DataError(f"{where}: bad pronargs {row['pronargs']!r}")
        result.append((oid, int(row["pronargs"]), parse_flag(path, row, "proisstrict"),
                       parse_flag(path, row, "proretset"), symbol))
    result.sort()
    if not result:
        raise DataError(f"{path}: no rows of language {INTERNAL_LANGUAGE}")
    if result[-1][0] >= INVALID_MAPPING or len(result) >= INVALID_MAPPING:
        raise DataError(f"{path}: built-in identifiers must stay below {INVALID_MAPPING}")
    return result


def source_files(roots, excluded):
    """The source files under each root in a stable order; a root may be a single file."""
    for root in roots:
        if os.path.isfile(root):
            yield root
            continue
        for directory, subdirectories, files in os.walk(root):
            subdirectories[:] = sorted(d for d in subdirectories if d not in excluded)
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(directory, name)


def scan_definitions(roots, excluded, wanted):
    """Maps each wanted symbol defined in the sources to the file that defines it."""
    defined = {}
    problems = []
    for path in source_files(roots, excluded):
        with open(path, encoding="utf-8", errors="replace") as source:
            text = source.read()
        symbols = [s for s in DEFINITION.findall(text) if s in wanted]
        if symbols and not PROTOS_INCLUDE.search(text):
            problems.append(f"{path}: defines built-in function {symbols[0]} but "
                            f"does not include \"utils/fmgrprotos.h\"")
        for symbol in symbols:
            if symbol in defined:
                problems.append(f"{path}: built-in function {symbol} is also "
                                f"defined in {defined[symbol]}")
            defined[symbol] = path
    if problems:
        raise DataError("\n".join(problems))
    return defined


def stub_name(symbol):
    return f"fmgr_stub_{symbol}"


def write_if_changed(path, text):
    """Leaves an unchanged file alone, so that nothing depending on it is rebuilt."""
    if os.path.exists(path):
        with open(path, encoding="utf-8") as old:
            if old.read() == text:
                return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".tmp", "w", encoding="utf-8") as new:
        new.write(text)
    os.replace(path + ".tmp", path)


def protos_header(symbols):
    lines = [
        "/*",
        " * utils/fmgrprotos.h",
        " *    Declarations of the built-in SQL-callable functions.",
        " *",
        " * Generated by src/tools/gen_fmgrtab.py from catalog/qz_proc.dat; do not edit. A",
        " * source file that defines a built-in function includes this header.",
        " */",
        "#ifndef UTILS_FMGRPROTOS_H",
        "#define UTILS_FMGRPROTOS_H",
        "",
        '#include "fmgr.h"',
        "",
        'extern "C" {',
    ]
    lines += [f"QZ_EXPORT Datum {symbol}(QZ_FUNCTION_ARGS);" for symbol in symbols]
    lines += ["}", "", "#endif /* UTILS_FMGRPROTOS_H */", ""]
    return "\n".join(lines)


def oids_header(rows):
    uses = {}
    for row in rows:
        uses[row[4]] = uses.get(row[4], 0) + 1
    lines = [
        "/*",
        " * utils/fmgroids.h",
        " *    The identifiers of the built-in functions, named F_<SYMBOL>.",
        " *",
        " * Generated by src/tools/gen_fmgrtab.py from catalog/qz_proc.dat; do not edit. A",
        " * symbol that implements several rows has no name here.",
        " */",
        "#ifndef UTILS_FMGROIDS_H",
        "#define UTILS_FMGROIDS_H",
        "",
    ]
    for oid, _, _, _, symbol in rows:
        if uses[symbol] == 1:
            lines.append(f"#define F_{symbol.upper()} ((Oid) {oid})")
    lines += ["", "#endif /* UTILS_FMGROIDS_H */", ""]
    return "\n".join(lines)


def table_source(rows, symbols, defined):
    stubbed = [s for s in symbols if s not in defined]
    out = [
        "/*",
        " * utils/fmgrtab_data.inc",
        " *    The built-in function table, included by src/backend/utils/fmgr/fmgrtab.cpp.",
        " *",
        " * Generated by src/tools/gen_fmgrtab.py from catalog/qz_proc.dat; do not edit.",
        f" * {len(symbols) - len(stubbed)} of {len(symbols)} built-in functions are "
        "implemented; the others",
        " * raise \"not implemented yet\".",
        " */",
        "",
    ]
    for symbol in stubbed:
        out += [
            "static Datum",
            f"{stub_name(symbol)}(QZ_FUNCTION_ARGS)",
            "{",
            f'    fmgr_builtin_not_implemented("{symbol}");',
            "}",
            "",
        ]
    out.append("const BuiltinFunction fmgr_builtins[] = {")
    for oid, nargs, strict, retset, symbol in rows:
        entry = symbol if symbol in defined else stub_name(symbol)
        out.append(f'    {{{oid}, {nargs}, {str(strict).lower()}, {str(retset).lower()}, '
                   f'"{symbol}", {entry}}},')
    out += ["};", ""]
    last_oid = rows[-1][0]
    out.append(f"const int32 fmgr_nbuiltins = {len(rows)};")
    out.append(f"const Oid fmgr_last_builtin_oid = {last_oid};")
    out.append("")
    index = [INVALID_MAPPING] * (last_oid + 1)
    for position, row in enumerate(rows):
        index[row[0]] = position
    out.append(f"const uint16 fmgr_builtin_oid_index[{last_oid + 1}] = {{")
    for start in range(0, len(index), 12):
        out.append("    " + ", ".join(str(v) for v in index[start:start + 12]) + ",")
    out += ["};", ""]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--data", required=True)
    parser.add_argument("--scan", action="append", default=[])
    parser.add_argument("--exclude", action="append", default=[])
    parser.add_argument("--output-dir")
    parser.add_argument("--report", action="store_true",
                        help="print the implemented functions instead of writing files")
    args = parser.parse_args()
    try:
        rows = builtin_rows(args.data)
        symbols = sorted({row[4] for row in rows})
        defined = scan_definitions(args.scan, set(args.exclude), set(symbols))
    except (DataError, OSError) as error:
        print(f"gen_fmgrtab: {error}", file=sys.stderr)
        return 1
    if args.report:
        for symbol in symbols:
            if symbol in defined:
                print(f"{symbol}\t{defined[symbol]}")
        print(f"{len(defined)} of {len(symbols)} built-in functions are implemented")
        return 0
    if not args.output_dir:
        parser.error("--output-dir or --report is required")
    write_if_changed(os.path.join(args.output_dir, "utils", "fmgrprotos.h"),
                     protos_header(symbols))
    write_if_changed(os.path.join(args.output_dir, "utils", "fmgroids.h"), oids_header(rows))
    write_if_changed(os.path.join(args.output_dir, "utils", "fmgrtab_data.inc"),
                     table_source(rows, symbols, defined))
    return 0


if __name__ == "__main__":
    sys.exit(main())
