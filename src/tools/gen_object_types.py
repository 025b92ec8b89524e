#!/usr/bin/env python3
"""
Writes the object kinds, the texts that name them, the object property table and the
privilege-failure messages from catalog/object_types.dat.

Usage:
  gen_object_types.py --data object_types.dat --output-dir DIR

Writes DIR/catalog/objecttype_ids.h (the ObjectType enumeration),
DIR/catalog/object_property_table.inc (the initializers of object_property_table and
object_type_names, included by src/backend/catalog/objectaddress.cpp) and
DIR/catalog/aclcheck_messages.inc (the messages of aclcheck_error by kind, included by
src/backend/catalog/aclchk.cpp). A bad line is refused with the file name and line number;
outputs are rewritten only when their text changes.
"""
import argparse
import os
import re
import sys

MEMBER_PATTERN = re.compile(r"^OBJTYPE_[A-Z0-9_]+$")
CACHE_PATTERN = re.compile(r"^CACHE_[A-Z0-9_]+$")
SECTIONS = ("types", "names", "properties")
FIELD_COUNTS = {"types": 4, "names": 2, "properties": 13}


def fail(path, line_number, message):
    sys.exit(f"{path}:{line_number}: {message}")


def read_rows(path):
    """The rows of each section, as (line number, fields) pairs."""
    rows = {section: [] for section in SECTIONS}
    section = None
    with open(path, encoding="utf-8") as source:
        for line_number, line in enumerate(source, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            if line.startswith("["):
                name = line.strip("[]")
                expected = SECTIONS[SECTIONS.index(section) + 1] if section else SECTIONS[0]
                if name != expected:
                    fail(path, line_number, f"expected section [{expected}], found {line}")
                section = name
                continue
            if section is None:
                fail(path, line_number, "a row before the first section")
            fields = line.split("\t")
            if len(fields) != FIELD_COUNTS[section]:
                fail(path, line_number, f"expected {FIELD_COUNTS[section]} tab-separated "
                     f"fields in [{section}], found {len(fields)}")
            rows[section].append((line_number, fields))
    if section != SECTIONS[-1]:
        fail(path, 0, "the sections types, names and properties must all be present")
    return rows


def read_types(path, rows):
    types = []
    members = set()
    for line_number, (value, member, denied, owner) in rows:
        if value != str(len(types)):
            fail(path, line_number, f"expected value {len(types)}, found {value}")
        if not MEMBER_PATTERN.match(member) or member in members:
            fail(path, line_number, f"malformed or duplicate member {member!r}")
        members.add(member)
        types.append((member, denied, owner))
    return types, members


def check_kind(path, line_number, kind, members):
    if kind != "-1" and kind not in members:
        fail(path, line_number, f"unknown object type {kind!r}")


def read_names(path, rows, members):
    names = []
    texts = set()
    for line_number, (text, kind) in rows:
        if not text or '"' in text or "\\" in text or text in texts:
            fail(path, line_number, f"empty, unquotable or duplicate text {text!r}")
        texts.add(text)
        check_kind(path, line_number, kind, members)
        names.append((text, kind))
    return names


def read_properties(path, rows, members):
    properties = []
    catalogs = set()
    for line_number, fields in rows:
        description, catalog, oid, oid_index, oid_cache, name_cache = fields[:6]
        attnums, kind, unique = fields[6:11], fields[11], fields[12]
        if '"' in description or "\\" in description:
            fail(path, line_number, "the description cannot hold quotes or backslashes")
        if not oid.isdigit() or not oid_index.isdigit() or oid in catalogs:
            fail(path, line_number, "catalog and index OIDs are numbers; catalogs are unique")
        catalogs.add(oid)
        for cache in (oid_cache, name_cache):
            if cache != "-" and not CACHE_PATTERN.match(cache):
                fail(path, line_number, f"malformed cache name {cache!r}")
        if any(not attnum.isdigit() or int(attnum) > 1000 for attnum in attnums):
            fail(path, line_number, "column numbers are small non-negative numbers")
        check_kind(path, line_number, kind, members)
        if unique not in ("yes", "no"):
            fail(path, line_number, "unique is yes or no")
        properties.append((description, catalog, oid, oid_index, oid_cache, name_cache,
                           attnums, kind, unique == "yes"))
    return properties


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as existing:
            if existing.read() == text:
                return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as output:
        output.write(text)


def type_header(types):
    lines = [
        "/*",
        " * catalog/objecttype_ids.h",
        " *    Generated by src/tools/gen_object_types.py from catalog/object_types.dat; do not edit.",
        " */",
        "#ifndef CATALOG_OBJECTTYPE_IDS_H",
        "#define CATALOG_OBJECTTYPE_IDS_H",
        "",
        "/* A fixed width: the property table stores -1 for a catalog with no kind. */",
        "typedef enum ObjectType : int32",
        "{",
    ]
    for value, (member, _denied, _owner) in enumerate(types):
        lines.append(f"    {member} = {value},")
    lines += [
        "} ObjectType;",
        "",
        f"#define OBJTYPE_COUNT {len(types)}",
        "",
        "#endif /* CATALOG_OBJECTTYPE_IDS_H */",
        "",
    ]
    return "\n".join(lines)


def property_tables(names, properties):
    lines = [
        "/* Generated by src/tools/gen_object_types.py from catalog/object_types.dat; do not edit. */",
        "static const ObjectPropertyEntry object_property_table[] = {",
    ]
    for (description, catalog, oid, oid_index, oid_cache, name_cache, attnums, kind,
         unique) in properties:
        caches = [cache if cache != "-" else "-1" for cache in (oid_cache, name_cache)]
        kind_value = kind if kind != "-1" else "(ObjectType) -1"
        lines.append(f"    {{\"{description}\", {oid}, {oid_index}, {caches[0]}, {caches[1]}, "
                     f"{', '.join(attnums)}, {kind_value}, {'true' if unique else 'false'}}}, "
                     f"/* {catalog} */")
    lines += ["};", "", "static const ObjectTypeNameEntry object_type_names[] = {"]
    for text, kind in names:
        lines.append(f"    {{\"{text}\", {kind}}},")
    lines += ["};", ""]
    return "\n".join(lines)


def message_tables(types):
    def message(prefix, word):
        return f"\"{prefix} {word} %s\"" if word != "-" else "nullptr"

    lines = [
        "/* Generated by src/tools/gen_object_types.py from catalog/object_types.dat; do not edit. */",
        "/* By ObjectType value: the no-privilege and not-owner messages; null when unsupported. */",
        "static const char *const aclcheck_messages[][2] = {",
    ]
    for member, denied, owner in types:
        lines.append(f"    {{{message('permission denied for', denied)}, "
                     f"{message('must be owner of', owner)}}}, /* {member} */")
    lines += ["};", ""]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", required=True)
    parser.add_argument("--output-dir", required=True)
    arguments = parser.parse_args()
    path = arguments.data
    rows = read_rows(path)
    types, members = read_types(path, rows["types"])
    names = read_names(path, rows["names"], members)
    properties = read_properties(path, rows["properties"], members)

    catalog_dir = os.path.join(arguments.output_dir, "catalog")
    write_if_changed(os.path.join(catalog_dir, "objecttype_ids.h"), type_header(types))
    write_if_changed(os.path.join(catalog_dir, "object_property_table.inc"),
                     property_tables(names, properties))
    write_if_changed(os.path.join(catalog_dir, "aclcheck_messages.inc"), message_tables(types))


if __name__ == "__main__":
    main()
