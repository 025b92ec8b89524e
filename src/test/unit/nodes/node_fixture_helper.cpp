/*
 * node_fixture_helper.cpp
 *    The populated node instances of the node tests (see node_fixture.h): the helpers and
 *    hooks that the generated fixture (nodes/nodetest_gen.inc) calls, the builders of the
 *    types read by hand-written readers (Const, A_Expr, A_Const, RangeTblEntry,
 *    ExtensibleNode), and the entry points the tests use.
 *
 * The hooks cover the fields the table cannot handle by itself: a Const's datum, an
 * A_Const's embedded value and a custom scan's methods.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "norvex.h"

#include "lib/stringinfo.h"
#include "nodes/bitmapset.h"
#include "nodes/expr_nodes.h"
#include "nodes/extensible.h"
#include "nodes/nodedefs_all.h"
#include "nodes/plan_nodes.h"
#include "nodes/qz_list.h"
#include "nodes/query_nodes.h"
#include "nodes/readfuncs.h"
#include "nodes/stmt_nodes.h"
#include "nodes/value.h"
#include "utils/datum.h"
#include "node_fixture.h"

namespace {

/* ----------------------------------------------------------------
 * Helpers of the generated fixture
 * ----------------------------------------------------------------
 */
/*
 * The generated comparisons, over a thousand, call these rather than expand an assertion
 * each: the expansions, not the checks, would make up most of this program's build time.
 */
template <typename Expected, typename Actual>
void fixture_expect_eq(const Expected &expected, const Actual &actual, const std::string &path)
{
    EXPECT_EQ(expected, actual) << path;
}

template <typename Value>
void fixture_expect_zero(const Value &actual, const std::string &path)
{
    EXPECT_TRUE(actual == Value{}) << path;
}

#define FIXTURE_EXPECT_EQ(expected, actual, path) fixture_expect_eq((expected), (actual), (path))
#define FIXTURE_EXPECT_ZERO(actual, path) fixture_expect_zero((actual), (path))

static Node *fixture_build_node(NodeTag tag, int depth);
static Node *fixture_any_node(int ordinal, int depth);
static void fixture_compare_node(const void *expected, const void *actual,
                                 const std::string &path);

/* Two elements, in one of the four list kinds: counted arrays rely on the length. */
List *fixture_list(int ordinal)
{
    switch (ordinal % 4) {
        case 0:
            return list_make2(makeString(pstrdup("s t")), makeInteger(-ordinal));
        case 1:
            return list_make2_int(-1, ordinal);
        case 2:
            return list_make2_oid(4294967295U, (Oid) ordinal);
        default:
            return list_make2(makeFloat(pstrdup("1.5e300")), makeBitString(pstrdup("x0F")));
    }
}

Node *fixture_value_node(NodeTag tag, int ordinal)
{
    switch (tag) {
        case T_Integer:
            return (Node *) makeInteger(-ordinal - 1);
        case T_Float:
            return (Node *) makeFloat(pstrdup("-0.25"));
        case T_Boolean:
            return (Node *) makeBoolean(true);
        case T_String:
            return (Node *) makeString(pstrdup("v\\al"));
        case T_BitString:
            return (Node *) makeBitString(pstrdup("b101"));
        default:
            ADD_FAILURE() << "no value node of tag " << (int) tag;
            return nullptr;
    }
}

template <typename Element>
Element fixture_array_element(int ordinal, int i)
{
    if constexpr (std::is_same_v<Element, bool>)
        return (ordinal + i) % 2 == 0;
    else if constexpr (std::is_same_v<Element, int16>)
        return (int16) (i == 0 ? -32768 : ordinal + i);
    else if constexpr (std::is_same_v<Element, int32>)
        return i == 0 ? QZ_INT32_MIN : ordinal + i;
    else
        return (Element) (i == 0 ? 4294967295U : (uint32) (ordinal + i));
}

template <typename Element>
Element *fixture_array(int ordinal, int count)
{
    Element *array = (Element *) palloc0(count * sizeof(Element));
    for (int i = 0; i < count; i++)
        array[i] = fixture_array_element<Element>(ordinal, i);
    return array;
}

void fixture_compare_string(const char *expected, const char *actual, const std::string &path)
{
    if (expected == nullptr || actual == nullptr)
        EXPECT_EQ(expected == nullptr, actual == nullptr) << path;
    else
        EXPECT_STREQ(expected, actual) << path;
}

void fixture_compare_bitmapset(const Bitmapset *expected, const Bitmapset *actual,
                               const std::string &path)
{
    EXPECT_TRUE(bms_equal(expected, actual)) << path;
}

template <typename Element>
void fixture_compare_array(const Element *expected, const Element *actual, int expected_count,
                           int actual_count, const std::string &path)
{
    EXPECT_EQ(expected_count, actual_count) << path;
    if (expected == nullptr || actual == nullptr) {
        EXPECT_EQ(expected == nullptr, actual == nullptr) << path;
        return;
    }
    for (int i = 0; i < expected_count && i < actual_count; i++)
        EXPECT_EQ(expected[i], actual[i]) << path << "[" << i << "]";
}

[[maybe_unused]] void fixture_compare_node_array(const void *const *expected,
                                                 const void *const *actual, int expected_count,
                                                 int actual_count, const std::string &path)
{
    EXPECT_EQ(expected_count, actual_count) << path;
    if (expected == nullptr || actual == nullptr) {
        EXPECT_EQ(expected == nullptr, actual == nullptr) << path;
        return;
    }
    for (int i = 0; i < expected_count && i < actual_count; i++)
        fixture_compare_node(expected[i], actual[i], path + "[" + std::to_string(i) + "]");
}

/* ----------------------------------------------------------------
 * Hooks of the fields the table cannot fill by itself
 * ----------------------------------------------------------------
 */

/* The builder of Const sets the value together with the flags it depends on. */
void fixture_fill_Const_constvalue(Const *, int) {}

void fixture_compare_Const_constvalue(const Const *expected, const Const *actual,
                                      const std::string &path)
{
    if (expected->constisnull) {
        EXPECT_EQ(actual->constvalue, (Datum) 0) << path;
    } else if (expected->constbyval) {
        EXPECT_EQ(expected->constvalue, actual->constvalue) << path;
    } else {
        const void *expected_bytes = DatumGetPointer(expected->constvalue);
        const void *actual_bytes = DatumGetPointer(actual->constvalue);
        Size length = datumGetSize(expected->constvalue, false, expected->constlen);
        ASSERT_NE(actual_bytes, nullptr) << path;
        EXPECT_NE(actual_bytes, expected_bytes) << path << ": the value must be a copy";
        EXPECT_EQ(memcmp(expected_bytes, actual_bytes, length), 0) << path;
    }
}

void fixture_fill_A_Const_val(A_Const *node, int depth)
{
    node->val.sval = *makeString(pstrdup(depth == 0 ? "top level" : "nested"));
}

void fixture_compare_A_Const_val(const A_Const *expected, const A_Const *actual,
                                 const std::string &path)
{
    if (expected->isnull) {
        static const ValUnion zero = {};
        EXPECT_EQ(memcmp(&actual->val, &zero, sizeof(zero)), 0) << path;
        return;
    }
    fixture_compare_node(&expected->val, &actual->val, path);
}

/* A provider whose name needs escaping in the text form. */
const CustomScanMethods fixture_scan_methods = {"fixture scan (test)", nullptr};

void fixture_fill_CustomScan_methods(CustomScan *node, int)
{
    node->methods = &fixture_scan_methods;
}

void fixture_compare_CustomScan_methods(const CustomScan *expected, const CustomScan *actual,
                                        const std::string &path)
{
    /* The reader looks the name up: the very record that was registered. */
    EXPECT_EQ(expected->methods, actual->methods) << path;
}

/* A module-defined node with one field of its own. */
struct FixtureExtensibleNode
{
    ExtensibleNode base;
    int32 payload;
};

void fixture_write_payload(StringInfo str, const ExtensibleNode *node)
{
    appendStringInfoString(str, " :payload ");
    outNode(str, makeInteger(((const FixtureExtensibleNode *) node)->payload));
}

void fixture_read_payload(ExtensibleNode *node)
{
    int length;
    qz_strtok(&length); /* :payload */
    Integer *value = (Integer *) nodeRead(nullptr, 0);
    /* Like any module's reader, it refuses a value it cannot use. */
    if (value == nullptr || !IsA(value, Integer))
        elog(ERROR, "payload is not an integer");
    ((FixtureExtensibleNode *) node)->payload = value->intval;
}

void fixture_copy_payload(ExtensibleNode *newnode, const ExtensibleNode *oldnode)
{
    ((FixtureExtensibleNode *) newnode)->payload = ((const FixtureExtensibleNode *) oldnode)->payload;
}

bool fixture_equal_payload(const ExtensibleNode *a, const ExtensibleNode *b)
{
    return ((const FixtureExtensibleNode *) a)->payload == ((const FixtureExtensibleNode *) b)->payload;
}

const ExtensibleNodeMethods fixture_extensible_methods = {
    "FixtureExtensibleNode", sizeof(FixtureExtensibleNode), fixture_copy_payload,
    fixture_equal_payload,   fixture_write_payload,         fixture_read_payload,
};

void register_fixture_providers(void)
{
    static bool registered = false;
    if (registered)
        return;
    RegisterExtensibleNodeMethods(&fixture_extensible_methods);
    RegisterCustomScanMethods(&fixture_scan_methods);
    registered = true;
}

/* ----------------------------------------------------------------
 * Helpers of the mutators and visitors
 * ----------------------------------------------------------------
 */
char *fixture_changed_string(const char *text)
{
    if (text == nullptr)
        return pstrdup("changed");
    std::string changed = std::string(text) + "!";
    return pstrdup(changed.c_str());
}

/* A list grows by one cell of its kind; any other node (or null) becomes a new String. */
Node *fixture_changed_node(Node *node)
{
    if (node == nullptr)
        return (Node *) makeString(pstrdup("changed"));
    switch (nodeTag(node)) {
        case T_List:
            return (Node *) lappend(list_copy((List *) node), makeString(pstrdup("changed")));
        case T_IntegerList:
            return (Node *) lappend_int(list_copy((List *) node), 12345);
        case T_ObjectIdList:
            return (Node *) lappend_oid(list_copy((List *) node), 12345);
        case T_TransactionIdList:
            return (Node *) lappend_xid(list_copy((List *) node), 12345);
        case T_String:
            return (Node *) makeString(fixture_changed_string(((String *) node)->strval));
        default:
            return (Node *) makeString(pstrdup("changed"));
    }
}

template <typename Element>
Element fixture_changed_element(Element element)
{
    if constexpr (std::is_pointer_v<Element>)
        return (Element) fixture_changed_node((Node *) element);
    else if constexpr (std::is_same_v<Element, bool>)
        return !element;
    else
        return (Element) (element + 1);
}

/* A copy of the array with its first element changed. */
template <typename Element>
Element *fixture_changed_array(const Element *array, int count)
{
    EXPECT_GT(count, 0);
    Element *changed = (Element *) palloc(count * sizeof(Element));
    memcpy(changed, array, count * sizeof(Element));
    changed[0] = fixture_changed_element(changed[0]);
    return changed;
}

const FixtureVisitor *current_visitor = nullptr;

void fixture_visit_pointer(const void *pointer, const std::string &path, FixturePointer kind)
{
    if (pointer != nullptr || kind == FixturePointer::reset)
        (*current_visitor)(pointer, path, kind);
}

void fixture_visit_owned(const void *pointer, const std::string &path)
{
    fixture_visit_pointer(pointer, path, FixturePointer::owned);
}

[[maybe_unused]] void fixture_visit_shared(const void *pointer, const std::string &path)
{
    fixture_visit_pointer(pointer, path, FixturePointer::shared);
}

[[maybe_unused]] void fixture_visit_reset(const void *pointer, const std::string &path)
{
    fixture_visit_pointer(pointer, path, FixturePointer::reset);
}

void fixture_visit_node(const void *node, const std::string &path);

/* ----------------------------------------------------------------
 * Hooks of the mutators and visitors
 * ----------------------------------------------------------------
 */
int fixture_mutate_Const_constvalue(Const *node)
{
    EXPECT_TRUE(node->constbyval && !node->constisnull);
    node->constvalue = node->constvalue + 1;
    return 1;
}

void fixture_visit_Const_constvalue(const Const *node, const std::string &path)
{
    if (!node->constbyval && !node->constisnull)
        fixture_visit_owned(DatumGetPointer(node->constvalue), path);
}

int fixture_mutate_A_Const_val(A_Const *node)
{
    EXPECT_EQ((int) nodeTag(&node->val), (int) T_String);
    node->val.sval.strval = fixture_changed_string(node->val.sval.strval);
    return 1;
}

void fixture_visit_A_Const_val(const A_Const *node, const std::string &path)
{
    if (node->isnull)
        return;
    switch (nodeTag(&node->val)) {
        case T_Float:
            fixture_visit_owned(node->val.fval.floatstr, path);
            break;
        case T_String:
            fixture_visit_owned(node->val.sval.strval, path);
            break;
        case T_BitString:
            fixture_visit_owned(node->val.bsval.bitstr, path);
            break;
        default:
            break;
    }
}

void fixture_visit_CustomScan_methods(const CustomScan *node, const std::string &path)
{
    fixture_visit_shared(node->methods, path);
}

#include "nodes/nodetest_gen.inc"

/* ----------------------------------------------------------------
 * Builders of the types read by hand-written readers
 * ----------------------------------------------------------------
 */

/* A by-value 8-byte constant; the other shapes have a test of their own. */
Const *fixture_build_Const(int depth)
{
    Const *node = makeNode(Const);
    fixture_fill_Const(node, depth);
    node->constlen = 8;
    node->constbyval = true;
    node->constisnull = false;
    node->constvalue = Int64GetDatum(INT64CONST(-1234567890123));
    return node;
}

int next_a_expr_kind = 0;

A_Expr *fixture_a_expr(int kind, int depth)
{
    A_Expr *node = makeNode(A_Expr);
    fixture_fill_A_Expr(node, depth);
    node->kind = (A_Expr_Kind) kind;
    return node;
}

A_Expr *fixture_build_A_Expr(int depth)
{
    return fixture_a_expr(next_a_expr_kind++ % (AEXPR_NOT_BETWEEN_SYM + 1), depth);
}

A_Const *fixture_build_A_Const(int depth)
{
    A_Const *node = makeNode(A_Const);
    fixture_fill_A_Const(node, depth);
    node->isnull = false;
    return node;
}

/* The fields each kind of entry writes between the common head and tail. */
struct RteKindFields
{
    RTEKind kind;
    std::vector<std::string> fields;
};

const RteKindFields rte_kind_fields[] = {
    {RTE_RELATION, {"relid", "inh", "relkind", "rellockmode", "perminfoindex", "tablesample"}},
    {RTE_SUBQUERY,
     {"subquery", "security_barrier", "relid", "inh", "relkind", "rellockmode", "perminfoindex"}},
    {RTE_JOIN,
     {"jointype", "joinmergedcols", "joinaliasvars", "joinleftcols", "joinrightcols",
      "join_using_alias"}},
    {RTE_FUNCTION, {"functions", "funcordinality"}},
    {RTE_ROWSETS, {"rowsets"}},
    {RTE_VALUES, {"values_lists", "coltypes", "coltypmods", "colcollations"}},
    {RTE_CTE, {"ctename", "ctelevelsup", "self_reference", "coltypes", "coltypmods", "colcollations"}},
    {RTE_NAMEDTUPLESTORE,
     {"enrname", "enrtuples", "coltypes", "coltypmods", "colcollations", "relid"}},
    {RTE_RESULT, {}},
    {RTE_GROUP, {"groupexprs"}},
};

bool rte_kind_writes(int kind, const char *field)
{
    for (const std::string &name : rte_kind_fields[kind].fields)
        if (name == field)
            return true;
    return false;
}

/* Every field filled, then those that the kind does not carry put back to zero. */
RangeTblEntry *fixture_rte(int kind, int depth)
{
    RangeTblEntry *node = makeNode(RangeTblEntry);
    fixture_fill_RangeTblEntry(node, depth);
    node->rtekind = (RTEKind) kind;
#define KEEP_IF_WRITTEN(field)                                                                     \
    if (!rte_kind_writes(kind, #field))                                                            \
        node->field = decltype(node->field){};
    KEEP_IF_WRITTEN(relid);
    KEEP_IF_WRITTEN(inh);
    KEEP_IF_WRITTEN(relkind);
    KEEP_IF_WRITTEN(rellockmode);
    KEEP_IF_WRITTEN(perminfoindex);
    KEEP_IF_WRITTEN(tablesample);
    KEEP_IF_WRITTEN(subquery);
    KEEP_IF_WRITTEN(security_barrier);
    KEEP_IF_WRITTEN(jointype);
    KEEP_IF_WRITTEN(joinmergedcols);
    KEEP_IF_WRITTEN(joinaliasvars);
    KEEP_IF_WRITTEN(joinleftcols);
    KEEP_IF_WRITTEN(joinrightcols);
    KEEP_IF_WRITTEN(join_using_alias);
    KEEP_IF_WRITTEN(functions);
    KEEP_IF_WRITTEN(funcordinality);
    KEEP_IF_WRITTEN(rowsets);
    KEEP_IF_WRITTEN(values_lists);
    KEEP_IF_WRITTEN(ctename);
    KEEP_IF_WRITTEN(ctelevelsup);
    KEEP_IF_WRITTEN(self_reference);
    KEEP_IF_WRITTEN(coltypes);
    KEEP_IF_WRITTEN(coltypmods);
    KEEP_IF_WRITTEN(colcollations);
    KEEP_IF_WRITTEN(enrname);
    KEEP_IF_WRITTEN(enrtuples);
    KEEP_IF_WRITTEN(groupexprs);
#undef KEEP_IF_WRITTEN
    /* A table-function entry's column lists are those of its table function. */
    if (kind == RTE_ROWSETS && node->rowsets != nullptr) {
        node->coltypes = node->rowsets->coltypes;
        node->coltypmods = node->rowsets->coltypmods;
        node->colcollations = node->rowsets->colcollations;
    }
    return node;
}

int next_rte_kind = 0;

RangeTblEntry *fixture_build_RangeTblEntry(int depth)
{
    return fixture_rte(next_rte_kind++ % (RTE_GROUP + 1), depth);
}

ExtensibleNode *fixture_build_ExtensibleNode(int depth)
{
    register_fixture_providers();
    FixtureExtensibleNode *node =
        (FixtureExtensibleNode *) newNode(sizeof(FixtureExtensibleNode), T_ExtensibleNode);
    node->base.extnodename = pstrdup(fixture_extensible_methods.extnodename);
    node->payload = -77 - depth;
    return &node->base;
}

/*
 * Generic node fields hold labelled nodes of every type that is both read back and compared,
 * in turn: a node that equal refuses (a plan node) would stop the equality tests of the types
 * that hold it. Plan nodes are reached through their typed fields.
 */
std::vector<NodeTag> any_node_tags(void)
{
    std::vector<NodeTag> tags;
    for (NodeTag tag : fixture_readable_tags)
        if (std::find(std::begin(fixture_compared_tags), std::end(fixture_compared_tags), tag) !=
            std::end(fixture_compared_tags))
            tags.push_back(tag);
    return tags;
}

size_t next_any_node = 0;

Node *fixture_any_node(int ordinal, int depth)
{
    static const std::vector<NodeTag> tags = any_node_tags();
    if (depth > 0)
        return (Node *) makeInteger(ordinal + 1);
    NodeTag tag = tags[next_any_node++ % tags.size()];
    return fixture_build_node(tag, depth + 1);
}

void fixture_compare_node(const void *expected, const void *actual, const std::string &path)
{
    if (expected == nullptr || actual == nullptr) {
        EXPECT_EQ(expected == nullptr, actual == nullptr) << path;
        return;
    }
    NodeTag tag = nodeTag(expected);
    ASSERT_EQ((int) tag, (int) nodeTag(actual)) << path;
    switch (tag) {
        case T_List:
        case T_IntegerList:
        case T_ObjectIdList:
        case T_TransactionIdList: {
            const List *e = (const List *) expected, *a = (const List *) actual;
            ASSERT_EQ(list_length(e), list_length(a)) << path;
            for (int i = 0; i < list_length(e); i++) {
                std::string item = path + "[" + std::to_string(i) + "]";
                if (tag == T_List)
                    fixture_compare_node(list_nth(e, i), list_nth(a, i), item);
                else if (tag == T_IntegerList)
                    EXPECT_EQ(list_nth_int(e, i), list_nth_int(a, i)) << item;
                else if (tag == T_ObjectIdList)
                    EXPECT_EQ(list_nth_oid(e, i), list_nth_oid(a, i)) << item;
                else
                    EXPECT_EQ(list_nth_xid(e, i), list_nth_xid(a, i)) << item;
            }
            return;
        }
        case T_Integer:
            EXPECT_EQ(((const Integer *) expected)->intval, ((const Integer *) actual)->intval)
                << path;
            return;
        case T_Float:
            EXPECT_STREQ(((const Float *) expected)->floatstr, ((const Float *) actual)->floatstr)
                << path;
            return;
        case T_Boolean:
            EXPECT_EQ(((const Boolean *) expected)->boolval, ((const Boolean *) actual)->boolval)
                << path;
            return;
        case T_String:
            EXPECT_STREQ(((const String *) expected)->strval, ((const String *) actual)->strval)
                << path;
            return;
        case T_BitString:
            EXPECT_STREQ(((const BitString *) expected)->bitstr,
                         ((const BitString *) actual)->bitstr)
                << path;
            return;
        case T_Bitmapset:
            fixture_compare_bitmapset((const Bitmapset *) expected, (const Bitmapset *) actual,
                                      path);
            return;
        case T_ExtensibleNode:
            EXPECT_EQ(((const FixtureExtensibleNode *) expected)->payload,
                      ((const FixtureExtensibleNode *) actual)->payload)
                << path;
            break;
        default:
            break;
    }
    if (!fixture_compare_labelled((const Node *) expected, (const Node *) actual, path))
        ADD_FAILURE() << path << ": no comparison for node type " << (int) tag;
}


/* The storage of one node: the node itself and what its fields point to. */
void fixture_visit_node(const void *node, const std::string &path)
{
    if (node == nullptr)
        return;
    fixture_visit_owned(node, path);
    switch (nodeTag(node)) {
        case T_List:
        case T_IntegerList:
        case T_ObjectIdList:
        case T_TransactionIdList: {
            const List *list = (const List *) node;
            if (list->cells != list->inline_cells)
                fixture_visit_owned(list->cells, path + ".cells");
            if (IsA(list, List))
                for (int i = 0; i < list->length; i++)
                    fixture_visit_node(list->cells[i].ptr_value,
                                       path + "[" + std::to_string(i) + "]");
            return;
        }
        case T_Integer:
        case T_Boolean:
        case T_Bitmapset:
            return;
        case T_Float:
            fixture_visit_owned(((const Float *) node)->floatstr, path + ".floatstr");
            return;
        case T_String:
            fixture_visit_owned(((const String *) node)->strval, path + ".strval");
            return;
        case T_BitString:
            fixture_visit_owned(((const BitString *) node)->bitstr, path + ".bitstr");
            return;
        default:
            break;
    }
    if (!fixture_visit_labelled((const Node *) node, path))
        ADD_FAILURE() << path << ": no visitor for node type " << (int) nodeTag(node);
}

std::vector<NodeTag> tag_vector(const NodeTag *tags, size_t count)
{
    std::vector<NodeTag> result;
    for (size_t i = 0; i < count; i++)
        if (tags[i] != T_Invalid)
            result.push_back(tags[i]);
    return result;
}

} // namespace

/* ----------------------------------------------------------------
 * Entry points
 * ----------------------------------------------------------------
 */
Node *node_fixture_build(NodeTag tag)
{
    register_fixture_providers();
    Node *node = fixture_build_node(tag, 0);
    EXPECT_NE(node, nullptr) << "no fixture builds node type " << (int) tag;
    return node;
}

RangeTblEntry *node_fixture_rte(int kind)
{
    return fixture_rte(kind, 0);
}

A_Expr *node_fixture_a_expr(int kind)
{
    return fixture_a_expr(kind, 0);
}

Node *node_fixture_value(NodeTag tag, int ordinal)
{
    return fixture_value_node(tag, ordinal);
}

std::vector<NodeTag> node_fixture_readable_tags(void)
{
    return tag_vector(fixture_readable_tags, lengthof(fixture_readable_tags));
}

std::vector<NodeTag> node_fixture_copied_tags(void)
{
    return tag_vector(fixture_copied_tags, lengthof(fixture_copied_tags));
}

std::vector<NodeTag> node_fixture_compared_tags(void)
{
    return tag_vector(fixture_compared_tags, lengthof(fixture_compared_tags));
}

void node_fixture_register_providers(void)
{
    register_fixture_providers();
}

const CustomScanMethods *node_fixture_scan_methods(void)
{
    return &fixture_scan_methods;
}

void node_fixture_compare_read_back(const void *written, const void *read, const std::string &path)
{
    fixture_compare_node(written, read, path);
}

int node_fixture_mutate(Node *node, int which)
{
    return fixture_mutate_labelled(node, which);
}

void node_fixture_visit(const void *tree, const FixtureVisitor &visitor)
{
    const FixtureVisitor *outer = current_visitor;
    current_visitor = &visitor;
    fixture_visit_node(tree, "");
    current_visitor = outer;
}
