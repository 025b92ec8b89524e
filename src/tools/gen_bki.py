#!/usr/bin/env python3
"""
Writes the bootstrap template "norvex.bki" from catalog/catalog_columns.dat and
catalog/qz_proc.dat.

Usage:
  gen_bki.py --data catalog_columns.dat --procs qz_proc.dat --version 18 --output FILE

The template is the command script that bootstrap mode runs on a new cluster: its first line
"# NorvexDB <major version>", then for each catalog of the source, in source order, a create
command, its initial rows and a close; then the TOAST declarations, the index declarations and
"build indices".

What the source does not say is derived here, so that nothing is written twice:
  - a qz_type row for every declared type: the source's row under qz_type names the type and
    gives what the type record does not (category, functions); length, alignment, storage,
    collation, element and array type come from the type record;
  - for the catalogs created "bootstrap" (before the catalogs that describe relations exist),
    their qz_class rows, their qz_attribute rows and the qz_type rows of their row types;
    every other catalog gets these from the create command itself;
  - procedure columns (regproc) given by a function's symbol become its OID from qz_proc.dat.

Values the cluster's parameters decide are written as the bare tokens that the cluster
initialisation substitutes (NORVEX, ENCODING, LC_COLLATE, ...), at most once per line; a row
that holds a token inside another value is refused, since the substitution would change it.
Every other value is quoted when the script's scanner needs it. The output is rewritten
only when its text changes.
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_catalog_columns import (  # noqa: E402
    attribute_values, read_catalog_source, write_if_changed)

BARE = re.compile(r"^[-A-Za-z0-9_]+$")
# The owner and schema of every built-in object.
BOOTSTRAP_SUPERUSER = "10"
CATALOG_NAMESPACE = "11"
HEAP_TABLE_AM = "2"
# What the cluster initialisation replaces: in each line, in this order, the first place
# where the token's text appears, inside another word or not.
TOKENS = ("NAMEDATALEN", "SIZEOF_POINTER", "ALIGNOF_POINTER", "FLOAT8PASSBYVAL", "NORVEX",
          "ENCODING", "LC_COLLATE", "LC_CTYPE", "DATLOCALE", "ICU_RULES", "LOCALE_PROVIDER")


def fail(message):
    sys.exit(f"gen_bki.py: {message}")


def read_procs(path):
    """The OID of each built-in function, by its symbol."""
    procs = {}
    header = None
    with open(path, encoding="utf-8") as source:
        for line in source:
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            if header is None:
                header = fields
                continue
            row = dict(zip(header, fields))
            procs.setdefault(row["prosrc"], int(row["oid"]))
    return procs


def render(value):
    if value == "_null_":
        return value
    if value != "" and BARE.match(value):
        return value
    return "'" + value.replace("\\", "\\\\").replace("'", "''") + "'"


def bootstrap_notnull(columns, index):
    """The nullness bootstrap mode gives a column declared without FORCE."""
    return all(c["type"]["length"] > 0 and (c["notnull"] or c is columns[index])
               for c in columns[:index + 1])


def check_identifiers(types, catalogs):
    """
    Refuses an identifier given twice where it must name one object: among the types
    (the catalogs' row types included, which become qz_type rows too), among the relations
    (catalogs, indexes, TOAST tables and their indexes), and among the initial rows of one
    catalog. A type and a relation may share an identifier: different catalogs hold them.
    """
    type_ids, relation_ids = {}, {}
    spaces = [type_ids, relation_ids]
    for name, declared in types.items():
        type_ids.setdefault(declared["oid"], []).append(f"type {name}")
    for catalog in catalogs:
        owned = ([(relation_ids, catalog["oid"], "catalog"),
                  (type_ids, catalog["rowtype"], "row type")] +
                 [(relation_ids, i["oid"], f"index {i['name']}") for i in catalog["indexes"]] +
                 [(relation_ids, t, "TOAST") for t in (catalog["toast"] or ())])
        for space, oid, what in owned:
            if oid != 0:
                space.setdefault(oid, []).append(f"{what} of {catalog['name']}")
        row_ids = {}
        for row in catalog["rows"]:
            oid = row["values"].get("oid")
            if oid is not None:
                row_ids.setdefault(oid, []).append(
                    f"row of {catalog['name']} at line {row['line']}")
        spaces.append(row_ids)
    for space in spaces:
        for oid, users in space.items():
            if len(users) > 1:
                fail(f"identifier {oid} is used twice: {users}")


class Template:
    def __init__(self, types, catalogs, procs):
        self.types = types
        self.catalogs = catalogs
        self.by_name = {c["name"]: c for c in catalogs}
        self.procs = procs
        self.lines = []

    @staticmethod
    def where(line):
        return f"line {line}" if line else "a derived row"

    def value(self, catalog, column, text, line):
        if column["type_name"] == "regproc" and text != "_null_" and not text.isdigit():
            if text == "-":
                return "0"
            if text not in self.procs:
                fail(f"{self.where(line)}: {catalog['name']}.{column['name']}: no built-in "
                     f"function {text!r}")
            return str(self.procs[text])
        return text

    def row(self, catalog, values, line):
        """An insert command for a row given as column -> value."""
        out = []
        for column in catalog["columns"]:
            if column["name"] in values:
                text = values[column["name"]]
            elif column["default"] is not None:
                text = column["default"]
            elif not column["notnull"]:
                text = "_null_"
            else:
                fail(f"{self.where(line)}: a row of {catalog['name']} needs a value for "
                     f"{column['name']}")
            out.append(render(self.value(catalog, column, text, line)))
        self.check_tokens(catalog, out, line)
        return "insert ( " + " ".join(out) + " )"

    def check_tokens(self, catalog, values, line):
        """
        A token is substituted only where it is a whole value, and once per line: anywhere
        else the substitution would change a value that was meant as written.
        """
        for token in TOKENS:
            whole = values.count(token)
            inside = [v for v in values if v != token and token in v]
            if inside:
                fail(f"{self.where(line)}: a row of {catalog['name']} holds {token} inside "
                     f"the value {inside[0]}, which the cluster initialisation would change")
            if whole > 1:
                fail(f"{self.where(line)}: a row of {catalog['name']} gives {token} twice, "
                     f"but only its first place in a line is substituted")

    def type_rows(self, catalog):
        given = {}
        for row in catalog["rows"]:
            name = row["values"].get("typname")
            if name not in self.types or name in given:
                fail(f"line {row['line']}: a qz_type row names a declared type, once")
            given[name] = row
        missing = set(self.types) - set(given)
        if missing:
            fail(f"declared types without a qz_type row: {sorted(missing)}")
        arrays = {t["element"]: name for name, t in self.types.items()
                  if t["element"] is not None and name.startswith("_")}
        for name, declared in self.types.items():
            row = given[name]
            derived = {
                "oid": str(declared["oid"]),
                "typlen": str(declared["length"]),
                "typbyval": "t" if declared["byval"] else "f",
                "typalign": declared["align"],
                "typstorage": declared["storage"],
                "typcollation": str(declared["collation"]),
                "typelem": (str(self.types[declared["element"]]["oid"])
                            if declared["element"] is not None else "0"),
                "typarray": str(self.types[arrays[name]]["oid"]) if name in arrays else "0",
            }
            clash = set(derived) & set(row["values"])
            if clash:
                fail(f"line {row['line']}: {sorted(clash)} come from the type record")
            self.lines.append(self.row(catalog, {**row["values"], **derived}, row["line"]))
        # The row types of the catalogs made before the type catalog can describe them.
        for made in self.catalogs:
            if "bootstrap" in made["flags"]:
                self.lines.append(self.row(catalog, {
                    "oid": str(made["rowtype"]), "typname": made["name"], "typlen": "-1",
                    "typbyval": "f", "typtype": "c", "typcategory": "C",
                    "typrelid": str(made["oid"]), "typinput": "record_in",
                    "typoutput": "record_out", "typelem": "0", "typarray": "0",
                    "typalign": "d", "typstorage": "x",
                    "typcollation": "0"}, 0))

    def bootstrap_class_rows(self, catalog):
        for made in self.catalogs:
            if "bootstrap" not in made["flags"]:
                continue
            self.lines.append(self.row(catalog, {
                "oid": str(made["oid"]), "relname": made["name"],
                "relnamespace": CATALOG_NAMESPACE, "reltype": str(made["rowtype"]),
                "reloftype": "0", "relowner": BOOTSTRAP_SUPERUSER, "relam": HEAP_TABLE_AM,
                "relfilenode": "0", "reltablespace": "0", "relpages": "0", "reltuples": "-1",
                "relallvisible": "0", "relallfrozen": "0", "reltoastrelid": "0",
                "relhasindex": "f", "relisshared": "f", "relpersistence": "p",
                "relkind": "r", "relnatts": str(len(made["columns"])), "relchecks": "0",
                "relhasrules": "f", "relhastriggers": "f", "relhassubclass": "f",
                "relrowsecurity": "f", "relforcerowsecurity": "f", "relispopulated": "t",
                "relreplident": "n", "relispartition": "f", "relrewrite": "0",
                "relfrozenxid": "3", "relminmxid": "1"}, 0))

    def bootstrap_attribute_rows(self, catalog):
        for made in self.catalogs:
            if "bootstrap" not in made["flags"]:
                continue
            for number, column in enumerate(made["columns"], 1):
                values = attribute_values(made["oid"], number, column)
                self.lines.append(self.row(catalog, {
                    name: ("t" if value else "f") if isinstance(value, bool) else str(value)
                    for name, value in values}, 0))

    def create(self, catalog):
        words = ["create", catalog["name"], str(catalog["oid"])]
        if "bootstrap" in catalog["flags"]:
            words.append("bootstrap")
        if "shared" in catalog["flags"]:
            words.append("shared_relation")
        if catalog["rowtype"] != 0:
            words += ["rowtype_oid", str(catalog["rowtype"])]
        self.lines.append(" ".join(words))
        self.lines.append(" (")
        columns = catalog["columns"]
        definitions = []
        for index, column in enumerate(columns):
            text = f" {column['name']} = {column['type_name']}"
            automatic = bootstrap_notnull(columns, index)
            if column["notnull"] and not automatic:
                text += " FORCE NOT NULL"
            elif not column["notnull"] and automatic:
                text += " FORCE NULL"
            definitions.append(text)
        self.lines.append(" ,\n".join(definitions))
        self.lines.append(" )")

    def write(self, version):
        self.lines.append(f"# NorvexDB {version}")
        for catalog in self.catalogs:
            self.create(catalog)
            if "bootstrap" not in catalog["flags"]:
                self.lines.append(f"open {catalog['name']}")
            if catalog["name"] == "qz_type":
                self.type_rows(catalog)
            else:
                for row in catalog["rows"]:
                    self.lines.append(self.row(catalog, row["values"], row["line"]))
            if catalog["name"] == "qz_class":
                self.bootstrap_class_rows(catalog)
            if catalog["name"] == "qz_attribute":
                self.bootstrap_attribute_rows(catalog)
            self.lines.append(f"close {catalog['name']}")
        for catalog in self.catalogs:
            if catalog["toast"] is not None:
                toast, index = catalog["toast"]
                self.lines.append(f"declare toast {toast} {index} on {catalog['name']}")
        for catalog in self.catalogs:
            for index in catalog["indexes"]:
                keys = " , ".join(f"{column} {opclass}" for column, opclass in index["keys"])
                unique = "unique " if index["unique"] else ""
                self.lines.append(f"declare {unique}index {index['name']} {index['oid']} "
                                  f"on {catalog['name']} using btree ( {keys} )")
        self.lines.append("build indices")
        return "\n".join(self.lines) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", required=True)
    parser.add_argument("--procs", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--output", required=True)
    arguments = parser.parse_args()
    types, catalogs = read_catalog_source(arguments.data)
    for needed in ("qz_type", "qz_attribute", "qz_class"):
        if needed not in {c["name"] for c in catalogs}:
            fail(f"the source has no catalog {needed}")
    check_identifiers(types, catalogs)
    template = Template(types, catalogs, read_procs(arguments.procs))
    write_if_changed(arguments.output, template.write(arguments.version))


if __name__ == "__main__":
    main()
