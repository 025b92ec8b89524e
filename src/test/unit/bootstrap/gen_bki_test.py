#!/usr/bin/env python3
"""Checks of the bootstrap template generator (src/tools/gen_bki.py): a small catalog source
gives the commands bootstrap mode expects (derived type rows, the rows of the bootstrap
catalogs, nullness, procedure symbols as OIDs, quoting, tokens left bare), and broken
sources are refused with the reason.

Usage: gen_bki_test.py <generator>
"""
import os
import subprocess
import sys
import tempfile

GENERATOR = sys.argv[1]

PROCS = "oid\tprosrc\tprolang\tpronargs\tproisstrict\tproretset\n" \
        "1242\tboolin\tinternal\t1\tt\tf\n1243\tboolout\tinternal\t1\tt\tf\n" \
        "42\tint4in\tinternal\t1\tt\tf\n43\tint4out\tinternal\t1\tt\tf\n" \
        "46\ttextin\tinternal\t1\tt\tf\n47\ttextout\tinternal\t1\tt\tf\n" \
        "750\tarray_in\tinternal\t3\tt\tf\n751\tarray_out\tinternal\t1\tt\tf\n" \
        "2290\trecord_in\tinternal\t3\tt\tf\n2291\trecord_out\tinternal\t1\tt\tf\n"

TYPES = "type\tbool\t16\t1\tt\tc\tp\t0\t-\n" \
        "type\tint4\t23\t4\tt\ti\tp\t0\t-\n" \
        "type\ttext\t25\t-1\tf\ti\tx\t950\t-\n" \
        "type\t_text\t1009\t-1\tf\ti\tx\t950\ttext\n" \
        "type\tregproc\t24\t4\tt\ti\tp\t0\t-\n"

TYPE_CATALOG = "catalog\tqz_type\t1247\t71\tbootstrap\t-\n" \
               "column\toid\tint4\tauto\n" \
               "column\ttypname\ttext\tauto\n" \
               "column\ttyplen\tint4\tauto\n" \
               "column\ttypelem\tint4\tauto\n" \
               "column\ttyparray\tint4\tauto\n" \
               "column\ttypbyval\tbool\tauto\n" \
               "column\ttypalign\tbool\tauto\n" \
               "column\ttypstorage\tbool\tauto\n" \
               "column\ttypcollation\tint4\tauto\n" \
               "column\ttypinput\tregproc\tauto\n" \
               "column\ttypcategory\tint4\tauto\t0\n" \
               "row\ttypname=bool\ttypinput=boolin\n" \
               "row\ttypname=int4\ttypinput=int4in\n" \
               "row\ttypname=text\ttypinput=textin\n" \
               "row\ttypname=_text\ttypinput=array_in\n" \
               "row\ttypname=regproc\ttypinput=-\n"

CLASS_AND_ATTRIBUTE = "catalog\tqz_attribute\t1249\t75\tbootstrap\t-\n" \
                      "column\tattrelid\tint4\tauto\n" \
                      "catalog\tqz_class\t1259\t83\tbootstrap\t-\n" \
                      "column\toid\tint4\tauto\n"

ROLES = "catalog\tqz_authid\t1260\t2842\tshared\t-\n" \
        "column\toid\tint4\tauto\n" \
        "column\trolconnlimit\tint4\tnull\n" \
        "column\trolname\ttext\tnotnull\n" \
        "column\trolpassword\ttext\tnull\n" \
        "row\toid=10\trolname=NORVEX\n" \
        "row\toid=11\trolname=it's a\\name\trolpassword=\n" \
        "toast\t4175\t4176\n" \
        "index\tqz_authid_rolname_index\t2676\tunique\trolname text_ops\n" \
        "index\tqz_authid_pair_index\t2677\tplain\toid int4_ops,rolname text_ops\n"

GOOD = TYPES + TYPE_CATALOG + CLASS_AND_ATTRIBUTE + ROLES

BAD_SOURCES = [
    (GOOD + "row\trolname=x\n", "needs a value for oid"),
    (GOOD + "row\toid=12\trolname=x\tnosuch=1\n", "no such columns of qz_authid"),
    (GOOD.replace("row\ttypname=regproc\ttypinput=-\n", ""),
     "declared types without a qz_type row: ['regproc']"),
    (GOOD.replace("typinput=int4in", "typinput=nosuchin"), "no built-in function 'nosuchin'"),
    (GOOD.replace("row\ttypname=bool\ttypinput=boolin",
                  "row\ttypname=bool\ttypinput=boolin\ttyplen=2"),
     "['typlen'] come from the type record"),
    (GOOD.replace("2677\tplain", "2676\tplain"), "identifier 2676 is used twice"),
    # A row type is a type: one that takes a declared type's identifier would give qz_type
    # two rows of that identifier.
    (GOOD.replace("qz_authid\t1260\t2842", "qz_authid\t1260\t25"), "identifier 25 is used twice"),
    (GOOD + "row\toid=10\trolname=x\n", "identifier 10 is used twice"),
    (GOOD.replace("rolname text_ops\n", "rolename text_ops\n", 1),
     "'rolename' is not a column of qz_authid"),
    (GOOD + "index\tx\t9000\tmaybe\toid int4_ops\n", "an index is unique or plain"),
    # The cluster initialisation replaces a token wherever its text first appears in a line.
    (GOOD + "row\toid=12\trolname=xNORVEX\n", "holds NORVEX inside the value xNORVEX"),
    (GOOD + "row\toid=12\trolname=a\trolpassword=ENCODING is\n",
     "holds ENCODING inside the value 'ENCODING is'"),
    (GOOD + "row\toid=12\trolname=NORVEX\trolpassword=NORVEX\n", "gives NORVEX twice"),
]


def run(source_text, output):
    with tempfile.TemporaryDirectory() as scratch:
        data = os.path.join(scratch, "catalog_columns.dat")
        procs = os.path.join(scratch, "qz_proc.dat")
        with open(data, "w") as f:
            f.write(source_text)
        with open(procs, "w") as f:
            f.write(PROCS)
        return subprocess.run([sys.executable, GENERATOR, "--data", data, "--procs", procs,
                               "--version", "18", "--output", output],
                              capture_output=True, text=True)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as output_dir:
        output = os.path.join(output_dir, "norvex.bki")
        for text, expected in BAD_SOURCES:
            result = run(text, output)
            if result.returncode == 0 or expected not in result.stderr:
                failures.append(f"expected {expected!r}, got {result.returncode} "
                                f"{result.stderr.strip()!r}")

        result = run(GOOD, output)
        if result.returncode != 0:
            failures.append(f"good source refused: {result.stderr.strip()}")
        else:
            with open(output) as f:
                lines = f.read().split("\n")
            expected_lines = [
                "# NorvexDB 18",
                "create qz_type 1247 bootstrap rowtype_oid 71",
                # Length, element, array, by-value, alignment, storage and collation come
                # from the type records; the procedure symbol becomes its OID.
                "insert ( 16 bool 1 0 0 t c p 0 1242 0 )",
                "insert ( 25 text -1 0 1009 f i x 950 46 0 )",
                "insert ( 1009 _text -1 25 0 f i x 950 750 0 )",
                "insert ( 24 regproc 4 0 0 t i p 0 0 0 )",
                # The row types and the class rows of the bootstrap catalogs.
                "create qz_authid 1260 shared_relation rowtype_oid 2842",
                " rolconnlimit = int4 FORCE NULL ,",
                " rolname = text FORCE NOT NULL ,",
                " rolpassword = text",
                "open qz_authid",
                "insert ( 10 _null_ NORVEX _null_ )",
                "insert ( 11 _null_ 'it''s a\\\\name' '' )",
                "close qz_authid",
                "declare toast 4175 4176 on qz_authid",
                "declare unique index qz_authid_rolname_index 2676 on qz_authid using btree"
                " ( rolname text_ops )",
                "declare index qz_authid_pair_index 2677 on qz_authid using btree"
                " ( oid int4_ops , rolname text_ops )",
                "build indices",
            ]
            for expected in expected_lines:
                if expected not in lines:
                    failures.append(f"template lacks the line {expected!r}")
            if lines[0] != "# NorvexDB 18":
                failures.append(f"the first line is {lines[0]!r}")
            for catalog, oid in (("qz_type", 1247), ("qz_attribute", 1249), ("qz_class", 1259)):
                if not any(line.startswith(f"insert ( {oid} ") for line in lines):
                    failures.append(f"no class row for {catalog}")
            # Bootstrap catalogs are open once created; the others are opened for rows.
            if "open qz_type" in lines:
                failures.append("a bootstrap catalog is opened again")

    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
