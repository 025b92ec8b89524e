#!/usr/bin/env python3
"""Checks of the node generator (src/tools/gen_nodes.py).

1. Malformed tables are refused with the offending line.
2. The shapes that the planner nodes need and that the table does not use yet (bases
   embedded two levels deep, hand-written field writers reached through prefixes, counts
   taken from a list's length, arrays written before their count, arrays of nodes and
   arrays held inside a node that are read back, copied and compared, NodeTag fields, a
   member named apart from its text name) generate writers, readers, copiers, comparers,
   jumbling routines and test fixtures that compile together with the hand-written
   outfuncs.cpp, readfuncs.cpp, copyfuncs.cpp, equalfuncs.cpp, queryjumblefuncs.cpp and
   the node tests' fixture.

Usage: gen_nodes_test.py <source root> <build generated dir> <C++ compiler>
"""
import os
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
]

# Definitions added to a copy of the real table; each replaces a tag-only line.
FIXTURE_NODES = {
    "node 276 GroupByOrdering\n": """node 276 GroupByOrdering group=path_nodes jumble=none
    int32 nmaps
    array:int32 maps[8] count=nmaps
    array:node:Alias plans count=nmaps
    array:node held[2] count=nmaps
    oid type cname=typid
    location location
""",
    "node 279 Path\n": """node 279 Path group=path_nodes read=none copy=none equal=none jumble=none
    enum:NodeTag pathtype
    node:RelOptInfo parent out=custom
    node:PathTarget pathtarget out=custom
    double rows
    node:List pathkeys
""",
    "node 298 NestPath\n": """node 298 NestPath group=path_nodes read=none copy=none equal=none jumble=none
    struct:JoinPath jpath
""",
    "node 277 PathTarget\n": """node 277 PathTarget group=path_nodes read=none copy=none equal=none jumble=none
    node:List exprs
    array:index sortgrouprefs count=list_length(exprs)
    struct:QualCost cost
""",
    "node 267 PlannerInfo\n": """node 267 PlannerInfo group=path_nodes read=none copy=none equal=none jumble=none
    array:node:RelOptInfo simple_rel_array count=simple_rel_array_size
    int32 simple_rel_array_size
    array:node:RelOptInfo inline_rels[4] count=simple_rel_array_size out=none
""",
    "node 268 RelOptInfo\n": """node 268 RelOptInfo group=path_nodes read=none copy=none equal=none jumble=none
    bitmapset relids
    node:PathTarget reltarget
""",
}

FIXTURE_RECORDS = """
struct QualCost group=path_nodes
    double startup
    double per_tuple

struct JoinPath group=path_nodes
    struct:Path path
    enum:CmdType jointype
    node:Path outerjoinpath

"""

# Hand-written writers and readers of the fixture's special cases, forced in ahead of the
# hand-written sources so that the generated code finds them.
FIXTURE_HOOKS = """
#include "norvex.h"
#include "lib/stringinfo.h"
#include "nodes/nodedefs_all.h"
[[maybe_unused]] static void _outPath_parent(StringInfo, const Path *, const char *) {}
[[maybe_unused]] static void _outPath_pathtarget(StringInfo, const Path *, const char *) {}
"""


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
    for old, new in FIXTURE_NODES.items():
        if old not in table:
            failures.append(f"fixture: the table no longer has the line {old!r}")
            return
        table = table.replace(old, new)
    table = table.replace("\nstruct Scan group=plan_nodes", FIXTURE_RECORDS + "\nstruct Scan group=plan_nodes")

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

        hooks = os.path.join(directory, "hooks.h")
        with open(hooks, "w") as hook_file:
            hook_file.write(FIXTURE_HOOKS)
        for source in ("outfuncs.cpp", "readfuncs.cpp"):
            command = [CXX, "-std=c++20", "-fsyntax-only", "-Wall", "-Werror=return-type",
                       "-I", output, "-I", os.path.join(ROOT, "src/include"), "-I", GENERATED,
                       "-I", os.path.join(ROOT, "src/backend/nodes"), "-include", hooks,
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
            "fixture_build_GroupByOrdering(int depth)",
            "node->plans[i] = depth == 0 ? (Alias *) fixture_build_Alias(depth + 1) : nullptr;",
            "node->held[i] = fixture_any_node(",
            "fixture_compare_node_array((const void *const *) expected->plans",
            "FIXTURE_EXPECT_EQ(expected->typid, actual->typid, path + \".type\");",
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
