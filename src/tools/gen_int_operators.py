#!/usr/bin/env python3
"""Writes the operator functions of the integer types from their table.

Reads utils/adt/int_operators.txt (its header describes the format) and writes one C++
source holding, for every operand pair, the checked arithmetic and the six comparisons, and
for every width its remainder, negation, absolute value, larger/smaller and bitwise
functions. Every function is written in the one form the built-in function table finds.

Usage: gen_int_operators.py TABLE OUTPUT_CPP
"""
import os
import sys

PAIR_ARITHMETIC = (("pl", "add"), ("mi", "sub"), ("mul", "mul"))
COMPARISONS = (("eq", "=="), ("ne", "!="), ("lt", "<"), ("le", "<="), ("gt", ">"),
               ("ge", ">="))
WIDTH_BITS = {"int16": 16, "int32": 32, "int64": 64}


class TableError(Exception):
    pass


class Width:
    def __init__(self, prefix, ctype, getarg, sqlname, rank):
        self.prefix = prefix
        self.ctype = ctype
        self.getarg = getarg
        self.sqlname = sqlname
        self.rank = rank
        self.bits = WIDTH_BITS[ctype]
        self.unsigned = "u" + ctype

    @property
    def minimum(self):
        return f"QZ_INT{self.bits}_MIN"

    @property
    def overflow(self):
        return f"{self.prefix}_out_of_range_error()"


def read_table(path):
    widths = {}
    pairs = []
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            fields = line.split("#", 1)[0].split()
            if not fields:
                continue
            where = f"{path}:{number}"
            if fields[0] == "width":
                if len(fields) != 5:
                    raise TableError(f"{where}: a width line has 5 fields, not {len(fields)}")
                _, prefix, ctype, getarg, sqlname = fields
                if ctype not in WIDTH_BITS:
                    raise TableError(f"{where}: unknown C type {ctype!r}")
                if prefix in widths:
                    raise TableError(f"{where}: width {prefix} is listed twice")
                widths[prefix] = Width(prefix, ctype, getarg, sqlname, len(widths))
            elif fields[0] == "pair":
                if len(fields) != 4:
                    raise TableError(f"{where}: a pair line has 4 fields, not {len(fields)}")
                _, prefix, left, right = fields
                for name in (left, right):
                    if name not in widths:
                        raise TableError(f"{where}: unknown width {name!r}")
                if any(p[0] == prefix for p in pairs):
                    raise TableError(f"{where}: pair {prefix} is listed twice")
                pairs.append((prefix, widths[left], widths[right]))
            else:
                raise TableError(f"{where}: unknown line kind {fields[0]!r}")
    if not widths or not pairs:
        raise TableError(f"{path}: no widths or no pairs")
    return list(widths.values()), pairs


def function(name, body):
    return ["Datum", f"{name}(QZ_FUNCTION_ARGS)", "{"] + ["    " + l if l else "" for l in body] + ["}", ""]


def two_args(left, right):
    return [f"{left.ctype} arg1 = QZ_GETARG_{left.getarg}(0);",
            f"{right.ctype} arg2 = QZ_GETARG_{right.getarg}(1);"]


def pair_functions(prefix, left, right):
    result = left if left.rank >= right.rank else right
    out = []
    for suffix, operation in PAIR_ARITHMETIC:
        out += function(f"{prefix}{suffix}", two_args(left, right) + [
            f"{result.ctype} result;",
            "",
            f"if (unlikely(qz_{operation}_s{result.bits}_overflow(({result.ctype}) arg1, "
            f"({result.ctype}) arg2, &result)))",
            f"    {result.overflow};",
            f"QZ_RETURN_{result.getarg}(result);",
        ])
    body = two_args(left, right) + [
        "",
        "if (unlikely(arg2 == 0))",
        "    int_division_by_zero_error();",
    ]
    if left.rank >= right.rank:
        # The one quotient that overflows; negate instead of dividing, which some
        # processors trap on.
        body += [
            "if (arg2 == -1) {",
            f"    if (unlikely(arg1 == {left.minimum}))",
            f"        {result.overflow};",
            f"    QZ_RETURN_{result.getarg}(({result.ctype}) -arg1);",
            "}",
        ]
    body += [f"QZ_RETURN_{result.getarg}(({result.ctype}) (({result.ctype}) arg1 / "
             f"({result.ctype}) arg2));"]
    out += function(f"{prefix}div", body)
    for suffix, operator in COMPARISONS:
        out += function(f"{prefix}{suffix}", two_args(left, right) + [
            "",
            f"QZ_RETURN_BOOL(({result.ctype}) arg1 {operator} ({result.ctype}) arg2);",
        ])
    return out


def width_functions(width):
    p, t, g = width.prefix, width.ctype, width.getarg
    one = [f"{t} arg1 = QZ_GETARG_{g}(0);"]
    two = two_args(width, width)
    shift = [f"{t} arg1 = QZ_GETARG_{g}(0);", "int32 arg2 = QZ_GETARG_INT32(1);"]
    # Counts are taken modulo the shifted word; a smallint is shifted as a 32-bit word and
    # cut back to 16 bits, so counts 16 to 31 shift every bit out.
    word_bits = 64 if width.bits == 64 else 32
    word = "int64" if word_bits == 64 else "int32"
    mask = word_bits - 1
    out = []
    out += function(f"{p}mod", two + [
        "",
        "if (unlikely(arg2 == 0))",
        "    int_division_by_zero_error();",
        "/* The remainder of a division by -1 is 0, also for the minimum value. */",
        "if (arg2 == -1)",
        f"    QZ_RETURN_{g}(0);",
        f"QZ_RETURN_{g}(({t}) (arg1 % arg2));",
    ])
    out += function(f"{p}um", one + [
        "",
        f"if (unlikely(arg1 == {width.minimum}))",
        f"    {width.overflow};",
        f"QZ_RETURN_{g}(({t}) -arg1);",
    ])
    out += function(f"{p}up", one + ["", f"QZ_RETURN_{g}(arg1);"])
    out += function(f"{p}abs", one + [
        "",
        f"if (unlikely(arg1 == {width.minimum}))",
        f"    {width.overflow};",
        f"QZ_RETURN_{g}(({t}) (arg1 < 0 ? -arg1 : arg1));",
    ])
    out += function(f"{p}larger", two + ["", f"QZ_RETURN_{g}(arg1 > arg2 ? arg1 : arg2);"])
    out += function(f"{p}smaller", two + ["", f"QZ_RETURN_{g}(arg1 < arg2 ? arg1 : arg2);"])
    for suffix, operator in (("and", "&"), ("or", "|"), ("xor", "^")):
        out += function(f"{p}{suffix}", two + ["", f"QZ_RETURN_{g}(({t}) (arg1 {operator} arg2));"])
    out += function(f"{p}not", one + ["", f"QZ_RETURN_{g}(({t}) ~arg1);"])
    out += function(f"{p}shl", shift + [
        "",
        f"QZ_RETURN_{g}(({t}) (u{word}) ((u{word}) ({word}) arg1 << (arg2 & {mask})));",
    ])
    out += function(f"{p}shr", shift + [
        "",
        f"QZ_RETURN_{g}(({t}) (({word}) arg1 >> (arg2 & {mask})));",
    ])
    return out


def render(widths, pairs):
    lines = [
        "/*",
        " * utils/adt/int_operators.cpp",
        " *    The operators of smallint, integer and bigint.",
        " *",
        " * Generated by src/tools/gen_int_operators.py from",
        " * src/backend/utils/adt/int_operators.txt; do not edit.",
        " */",
        '#include "norvex.h"',
        "",
        '#include "common/int.h"',
        '#include "utils/fmgrprotos.h"',
        '#include "utils/intops.h"',
        "",
    ]
    for prefix, left, right in pairs:
        lines += pair_functions(prefix, left, right)
    for width in widths:
        lines += width_functions(width)
    return "\n".join(lines)


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as old:
            if old.read() == text:
                return
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path + ".tmp", "w", encoding="utf-8") as new:
        new.write(text)
    os.replace(path + ".tmp", path)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: gen_int_operators.py TABLE OUTPUT_CPP\n")
        return 2
    try:
        widths, pairs = read_table(argv[1])
    except (TableError, OSError) as error:
        sys.stderr.write(f"gen_int_operators: {error}\n")
        return 1
    write_if_changed(argv[2], render(widths, pairs))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
