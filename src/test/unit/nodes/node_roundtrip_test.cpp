/*
 * node_roundtrip_test.cpp
 *    Every node type that is read back survives the text form: a populated instance (built
 *    by the generated fixture, which sets every field the table holds to a value other than
 *    its zero) is written, read, compared field by field with the original, and written
 *    again to the same text. A field added to the table is covered without touching this
 *    file; a field that the writer and the reader handle in different orders shows up as a
 *    mismatch of that field. The types read by hand-written readers (Const, A_Expr, A_Const,
 *    RangeTblEntry) also get a test over all of their shapes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "norvex.h"

#include "nodes/expr_nodes.h"
#include "nodes/nodedefs_all.h"
#include "nodes/query_nodes.h"
#include "nodes/value.h"
#include "node_fixture.h"
#include "node_test_support.h"

namespace {

/* ----------------------------------------------------------------
 * The round trips
 * ----------------------------------------------------------------
 */

/* Write, read, compare field by field, write again: the same text both times. */
void expect_round_trip(const void *node, const std::string &what)
{
    std::string first;
    void *read = nullptr;
    void *read_with_locations = nullptr;
    RaisedError error = catch_error([&] {
        first = nodeToString(node);
        read = stringToNode(first.c_str());
        /* Text with locations reads back the same: the reader sets them to -1. */
        read_with_locations = stringToNode(nodeToStringWithLocations(node));
    });
    ASSERT_FALSE(error.raised) << what << ": " << error.message << "\n" << first;

    node_fixture_compare_read_back(node, read, what);
    /* Equality sees the tree read back as the one written, for the types it compares. */
    static const std::vector<NodeTag> compared = node_fixture_compared_tags();
    if (std::find(compared.begin(), compared.end(), nodeTag(node)) != compared.end())
        EXPECT_TRUE(equal(node, read)) << what;
    EXPECT_EQ(std::string(nodeToString(read)), first) << what;
    EXPECT_EQ(std::string(nodeToString(read_with_locations)), first) << what;
}

const char *label_of(NodeTag tag)
{
    static char text[64];
    std::string written = nodeToString(node_fixture_build(tag));
    size_t end = written.find_first_of(" }");
    qz_snprintf(text, sizeof(text), "%s", written.substr(1, end - 1).c_str());
    return text;
}

TEST(NodeRoundTrip, EveryReadableNodeTypeWithEveryFieldSet)
{
    for (NodeTag tag : node_fixture_readable_tags()) {
        Node *node = node_fixture_build(tag);
        ASSERT_NE(node, nullptr) << (int) tag;
        ASSERT_EQ((int) nodeTag(node), (int) tag);
        expect_round_trip(node, label_of(tag));
    }
}

TEST(NodeRoundTrip, EveryKindOfRangeTableEntry)
{
    for (int kind = RTE_RELATION; kind <= RTE_GROUP; kind++) {
        RangeTblEntry *rte = node_fixture_rte(kind);
        expect_round_trip(rte, "rtekind " + std::to_string(kind));
    }
}

TEST(NodeRoundTrip, EveryKindOfA_Expr)
{
    for (int kind = AEXPR_OP; kind <= AEXPR_NOT_BETWEEN_SYM; kind++)
        expect_round_trip(node_fixture_a_expr(kind), "A_Expr kind " + std::to_string(kind));
}

TEST(NodeRoundTrip, EveryValueOfA_Const)
{
    for (NodeTag tag : {T_Integer, T_Float, T_Boolean, T_String, T_BitString}) {
        A_Const *node = makeNode(A_Const);
        Node *value = node_fixture_value(tag, 3);
        memcpy(&node->val, value, tag == T_Integer || tag == T_Boolean ? 8 : 16);
        node->location = 4;
        expect_round_trip(node, "A_Const of tag " + std::to_string((int) tag));
    }
    A_Const *null_const = makeNode(A_Const);
    null_const->isnull = true;
    expect_round_trip(null_const, "null A_Const");
}

TEST(NodeRoundTrip, EveryShapeOfConst)
{
    static const unsigned char varlena[] = {28, 0, 0, 0, 0xff, 0x80, 0x7f};
    struct {
        const char *what;
        int32 constlen;
        bool byval;
        bool isnull;
        Datum value;
    } cases[] = {
        {"by value, 4 bytes", 4, true, false, Int32GetDatum(-42)},
        {"by value, 1 byte", 1, true, false, (Datum) 0xFFFFFFFFFFFFFF01},
        {"variable length", -1, false, false, PointerGetDatum(varlena)},
        {"C string", -2, false, false, CStringGetDatum("a b\\c")},
        {"fixed length by reference", 7, false, false, PointerGetDatum(varlena)},
        {"null constant", -1, false, true, (Datum) 0},
        {"null constant by value", 8, true, true, (Datum) 0},
    };
    for (auto &c : cases) {
        Const *node = makeNode(Const);
        node->consttype = 25;
        node->consttypmod = -1;
        node->constlen = c.constlen;
        node->constbyval = c.byval;
        node->constisnull = c.isnull;
        node->constvalue = c.value;
        expect_round_trip(node, c.what);
    }
}

} // namespace
