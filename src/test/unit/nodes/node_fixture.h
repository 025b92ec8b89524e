/*
 * node_fixture.h
 *    Populated node instances for the node tests, built by the fixture generated from the
 *    node-definition table (nodes/nodetest_gen.inc, compiled once in node_fixture_helper.cpp):
 *    every field of every type set to a value other than its zero, so that an operation that
 *    forgets a field shows up as a difference in that field.
 *
 * Besides the builders: the field-by-field comparison of a node read back from its text, a
 * mutator that changes one field of a node at a time (for the equality tests), and a visitor
 * of every pointer a node tree holds (for the tests that a copy owns all its storage).
 */
#ifndef NODE_FIXTURE_H
#define NODE_FIXTURE_H

#include <functional>
#include <string>
#include <vector>

#include "norvex.h"

#include "nodes/nodedefs_all.h"

struct CustomScanMethods;

/* A populated node of the tag (one of the lists below); its sub-nodes are populated too. */
Node *node_fixture_build(NodeTag tag);
/* A range-table entry of one kind, or an A_Expr of one kind, with the fields it carries. */
RangeTblEntry *node_fixture_rte(int kind);
A_Expr *node_fixture_a_expr(int kind);
/* A value node (Integer ... BitString) whose value depends on the ordinal. */
Node *node_fixture_value(NodeTag tag, int ordinal);

/* The node types of the table read back by label, copied by copyObjectImpl, compared by equal. */
std::vector<NodeTag> node_fixture_readable_tags(void);
std::vector<NodeTag> node_fixture_copied_tags(void);
std::vector<NodeTag> node_fixture_compared_tags(void);

/* Registers the fixture's extensible node type and custom scan provider (once). */
void node_fixture_register_providers(void);
/* The custom scan provider that populated CustomScan nodes point to. */
const CustomScanMethods *node_fixture_scan_methods(void);

/*
 * Expects a node read back from the text form to equal the one written, field by field
 * (locations read back as -1, fields without a text form as zero); failures name the path.
 */
void node_fixture_compare_read_back(const void *written, const void *read,
                                    const std::string &path);

/*
 * Changes the which-th field of a node of a compared type (fields in declaration order,
 * embedded records expanded). Returns 1 when equal must notice the change, 0 when equality
 * ignores that field, -1 when the node has no such field.
 */
int node_fixture_mutate(Node *node, int which);

/* How a tree refers to a block: storage it owns, or storage shared with its source by design. */
enum class FixturePointer
{
    owned,
    shared,
    reset, /* a field a copy leaves empty; the pointer must be null */
};

/* Hands every non-null pointer of the tree (nodes, list cells, strings, sets, arrays, values). */
using FixtureVisitor =
    std::function<void(const void *pointer, const std::string &path, FixturePointer kind)>;
void node_fixture_visit(const void *tree, const FixtureVisitor &visitor);

#endif /* NODE_FIXTURE_H */
