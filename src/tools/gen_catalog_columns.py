#!/usr/bin/env python3
"""
Writes the catalogs' column records and the checks of their C structs from
catalog/catalog_columns.dat.

Usage:
  gen_catalog_columns.py --data catalog_columns.dat --output-dir DIR

Writes DIR/catalog/catalog_columns.inc: for each catalog flagged "hardwired" or "rowdesc" a
static array of its column records (FormData_qz_attribute, the fixed part of a qz_attribute
row), the table of hard-wired catalogs and the two row-descriptor tables; and
DIR/catalog/catalog_struct_checks.inc: static assertions that each catalog's C struct puts
its columns at the offsets a stored row has. A bad line is refused with the file name and
line number; outputs are rewritten only when their text changes. The indexes, TOAST tables
and rows of the source are read too (read_catalog_source), for the bootstrap template that
src/tools/gen_bki.py writes.
"""
import argparse
import os
import re
import sys

IDENTIFIER = re.compile(r"^[a-z_][a-z0-9_]*$")
ALIGNMENTS = {"c": 1, "s": 2, "i": 4, "d": 8}
FLAGS = {"shared", "bootstrap", "hardwired", "rowdesc"}


def fail(path, line_number, message):
    sys.exit(f"{path}:{line_number}: {message}")


def number(path, line_number, text, what):
    try:
        return int(text)
    except ValueError:
        fail(path, line_number, f"{what} must be a number, not {text!r}")


def boolean(path, line_number, text, what):
    if text not in ("t", "f"):
        fail(path, line_number, f"{what} must be t or f")
    return text == "t"


def read_definitions(path):
    return read_catalog_source(path)[1]


def read_catalog_source(path):
    """The types and the catalogs of the source, with their indexes and initial rows."""
    types = {}
    type_oids = set()
    catalogs = []
    catalog_oids = set()
    current = None
    with open(path, encoding="utf-8") as source:
        for line_number, line in enumerate(source, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            kind = fields[0]
            if kind == "type":
                if len(fields) != 9:
                    fail(path, line_number, "a type record has 9 fields")
                _, name, oid, length, byval, align, storage, collation, element = fields
                if not IDENTIFIER.match(name) or name in types:
                    fail(path, line_number, f"bad or duplicate type name {name!r}")
                oid = number(path, line_number, oid, "the type OID")
                if oid in type_oids:
                    fail(path, line_number, f"duplicate type OID {oid}")
                type_oids.add(oid)
                length = number(path, line_number, length, "the length")
                if length == 0 or length < -1:
                    fail(path, line_number, "the length is positive or -1")
                if align not in ALIGNMENTS:
                    fail(path, line_number, "the alignment is c, s, i or d")
                if storage not in ("p", "e", "m", "x"):
                    fail(path, line_number, "the storage is p, e, m or x")
                if element != "-" and element not in types:
                    fail(path, line_number, f"element type {element!r} is not declared above")
                types[name] = {
                    "oid": oid,
                    "length": length,
                    "byval": boolean(path, line_number, byval, "byval"),
                    "align": align,
                    "storage": storage,
                    "collation": number(path, line_number, collation, "the collation"),
                    "element": None if element == "-" else element,
                }
            elif kind == "catalog":
                if len(fields) != 6:
                    fail(path, line_number, "a catalog record has 6 fields")
                _, name, oid, rowtype, flags, struct = fields
                if not IDENTIFIER.match(name) or any(c["name"] == name for c in catalogs):
                    fail(path, line_number, f"bad or duplicate catalog name {name!r}")
                oid = number(path, line_number, oid, "the catalog OID")
                if oid in catalog_oids:
                    fail(path, line_number, f"duplicate catalog OID {oid}")
                catalog_oids.add(oid)
                flag_set = set() if flags == "-" else set(flags.split(","))
                if flag_set - FLAGS:
                    fail(path, line_number, f"unknown flags {sorted(flag_set - FLAGS)}")
                current = {
                    "name": name,
                    "oid": oid,
                    "rowtype": number(path, line_number, rowtype, "the row type OID"),
                    "flags": flag_set,
                    "struct": None if struct == "-" else struct,
                    "struct_line": line_number,
                    "columns": [],
                    "indexes": [],
                    "toast": None,
                    "rows": [],
                }
                catalogs.append(current)
            elif kind == "column":
                if current is None:
                    fail(path, line_number, "a column record before any catalog record")
                if len(fields) not in (4, 5):
                    fail(path, line_number, "a column record has 4 or 5 fields")
                _, name, type_name, nullness = fields[:4]
                default = fields[4] if len(fields) == 5 else None
                if not IDENTIFIER.match(name) or any(c["name"] == name
                                                     for c in current["columns"]):
                    fail(path, line_number, f"bad or duplicate column name {name!r}")
                if type_name not in types:
                    fail(path, line_number, f"type {type_name!r} is not declared above")
                if nullness not in ("auto", "notnull", "null"):
                    fail(path, line_number, "nullness is auto, notnull or null")
                columns = current["columns"]
                column_type = types[type_name]
                if nullness == "auto":
                    notnull = column_type["length"] > 0 and all(
                        c["type"]["length"] > 0 and c["notnull"] for c in columns)
                else:
                    notnull = nullness == "notnull"
                columns.append({"name": name, "type": column_type, "type_name": type_name,
                                "notnull": notnull, "default": default})
            elif kind == "index":
                if current is None:
                    fail(path, line_number, "an index record before any catalog record")
                if len(fields) != 5:
                    fail(path, line_number, "an index record has 5 fields")
                _, name, oid, uniqueness, keys = fields
                if not IDENTIFIER.match(name):
                    fail(path, line_number, f"bad index name {name!r}")
                if uniqueness not in ("unique", "plain"):
                    fail(path, line_number, "an index is unique or plain")
                parsed_keys = []
                for key in keys.split(","):
                    parts = key.split()
                    if len(parts) != 2 or not all(IDENTIFIER.match(p) for p in parts):
                        fail(path, line_number, f"an index key is a column and a class, "
                                                f"not {key!r}")
                    if parts[0] not in [c["name"] for c in current["columns"]]:
                        fail(path, line_number, f"{parts[0]!r} is not a column of "
                                                f"{current['name']}")
                    parsed_keys.append(tuple(parts))
                current["indexes"].append({
                    "name": name,
                    "oid": number(path, line_number, oid, "the index OID"),
                    "unique": uniqueness == "unique",
                    "keys": parsed_keys,
                })
            elif kind == "toast":
                if current is None or current["toast"] is not None:
                    fail(path, line_number, "one toast record per catalog, after the catalog")
                if len(fields) != 3:
                    fail(path, line_number, "a toast record has 3 fields")
                current["toast"] = (number(path, line_number, fields[1], "the TOAST table OID"),
                                    number(path, line_number, fields[2], "the TOAST index OID"))
            elif kind == "row":
                if current is None:
                    fail(path, line_number, "a row record before any catalog record")
                values = {}
                for field in fields[1:]:
                    column, equals, value = field.partition("=")
                    if not equals or column in values:
                        fail(path, line_number, f"a row field is column=value, once per "
                                                f"column, not {field!r}")
                    values[column] = value
                unknown = set(values) - {c["name"] for c in current["columns"]}
                if unknown:
                    fail(path, line_number, f"no such columns of {current['name']}: "
                                            f"{sorted(unknown)}")
                current["rows"].append({"values": values, "line": line_number})
            else:
                fail(path, line_number, f"unknown record kind {kind!r}")
    for catalog in catalogs:
        names = [c["name"] for c in catalog["columns"]]
        if not names:
            fail(path, catalog["struct_line"], f"catalog {catalog['name']} has no columns")
        if catalog["struct"] is not None and catalog["struct"] not in names:
            fail(path, catalog["struct_line"],
                 f"struct column {catalog['struct']!r} is not a column of {catalog['name']}")
    return types, catalogs


def align_up(offset, alignment):
    return (offset + alignment - 1) // alignment * alignment


def c_char(value):
    return "'\\0'" if value == "" else f"'{value}'"


def attribute_values(relation_oid, number, column):
    """
    The fixed part of a column's qz_attribute row, in the order of its C struct: what the
    relation cache's hard-wired entries and the template's rows of the bootstrap catalogs
    both hold, so that they agree.
    """
    column_type = column["type"]
    return [
        ("attrelid", relation_oid),
        ("attname", column["name"]),
        ("atttypid", column_type["oid"]),
        ("attlen", column_type["length"]),
        ("attnum", number),
        ("atttypmod", -1),
        ("attndims", 1 if column_type["element"] is not None and column_type["length"] < 0
         else 0),
        ("attbyval", column_type["byval"]),
        ("attalign", column_type["align"]),
        ("attstorage", column_type["storage"]),
        ("attcompression", ""),
        ("attnotnull", column["notnull"]),
        ("atthasdef", False),
        ("atthasmissing", False),
        ("attidentity", ""),
        ("attgenerated", ""),
        ("attisdropped", False),
        ("attislocal", True),
        ("attinhcount", 0),
        # Catalog names and texts compare bytewise, whatever their type's collation.
        ("attcollation", 950 if column_type["collation"] != 0 else 0),
    ]


def column_record(catalog, number, column):
    fields = []
    for name, value in attribute_values(catalog["oid"], number, column):
        if isinstance(value, bool):
            fields.append("true" if value else "false")
        elif isinstance(value, int):
            fields.append(str(value))
        elif name == "attname":
            fields.append(f"{{\"{value}\"}}")
        else:
            fields.append(c_char(value))
    return "    {" + ", ".join(fields) + "},"


def struct_checks(catalog):
    """Offsets a stored row gives the columns the C struct holds."""
    lines = []
    offset = 0
    struct_alignment = 1
    struct = f"FormData_{catalog['name']}"
    for column in catalog["columns"]:
        column_type = column["type"]
        alignment = ALIGNMENTS[column_type["align"]]
        offset = align_up(offset, alignment)
        struct_alignment = max(struct_alignment, alignment)
        field = column["name"]
        lines.append(f"static_assert(offsetof({struct}, {field}) == {offset}, "
                     f"\"{catalog['name']}.{field} lies where its rows store it\");")
        if column["name"] == catalog["struct"]:
            if column_type["length"] > 0:
                offset += column_type["length"]
                size = align_up(offset, struct_alignment)
                lines.append(f"static_assert(sizeof({struct}) == {size}, "
                             f"\"{struct} holds the fixed part of a {catalog['name']} row\");")
            break
        if column_type["length"] < 0:
            sys.exit(f"{catalog['name']}: the C struct cannot go past the variable-length "
                     f"column {field}")
        offset += column_type["length"]
    return lines


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as existing:
            if existing.read() == text:
                return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as output:
        output.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", required=True)
    parser.add_argument("--output-dir", required=True)
    arguments = parser.parse_args()
    catalogs = read_definitions(arguments.data)

    banner = ("/* Generated by src/tools/gen_catalog_columns.py from "
              "catalog/catalog_columns.dat; do not edit. */")
    tables = [banner, ""]
    for catalog in catalogs:
        if not catalog["flags"] & {"hardwired", "rowdesc"}:
            continue
        tables.append(f"static const FormData_qz_attribute columns_{catalog['name']}"
                      f"[{len(catalog['columns'])}] = {{")
        for number, column in enumerate(catalog["columns"], 1):
            tables.append(column_record(catalog, number, column))
        tables += ["};", ""]

    tables.append("/* The catalogs that start-up gives hard-wired entries, shared ones first. */")
    tables.append("static const HardwiredCatalog hardwired_catalogs[] = {")
    ordered = sorted((c for c in catalogs if "hardwired" in c["flags"]),
                     key=lambda c: ("shared" not in c["flags"], c["oid"]))
    for catalog in ordered:
        shared = "true" if "shared" in catalog["flags"] else "false"
        tables.append(f"    {{\"{catalog['name']}\", {catalog['oid']}, {catalog['rowtype']}, "
                      f"{shared}, {len(catalog['columns'])}, columns_{catalog['name']}}},")
    tables += ["};", ""]
    for catalog in catalogs:
        if "rowdesc" in catalog["flags"]:
            tables.append(f"#define ROWDESC_COLUMNS_{catalog['name'].upper()} "
                          f"columns_{catalog['name']}")
            tables.append(f"#define ROWDESC_NATTS_{catalog['name'].upper()} "
                          f"{len(catalog['columns'])}")
    tables.append("")

    checks = [banner, ""]
    for catalog in catalogs:
        if catalog["struct"] is not None:
            checks += struct_checks(catalog)
    checks.append("")

    write_if_changed(os.path.join(arguments.output_dir, "catalog", "catalog_columns.inc"),
                     "\n".join(tables))
    write_if_changed(os.path.join(arguments.output_dir, "catalog", "catalog_struct_checks.inc"),
                     "\n".join(checks))


if __name__ == "__main__":
    main()
