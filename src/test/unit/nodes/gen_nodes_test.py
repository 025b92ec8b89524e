#!/usr/bin/env python3
"""Checks of the node generator (src/tools/gen_nodes.py).

1. Malformed tables are refused with the offending line.
2. Shapes that the table does not use yet (arrays of nodes and arrays held inside a node
   that are read back, copied and compared, a member named apart from its text name, an
   out=none array held inside a node), added to a copy of the real table in place of
   tag-only entries, generate writers, readers, copiers, comparers, jumbling routines and
   test fixtures that compile together with the hand-written outfuncs.cpp, readfuncs.cpp,
   copyfuncs.cpp, equalfuncs.cpp, queryjumblefuncs.cpp and the node tests' fixture; and the
   real table's deeper shapes (bases embedded two levels deep, hand-written field writers
   reached through prefixes, counts taken from a list's length, options of an embedding
   field applied to its leaves) come out as expected.

Usage: gen_nodes_test.py <source root> <build generated dir> <C++ compiler>
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT, GENERATED, CXX = sys.argv[1], sys.argv[2], sys.argv[3]
GENERATOR = os.path.join(ROOT, "src/tools/gen_nodes.py")
TABLE = os.path.join(ROOT, "src/include/nodes/nodedefs.txt")

BAD_TABLES = [
    ("node 1 List\nnode 3 X group=g\n    int32 a\n", "tags must run from 1 without gaps"),
    ("node 1 A group=g\n    array:int16 a count=n\n    int32 n\n",
     ":1: array 'a' is written before its count"),
    ("node 1 A group=g\n    ptr:Foo m\n", ":2: a ptr field needs out=custom or out=none"),
    ("node 1 A group=g\n    datum d\n", "cannot handle the datum field 'd'"),
    ("node 1 A group=g\n    frob x\n", ":2: unknown field kind 'frob'"),
    ("node 1 A group=g\n    int32 x\n    int32 x\n", ":3: field 'x' given twice"),
    ("node 1 A group=g\n    array:int16 a count=b\n", ":2: count field 'b' is not in A"),
    ("node 1 A group=g\n    node:Nowhere n\n", ":2: unknown node type 'Nowhere'"),
    ("struct S group=g\n    int32 x\nnode 1 A group=g\n    node:S s\n",
     ":3: no node type is a S, so the field 's' cannot be read back"),
    ("node 1 A group=g copy=deep\n", ":1: copy=deep is not one of"),
    ("node 1 A group=g\n    int32 x equal=maybe\n", ":2: equal=maybe is not one of"),
    ("node 1 A\n    int32 x\n", ":1: A has fields but no group="),
    ("node 1 A group=g out=none read=none\n    datum d\n", "the generated copy cannot handle the datum field 'd'"),
    ("node 1 A group=g out=none read=none copy=none\n    datum d\n",
     "the generated equality cannot handle the datum field 'd'"),
    ("node 1 A group=g\n    ptr:M m out=none copy=pointer\n", "the ptr field 'm' needs equal=pointer"),
    ("node 1 A group=g\n    ptr:M m out=none equal=pointer\n", "the ptr field 'm' needs copy=pointer"),
    ("node 1 A group=g equal=none\n    double x\n", "query jumbling cannot append the double field 'x'"),
    ("node 1 A group=g\n    string s equal=zero_matches\n", "equal=zero_matches is for identifier fields"),
    ("node 1 A group=g\n    int32 x jumble=record_location\n", "jumble=record_location is for location"),
    ("struct S group=g\n    struct:S s\nnode 1 A\n", ":2: a record cannot embed itself"),
    ("    int32 x\nnode 1 A\n", ":1: indented line outside an entry"),
    ("node 1 A group=g\n    int32 a\n    int32 type\n", ":3: a node's member 'type' is its tag"),
    ("node 1 A group=g\n    int32 a cname=b\n    int32 b\n", ":3: member 'b' given twice"),
    ("node 1 A group=g\n    int32 a cname=1x\n", ":2: bad cname '1x'"),
    ("struct S group=g\n    int32 x\nnode 1 A group=g\n    struct:S s copy=pointer\n",
     ":4: an embedded record takes only equal=ignore and jumble=ignore"),
]

# Definitions added to a copy of the real table, each in place of a tag-only entry (a tag
# whose type the table does not define), under that entry's name and tag: {name} is filled
# in. A shape the real table comes to use can leave this list.
FIXTURE_NODES = [
    """node {tag} {name} group=gentest_nodes jumble=none
    int32 nmaps
    array:int32 maps[8] count=nmaps
    array:node:Alias plans count=nmaps
    array:node held[2] count=nmaps
    oid type cname=typid
    location location
""",
    """node {tag} {name} group=gentest_nodes read=none copy=none equal=none jumble=none
    int32 nrels
    array:node:Alias inline_rels[4] count=nrels out=none
    struct:QualCost cost equal=ignore
""",
]

TAG_ONLY_ENTRY = re.compile(r"^node (\d+) ([A-Za-z_][A-Za-z0-9_]*)[ \t]*(#[^\n]*)?$", re.M)


def fixture_table(table, failures):
    """The real table with the fixture's definitions in place of tag-only entries whose names
    no header defines; returns the table and the names used, or None."""
    entries = [m for m in TAG_ONLY_ENTRY.finditer(table) if int(m.group(1)) >= 380]
    names = []
    for definition in FIXTURE_NODES:
        while entries:
            entry = entries.pop(0)
            if not name_defined_in_headers(entry.group(2)):
                break
        else:
            failures.append("fixture: no tag-only entry is left to stand in for a shape")
            return None, names
        tag, name = entry.group(1), entry.group(2)
        table = table.replace(entry.group(0) + "\n",
                              definition.format(tag=tag, name=name), 1)
        names.append(name)
    return table, names


def name_defined_in_headers(name):
    pattern = re.compile(r"\bstruct\s+" + name + r"\s*\{")
    for directory, _, files in os.walk(os.path.join(ROOT, "src/include")):
        for file_name in files:
            if file_name.endswith(".h"):
                with open(os.path.join(directory, file_name), errors="replace") as header:
                    if pattern.search(header.read()):
                        return True
    return False


def run_generator(table_text, directory, *arguments):
    table = os.path.join(directory, "table.txt")
    with open(table, "w") as output:
        output.write(table_text)
    return subprocess.run([sys.executable, GENERATOR, *arguments, table],
                          capture_output=True, text=True)


def check_bad_tables(failures):
    for text, expected in BAD_TABLES:
        with tempfile.TemporaryDirectory() as directory:
            result = run_generator(text, directory, "--list-outputs")
        if result.returncode == 0 or expected not in result.stderr:
            failures.append(f"bad table {text!r}: expected {expected!r}, got {result.stderr!r}")


def check_fixture_compiles(failures):
    with open(TABLE) as source:
        table = source.read()
    table, names = fixture_table(table, failures)
    if table is None:
        return
    shapes = names[0]

    with tempfile.TemporaryDirectory() as directory:
        output = os.path.join(directory, "out")
        result = run_generator(table, directory, "--output-dir", output)
        if result.returncode != 0:
            failures.append(f"fixture refused: {result.stderr}")
            return
        with open(os.path.join(output, "nodes/outfuncs_gen.inc")) as inc:
            writers = inc.read()
        for expected in [
            '_outPath_pathtarget(str, &node->jpath.path, "jpath.path.");',
            'out_int32_field(str, " :jpath.path.pathtype ", 22, (int32) node->jpath.path.pathtype);',
            "list_length(node->mergeclauses)",
            'out_double_field(str, " :cost.per_tuple ", 17, node->cost.per_tuple);',
            'out_location_field(str, " :stmt_len ", 11, node->stmt_len);',
            'out_int32_field(str, " :step.step_id ", 15, node->step.step_id);',
            'out_uint32_field(str, " :type ", 7, node->typid);',
        ]:
            if expected not in writers:
                failures.append(f"fixture writer lacks: {expected}")
        query_writer = writers[writers.index("_outQuery("):]
        query_writer = query_writer[:query_writer.index("\n}\n")]
        if ":queryId" in query_writer or "inline_rels" in writers:
            failures.append("fixture writer writes a field marked out=none")
        with open(os.path.join(output, "nodes/equalfuncs_funcs.inc")) as inc:
            comparers = inc.read()
        for expected in ["/* eval_cost.startup: not compared */",
                         "/* eval_cost.per_tuple: not compared */",
                         "COMPARE_POINTER_IDENTITY(pk_eclass);"]:
            if expected not in comparers:
                failures.append(f"fixture comparer lacks: {expected}")
        with open(os.path.join(output, "nodes/copyfuncs_funcs.inc")) as inc:
            copiers = inc.read()
        for expected in ["COPY_SCALAR_FIELD(left_em);",
                         "/* cached_merge_selectivities: left empty in the copy */"]:
            if expected not in copiers:
                failures.append(f"fixture copier lacks: {expected}")

        for source in ("outfuncs.cpp", "readfuncs.cpp"):
            command = [CXX, "-std=c++20", "-fsyntax-only", "-Wall", "-Werror=return-type",
                       "-I", output, "-I", os.path.join(ROOT, "src/include"), "-I", GENERATED,
                       "-I", os.path.join(ROOT, "src/backend/nodes"),
                       os.path.join(ROOT, "src/backend/nodes", source)]
            result = subprocess.run(command, capture_output=True, text=True)
            if result.returncode != 0:
                failures.append(f"fixture: {source} does not compile:\n{result.stderr[:4000]}")

        # The copy, the equality and the jumbling of the fixture's shapes (node arrays, arrays
        # held inside a node, counts taken from a list) compile with their hand-written parts.
        for source in ("copyfuncs.cpp", "equalfuncs.cpp", "queryjumblefuncs.cpp"):
            command = [CXX, "-std=c++20", "-fsyntax-only", "-Wall", "-Werror=return-type",
                       "-I", output, "-I", os.path.join(ROOT, "src/include"), "-I", GENERATED,
                       os.path.join(ROOT, "src/backend/nodes", source)]
            result = subprocess.run(command, capture_output=True, text=True)
            if result.returncode != 0:
                failures.append(f"fixture: {source} does not compile:\n{result.stderr[:4000]}")

        # The node tests' fixture builds, compares, mutates and visits every type of the
        # fixture too.
        command = [CXX, "-std=c++20", "-fsyntax-only", "-Wall", "-Werror=return-type",
                   "-I", output, "-I", os.path.join(ROOT, "src/include"), "-I", GENERATED,
                   os.path.join(ROOT, "src/test/unit/nodes/node_fixture_helper.cpp")]
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            failures.append(f"fixture: the node fixture does not compile:\n{result.stderr[:4000]}")
        with open(os.path.join(output, "nodes/nodetest_gen.inc")) as inc:
            fixtures = inc.read()
        for expected in [
            f"fixture_build_{shapes}(int depth)",
            "node->plans[i] = depth == 0 ? (Alias *) fixture_build_Alias(depth + 1) : nullptr;",
            "node->held[i] = fixture_any_node(",
            "fixture_compare_node_array((const void *const *) expected->plans",
            "FIXTURE_EXPECT_EQ(expected->typid, actual->typid, path + \".type\");",
            # A typed pointer of a built type holds a node of that very type.
            "node->pk_eclass = depth == 0 ? (EquivalenceClass *) fixture_build_EquivalenceClass(",
        ]:
            if expected not in fixtures:
                failures.append(f"fixture builders lack: {expected}")


def main():
    failures = []
    check_bad_tables(failures)
    check_fixture_compiles(failures)
    for failure in failures:
        print(failure)
    print("node generator checks " + ("FAILED" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
