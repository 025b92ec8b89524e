/*
 * copy_equal_test.cpp
 *    Deep copy and equality of node trees, over every node type they handle.
 *
 * The sweep tests take a populated instance of every type from the generated fixture (every
 * field set to a value other than its zero): its copy must write the same text, be equal to
 * it, and own every block it points to (none of the original's, none twice); changing any one
 * field of a copy must make it unequal to the original, except for the fields equality
 * ignores by design (locations, display forms, planner caches). The remaining tests cover the
 * rules that the sweeps cannot see: the special copies and comparisons, the unhandled tags,
 * the node-aware list operations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "norvex.h"

#include "nodes/bitmapset.h"
#include "nodes/expr_nodes.h"
#include "nodes/extensible.h"
#include "nodes/nodedefs_all.h"
#include "nodes/plan_nodes.h"
#include "nodes/planner_nodes.h"
#include "nodes/qz_list.h"
#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "nodes/value.h"
#include "utils/memutils.h"
#include "node_fixture.h"
#include "node_test_support.h"

namespace {

/* A memory context of the test's own, deleted at the end of the scope. */
struct ScopedContext
{
    MemoryContext context;

    explicit ScopedContext(const char *name)
        : context(AllocSetContextCreate(CurrentMemoryContext, name, MEMCTX_SIZES_DEFAULT))
    {
    }
    ~ScopedContext() { MemoryContextDelete(context); }
};

/* Runs body with context current. */
template <typename Body>
auto in_context(MemoryContext context, Body body)
{
    MemoryContext old = MemoryContextSwitchTo(context);
    auto result = body();
    MemoryContextSwitchTo(old);
    return result;
}

bool is_compared(NodeTag tag)
{
    static const std::vector<NodeTag> compared = node_fixture_compared_tags();
    return std::find(compared.begin(), compared.end(), tag) != compared.end();
}

/*
 * Every block the copy owns was allocated in copy_context (so none belongs to the source),
 * and no block is reached twice.
 */
void expect_owns_its_storage(const void *copy, MemoryContext copy_context, const std::string &what)
{
    std::set<const void *> seen;
    node_fixture_visit(copy, [&](const void *pointer, const std::string &path, FixturePointer kind) {
        if (kind == FixturePointer::reset) {
            EXPECT_EQ(pointer, nullptr) << what << path << " should be empty in a copy";
            return;
        }
        if (kind == FixturePointer::shared)
            return;
        EXPECT_EQ(GetMemoryChunkContext((void *) pointer), copy_context)
            << what << path << " is not the copy's own storage";
        EXPECT_TRUE(seen.insert(pointer).second) << what << path << " is shared within the copy";
    });
}

/* ----------------------------------------------------------------
 * Sweeps over every type
 * ----------------------------------------------------------------
 */

TEST(NodeCopy, EveryCopiedTypeCopiesEveryFieldIntoStorageOfItsOwn)
{
    ScopedContext source_context("copy source");
    ScopedContext copy_context("copy target");

    for (NodeTag tag : node_fixture_copied_tags()) {
        std::string what = "tag " + std::to_string((int) tag);
        Node *original = in_context(source_context.context, [&] { return node_fixture_build(tag); });
        ASSERT_NE(original, nullptr) << what;
        std::string text_before = nodeToStringWithLocations(original);

        Node *copy = in_context(copy_context.context, [&] { return copyObject(original); });

        ASSERT_NE(copy, original) << what;
        ASSERT_EQ((int) nodeTag(copy), (int) tag) << what;
        /* The text with locations carries every field of these types. */
        EXPECT_EQ(std::string(nodeToStringWithLocations(copy)), text_before) << what;
        EXPECT_EQ(std::string(nodeToStringWithLocations(original)), text_before)
            << what << ": the source changed";
        if (is_compared(tag)) {
            EXPECT_TRUE(equal(original, copy)) << what;
            EXPECT_TRUE(equal(copy, original)) << what;
        }
        expect_owns_its_storage(copy, copy_context.context, what);
    }
}

TEST(NodeEqual, EveryFieldCountsUnlessEqualityIgnoresIt)
{
    for (NodeTag tag : node_fixture_compared_tags()) {
        Node *original = node_fixture_build(tag);
        int fields = 0;
        for (int which = 0;; which++) {
            Node *changed = copyObject(original);
            int noticed = node_fixture_mutate(changed, which);
            if (noticed < 0)
                break;
            fields++;
            std::string what = "tag " + std::to_string((int) tag) + " field " + std::to_string(which);
            EXPECT_EQ(equal(original, changed), noticed == 0) << what;
            EXPECT_EQ(equal(changed, original), noticed == 0) << what;
        }
        EXPECT_EQ(node_fixture_mutate(original, fields), -1);
    }
}

TEST(NodeCopy, ValueNodesListsAndSetsAreCopiedAndCompared)
{
    ScopedContext copy_context("copy target");
    List *lists[] = {
        list_make3(makeInteger(1), makeString(pstrdup("")), makeFloat(pstrdup("1e400"))),
        list_make2_int(-1, 7),
        list_make2_oid(4294967295U, 0),
        list_make2_xid(3, 4),
    };
    for (List *list : lists) {
        List *copy = in_context(copy_context.context, [&] { return copyObject(list); });
        EXPECT_NE(copy, list);
        EXPECT_EQ((int) nodeTag(copy), (int) nodeTag(list));
        EXPECT_TRUE(equal(list, copy));
        expect_owns_its_storage(copy, copy_context.context, "list");
    }
    for (NodeTag tag : {T_Integer, T_Float, T_Boolean, T_String, T_BitString}) {
        Node *value = node_fixture_value(tag, 5);
        Node *copy = in_context(copy_context.context, [&] { return copyObject(value); });
        EXPECT_TRUE(equal(value, copy)) << (int) tag;
        expect_owns_its_storage(copy, copy_context.context, "value");
    }
    EXPECT_FALSE(equal(node_fixture_value(T_Integer, 5), node_fixture_value(T_Integer, 6)));

    Bitmapset *set = bms_add_member(bms_make_singleton(3), 200);
    Bitmapset *set_copy = (Bitmapset *) copyObjectImpl(set);
    EXPECT_NE(set_copy, set);
    EXPECT_TRUE(equal(set, set_copy));
    EXPECT_FALSE(equal(set, bms_make_singleton(3)));
}

/* ----------------------------------------------------------------
 * Unhandled tags
 * ----------------------------------------------------------------
 */

/* A node of an arbitrary tag, big enough for any header the operations read. */
Node *node_with_tag(int tag)
{
    Node *node = (Node *) palloc0(256);
    node->type = (NodeTag) tag;
    return node;
}

TEST(NodeCopy, UnhandledTagsAreInternalErrors)
{
    /* Planner working nodes, executor state, call contexts, the soft-error target, memory
     * contexts, the tags no operation handles, 0 and numbers past the last tag. */
    for (int tag : {0, 212, 214, 279, 321, 382, 403, 443, 447, 457, 474, 478, 479, 480, 100000}) {
        RaisedError error = catch_error([&] { copyObjectImpl(node_with_tag(tag)); });
        ASSERT_TRUE(error.raised) << tag;
        EXPECT_EQ(error.message, "unrecognized node type: " + std::to_string(tag));
        EXPECT_EQ(error.sqlstate, ERRCODE_INTERNAL_ERROR) << tag;
    }
    EXPECT_EQ(copyObjectImpl(nullptr), nullptr);
}

TEST(NodeEqual, UnhandledTagsAreErrorsOnlyBetweenTwoNodesOfThatTag)
{
    /* Plan nodes and cached foreign-key information are copied but never compared. */
    for (int tag : {0, 279, 339, 330, 379, 403, 470, 474, 480}) {
        Node *a = node_with_tag(tag);
        Node *b = node_with_tag(tag);
        EXPECT_TRUE(equal(a, a)) << tag;
        EXPECT_FALSE(equal(a, nullptr)) << tag;
        EXPECT_FALSE(equal(nullptr, a)) << tag;
        EXPECT_FALSE(equal(a, node_with_tag(tag + 1))) << tag;
        RaisedError error = catch_error([&] { equal(a, b); });
        ASSERT_TRUE(error.raised) << tag;
        EXPECT_EQ(error.message, "unrecognized node type: " + std::to_string(tag));
        EXPECT_EQ(error.sqlstate, ERRCODE_INTERNAL_ERROR);
    }
    EXPECT_TRUE(equal(nullptr, nullptr));
}

TEST(NodeCopyEqual, OverDeepTreesEndInTheStackDepthError)
{
    if (!stack_guard_is_active())
        GTEST_SKIP() << "no stack-depth guard in this build";
    Node *tree = (Node *) makeInteger(1);
    for (int i = 0; i < 200000; i++)
        tree = (Node *) list_make1(tree);
    Node *other = (Node *) makeInteger(1);
    for (int i = 0; i < 200000; i++)
        other = (Node *) list_make1(other);
    EXPECT_EQ(error_message_of([&] { copyObjectImpl(tree); }), "stack depth limit exceeded");
    EXPECT_EQ(error_message_of([&] { equal(tree, other); }), "stack depth limit exceeded");
}

/* ----------------------------------------------------------------
 * The copies that depart from the field rule
 * ----------------------------------------------------------------
 */

TEST(NodeCopy, StringsArraysAndSharedSubtrees)
{
    Alias *alias = makeNode(Alias);
    alias->aliasname = pstrdup("");
    Alias *alias_copy = copyObject(alias);
    ASSERT_NE(alias_copy->aliasname, nullptr);
    EXPECT_NE(alias_copy->aliasname, alias->aliasname);
    EXPECT_STREQ(alias_copy->aliasname, "");
    alias->aliasname = nullptr;
    EXPECT_EQ(copyObject(alias)->aliasname, nullptr);

    /* The same sub-tree twice becomes two sub-trees. */
    FuncExpr *func = makeNode(FuncExpr);
    Var *var = makeNode(Var);
    func->args = list_make2(var, var);
    FuncExpr *func_copy = copyObject(func);
    EXPECT_NE(linitial(func_copy->args), var);
    EXPECT_NE(linitial(func_copy->args), list_nth(func_copy->args, 1));

    /* An empty counted array is null in the copy whatever the source's pointer holds. */
    static int16 stale_columns[3] = {1, 2, 3};
    static Oid stale_oids[3] = {4, 5, 6};
    static bool stale_flags[3] = {true, false, true};
    Sort *sort = makeNode(Sort);
    sort->sortColIdx = stale_columns;
    sort->sortOperators = stale_oids;
    sort->collations = stale_oids;
    sort->nullsFirst = stale_flags;
    Sort *sort_copy = copyObject(sort);
    EXPECT_EQ(sort_copy->sortColIdx, nullptr);
    EXPECT_EQ(sort_copy->sortOperators, nullptr);
    EXPECT_EQ(sort_copy->collations, nullptr);
    EXPECT_EQ(sort_copy->nullsFirst, nullptr);
    sort->numCols = 3;
    sort_copy = copyObject(sort);
    ASSERT_NE(sort_copy->sortColIdx, nullptr);
    EXPECT_NE(sort_copy->sortColIdx, stale_columns);
    EXPECT_EQ(memcmp(sort_copy->sortColIdx, stale_columns, sizeof(stale_columns)), 0);
    EXPECT_EQ(memcmp(sort_copy->nullsFirst, stale_flags, sizeof(stale_flags)), 0);
    EXPECT_GE(GetMemoryChunkSpace(sort_copy->sortColIdx), 3 * sizeof(int16));

    /* A merge join's arrays are counted by its merge clauses. */
    MergeJoin *join = makeNode(MergeJoin);
    join->mergeFamilies = stale_oids;
    join->mergeReversals = stale_flags;
    MergeJoin *join_copy = copyObject(join);
    EXPECT_EQ(join_copy->mergeFamilies, nullptr);
    EXPECT_EQ(join_copy->mergeReversals, nullptr);
    join->mergeclauses = list_make2(makeNode(OpExpr), makeNode(OpExpr));
    join->mergeCollations = stale_oids;
    join->mergeNullsFirst = stale_flags;
    join_copy = copyObject(join);
    EXPECT_EQ(memcmp(join_copy->mergeFamilies, stale_oids, 2 * sizeof(Oid)), 0);
    EXPECT_EQ(memcmp(join_copy->mergeNullsFirst, stale_flags, 2 * sizeof(bool)), 0);
}

TEST(NodeCopy, ConstantsCopyTheirValueOnlyWhenItIsByReference)
{
    static const unsigned char varlena[] = {20, 0, 0, 0, 'a'};
    Const *by_value = makeNode(Const);
    by_value->constbyval = true;
    by_value->constlen = 8;
    by_value->constvalue = (Datum) 0x1122334455667788;
    EXPECT_EQ(copyObject(by_value)->constvalue, by_value->constvalue);

    /* A null constant keeps its word unchanged, even one that is not a valid pointer. */
    Const *null_const = makeNode(Const);
    null_const->constlen = -1;
    null_const->constisnull = true;
    null_const->constvalue = (Datum) 0xdead;
    EXPECT_EQ(copyObject(null_const)->constvalue, (Datum) 0xdead);

    Const *by_reference = makeNode(Const);
    by_reference->constlen = -1;
    by_reference->constvalue = PointerGetDatum(varlena);
    Const *copy = copyObject(by_reference);
    EXPECT_NE(copy->constvalue, by_reference->constvalue);
    EXPECT_EQ(memcmp(DatumGetPointer(copy->constvalue), varlena, 5), 0);
    EXPECT_TRUE(equal(copy, by_reference));

    Const *text = makeNode(Const);
    text->constlen = -2;
    text->constvalue = CStringGetDatum("abc");
    EXPECT_STREQ(DatumGetCString(copyObject(text)->constvalue), "abc");
}

TEST(NodeCopy, RawConstantsCopyTheirEmbeddedValue)
{
    A_Const *null_const = makeNode(A_Const);
    null_const->isnull = true;
    null_const->val.ival.type = T_Integer;
    null_const->val.ival.intval = 99;
    null_const->location = 12;
    A_Const *copy = copyObject(null_const);
    static const ValUnion zero = {};
    EXPECT_EQ(memcmp(&copy->val, &zero, sizeof(zero)), 0);
    EXPECT_EQ(copy->location, 12);

    A_Const *text = makeNode(A_Const);
    text->val.sval = *makeString(pstrdup("it's"));
    copy = copyObject(text);
    EXPECT_EQ((int) nodeTag(&copy->val), (int) T_String);
    EXPECT_NE(copy->val.sval.strval, text->val.sval.strval);
    EXPECT_STREQ(copy->val.sval.strval, "it's");

    A_Const *bad = makeNode(A_Const);
    bad->val.node.type = T_Var;
    EXPECT_EQ(error_message_of([&] { copyObjectImpl(bad); }),
              "unrecognized node type: " + std::to_string((int) T_Var));
}

TEST(NodeCopy, PointersSharedByDesignAndFieldsWithoutText)
{
    node_fixture_register_providers();
    CustomScan *scan = (CustomScan *) node_fixture_build(T_CustomScan);
    EXPECT_EQ(copyObject(scan)->methods, node_fixture_scan_methods());

    ForeignKeyCacheInfo *info = makeNode(ForeignKeyCacheInfo);
    info->nkeys = 2;
    for (int i = 0; i < INDEX_MAX_KEYS; i++) {
        info->conkey[i] = (int16) (i + 1);
        info->confkey[i] = (int16) -(i + 1);
        info->conpfeqop[i] = (Oid) (1000 + i);
    }
    ForeignKeyCacheInfo *info_copy = copyObject(info);
    EXPECT_EQ(memcmp(info_copy->conkey, info->conkey, sizeof(info->conkey)), 0);
    EXPECT_EQ(memcmp(info_copy->confkey, info->confkey, sizeof(info->confkey)), 0);
    EXPECT_EQ(memcmp(info_copy->conpfeqop, info->conpfeqop, sizeof(info->conpfeqop)), 0);

    Query *query = makeNode(Query);
    query->queryId = INT64CONST(-77);
    EXPECT_EQ(copyObject(query)->queryId, INT64CONST(-77));

    /* Every field of a range-table entry, whatever its kind writes in its text. */
    RangeTblEntry *rte = node_fixture_rte(RTE_RELATION);
    rte->subquery = makeNode(Query);
    rte->joinaliasvars = list_make1(makeNode(Var));
    rte->ctename = pstrdup("cte");
    rte->enrtuples = 2.5;
    rte->values_lists = list_make1(NIL);
    RangeTblEntry *rte_copy = copyObject(rte);
    EXPECT_TRUE(equal(rte, rte_copy));
    ASSERT_NE(rte_copy->subquery, nullptr);
    EXPECT_NE(rte_copy->subquery, rte->subquery);
    EXPECT_STREQ(rte_copy->ctename, "cte");
    EXPECT_EQ(rte_copy->enrtuples, 2.5);
    EXPECT_EQ(list_length(rte_copy->joinaliasvars), 1);
}

/*
 * The planner's records point at equivalence classes and members the planner owns: a copy
 * refers to the same ones, and equality of path keys asks for the very same class.
 */
TEST(NodeCopyEqual, PlannerRecordsShareTheClassesTheyPointTo)
{
    EquivalenceClass *ec = makeNode(EquivalenceClass);
    PathKey *key = makeNode(PathKey);
    key->pk_eclass = ec;
    key->pk_opfamily = 1976;
    PathKey *key_copy = copyObject(key);
    EXPECT_EQ(key_copy->pk_eclass, ec);
    EXPECT_TRUE(equal(key, key_copy));
    PathKey *twin = copyObject(key);
    twin->pk_eclass = makeNode(EquivalenceClass);
    EXPECT_FALSE(equal(key, twin)) << "an identical but distinct class is another class";

    RestrictInfo *rinfo = (RestrictInfo *) node_fixture_build(T_RestrictInfo);
    ASSERT_NE(rinfo->cached_merge_selectivities, NIL);
    ASSERT_NE(rinfo->left_em, nullptr);
    RestrictInfo *rinfo_copy = copyObject(rinfo);
    EXPECT_EQ(rinfo_copy->source_eclass, rinfo->source_eclass);
    EXPECT_EQ(rinfo_copy->left_eclass, rinfo->left_eclass);
    EXPECT_EQ(rinfo_copy->right_eclass, rinfo->right_eclass);
    EXPECT_EQ(rinfo_copy->left_em, rinfo->left_em);
    EXPECT_EQ(rinfo_copy->right_em, rinfo->right_em);
    EXPECT_EQ(rinfo_copy->cached_merge_selectivities, NIL) << "the cache starts empty";
    EXPECT_NE(rinfo_copy->clause, rinfo->clause);


    /* No columns: the arrays are not looked at, and a copy has none. */
    AppendRelInfo *append = makeNode(AppendRelInfo);
    append->parent_colnos = (int16 *) palloc0(4 * sizeof(int16));
    AppendRelInfo *other = makeNode(AppendRelInfo);
    other->parent_colnos = (int16 *) palloc0(4 * sizeof(int16));
    other->parent_colnos[0] = 9;
    EXPECT_TRUE(equal(append, other));
    EXPECT_EQ(copyObject(other)->parent_colnos, nullptr);
}

/* A change to one field of a planner record, and whether equality must see it. */
template <typename Record>
struct FieldChange
{
    const char *field;
    void (*change)(Record *);
    bool counts;
};

template <typename Record>
void expect_equality_sees(Record *original, const std::vector<FieldChange<Record>> &changes)
{
    for (const FieldChange<Record> &change : changes) {
        Record *changed = copyObject(original);
        change.change(changed);
        EXPECT_EQ(equal(original, changed), !change.counts) << change.field;
    }
}

Bitmapset *with_40(const Bitmapset *set)
{
    return bms_add_member(bms_copy(set), 40);
}

/*
 * Of a restriction clause only the clause and where it may be evaluated count: its caches,
 * costs, derived relid sets and class links do not. Of a placeholder, its identity and
 * nulling, not the expression or the relations it was computed from.
 */
TEST(NodeEqual, PlannerRecordsCompareWhatIdentifiesThem)
{
    RestrictInfo *rinfo = (RestrictInfo *) node_fixture_build(T_RestrictInfo);
    expect_equality_sees<RestrictInfo>(
        rinfo,
        {
            {"clause", [](RestrictInfo *r) { r->clause = (Node *) makeInteger(-9); }, true},
            {"is_pushed_down",
             [](RestrictInfo *r) { r->is_pushed_down = !r->is_pushed_down; }, true},
            {"can_join", [](RestrictInfo *r) { r->can_join = !r->can_join; }, false},
            {"pseudoconstant",
             [](RestrictInfo *r) { r->pseudoconstant = !r->pseudoconstant; }, false},
            {"has_clone", [](RestrictInfo *r) { r->has_clone = !r->has_clone; }, true},
            {"is_clone", [](RestrictInfo *r) { r->is_clone = !r->is_clone; }, true},
            {"leakproof", [](RestrictInfo *r) { r->leakproof = !r->leakproof; }, false},
            {"has_volatile", [](RestrictInfo *r) { r->has_volatile = VOLATILITY_UNKNOWN; }, false},
            {"security_level", [](RestrictInfo *r) { r->security_level++; }, true},
            {"num_base_rels", [](RestrictInfo *r) { r->num_base_rels++; }, false},
            {"clause_relids",
             [](RestrictInfo *r) { r->clause_relids = with_40(r->clause_relids); }, false},
            {"required_relids",
             [](RestrictInfo *r) { r->required_relids = with_40(r->required_relids); }, true},
            {"incompatible_relids",
             [](RestrictInfo *r) {
                 r->incompatible_relids = with_40(r->incompatible_relids);
             }, true},
            {"outer_relids",
             [](RestrictInfo *r) { r->outer_relids = with_40(r->outer_relids); }, true},
            {"left_relids",
             [](RestrictInfo *r) { r->left_relids = with_40(r->left_relids); }, false},
            {"right_relids",
             [](RestrictInfo *r) { r->right_relids = with_40(r->right_relids); }, false},
            {"orclause", [](RestrictInfo *r) { r->orclause = nullptr; }, false},
            {"rinfo_serial", [](RestrictInfo *r) { r->rinfo_serial++; }, true},
            {"source_eclass", [](RestrictInfo *r) { r->source_eclass = nullptr; }, false},
            {"eval_cost", [](RestrictInfo *r) { r->eval_cost.per_tuple += 1; }, false},
            {"norm_selec", [](RestrictInfo *r) { r->norm_selec += 0.5; }, false},
            {"outer_selec", [](RestrictInfo *r) { r->outer_selec += 0.5; }, false},
            {"mergeopfamilies", [](RestrictInfo *r) { r->mergeopfamilies = NIL; }, false},
            {"left_eclass", [](RestrictInfo *r) { r->left_eclass = nullptr; }, false},
            {"left_em", [](RestrictInfo *r) { r->left_em = nullptr; }, false},
            {"cached_merge_selectivities",
             [](RestrictInfo *r) {
                 r->cached_merge_selectivities = list_make1(makeInteger(3));
             }, false},
            {"outer_is_left", [](RestrictInfo *r) { r->outer_is_left = !r->outer_is_left; }, false},
            {"hashjoinoperator", [](RestrictInfo *r) { r->hashjoinoperator++; }, false},
            {"left_bucketsize", [](RestrictInfo *r) { r->left_bucketsize += 1; }, false},
            {"right_mcvfreq", [](RestrictInfo *r) { r->right_mcvfreq += 1; }, false},
            {"left_hasheqoperator", [](RestrictInfo *r) { r->left_hasheqoperator++; }, false},
        });

    PlaceHolderVar *placeholder = (PlaceHolderVar *) node_fixture_build(T_PlaceHolderVar);
    expect_equality_sees<PlaceHolderVar>(
        placeholder,
        {
            {"phexpr", [](PlaceHolderVar *p) { p->phexpr = (Node *) makeInteger(-9); }, false},
            {"phrels", [](PlaceHolderVar *p) { p->phrels = with_40(p->phrels); }, false},
            {"phnullingrels",
             [](PlaceHolderVar *p) { p->phnullingrels = with_40(p->phnullingrels); }, true},
            {"phid", [](PlaceHolderVar *p) { p->phid++; }, true},
            {"phlevelsup", [](PlaceHolderVar *p) { p->phlevelsup++; }, true},
        });
}

TEST(NodeCopyEqual, ExtensibleNodesGoThroughTheirRegistration)
{
    ExtensibleNode *unregistered = makeNode(ExtensibleNode);
    unregistered->extnodename = pstrdup("NoSuchExtensibleNode");
    ExtensibleNode *other = makeNode(ExtensibleNode);
    other->extnodename = pstrdup("AnotherUnregisteredNode");
    std::string expected = "ExtensibleNodeMethods \"NoSuchExtensibleNode\" was not registered";

    ScopedContext context("extensible copy");
    EXPECT_EQ(error_message_of([&] {
                  in_context(context.context, [&] { return copyObjectImpl(unregistered); });
              }),
              expected);
    /* The lookup comes before any allocation of the copy. */
    EXPECT_TRUE(MemoryContextIsEmpty(context.context));

    /* Different names are unequal without a lookup; the same unregistered name fails. */
    EXPECT_FALSE(equal(unregistered, other));
    ExtensibleNode *same_name = makeNode(ExtensibleNode);
    same_name->extnodename = pstrdup("NoSuchExtensibleNode");
    EXPECT_EQ(error_message_of([&] { equal(unregistered, same_name); }), expected);

    /* A registered type: the module's callbacks copy and compare its own fields. */
    Node *node = node_fixture_build(T_ExtensibleNode);
    Node *copy = copyObject(node);
    EXPECT_TRUE(equal(node, copy));
    EXPECT_EQ(std::string(nodeToString(copy)), std::string(nodeToString(node)));
}

/* ----------------------------------------------------------------
 * The comparisons that depart from the field rule
 * ----------------------------------------------------------------
 */

TEST(NodeEqual, OperatorFunctionsMatchWhileNotLookedUp)
{
    OpExpr *looked_up = makeNode(OpExpr);
    looked_up->opno = 96;
    looked_up->opfuncid = 65;
    OpExpr *not_yet = copyObject(looked_up);
    not_yet->opfuncid = 0;
    EXPECT_TRUE(equal(looked_up, not_yet));
    EXPECT_TRUE(equal(not_yet, looked_up));
    OpExpr *other = copyObject(looked_up);
    other->opfuncid = 66;
    EXPECT_FALSE(equal(looked_up, other));

    ScalarArrayOpExpr *array_op = makeNode(ScalarArrayOpExpr);
    array_op->hashfuncid = 400;
    array_op->negfuncid = 401;
    ScalarArrayOpExpr *array_copy = copyObject(array_op);
    array_copy->hashfuncid = 0;
    EXPECT_TRUE(equal(array_op, array_copy));
    array_copy->negfuncid = 402;
    EXPECT_FALSE(equal(array_op, array_copy));
}

TEST(NodeEqual, ProvenanceDoesNotCount)
{
    FuncExpr *call = makeNode(FuncExpr);
    call->funcid = 1;
    call->funcformat = COERCE_EXPLICIT_CALL;
    call->location = 5;
    FuncExpr *cast = copyObject(call);
    cast->funcformat = COERCE_EXPLICIT_CAST;
    cast->location = 50;
    EXPECT_TRUE(equal(call, cast));

    ArrayExpr *array = makeNode(ArrayExpr);
    array->list_start = 1;
    ArrayExpr *array_copy = copyObject(array);
    array_copy->list_start = 2;
    array_copy->list_end = 3;
    EXPECT_TRUE(equal(array, array_copy));

    Query *query = makeNode(Query);
    Query *fingerprinted = copyObject(query);
    fingerprinted->queryId = 12345;
    fingerprinted->stmt_location = 4;
    EXPECT_TRUE(equal(query, fingerprinted));
}

TEST(NodeEqual, ConstantsCompareAsByteImages)
{
    /* 6-byte values with a 4-byte header (the total size shifted left by two). */
    static const unsigned char one[] = {24, 0, 0, 0, 'x', 'y'};
    static const unsigned char two[] = {24, 0, 0, 0, 'x', 'y'};
    static const unsigned char other[] = {24, 0, 0, 0, 'x', 'z'};
    Const *a = makeNode(Const);
    a->consttype = 25;
    a->constlen = -1;
    a->constvalue = PointerGetDatum(one);
    Const *b = copyObject(a);
    b->constvalue = PointerGetDatum(two);
    EXPECT_TRUE(equal(a, b));
    b->constvalue = PointerGetDatum(other);
    EXPECT_FALSE(equal(a, b));

    /* Null constants: the words are not looked at, not even as pointers. */
    a->constisnull = true;
    a->constvalue = (Datum) 1;
    b->constisnull = true;
    b->constvalue = (Datum) 2;
    EXPECT_TRUE(equal(a, b));
    b->constisnull = false;
    b->constvalue = PointerGetDatum(one);
    EXPECT_FALSE(equal(a, b));

    A_Const *null1 = makeNode(A_Const);
    null1->isnull = true;
    null1->val.ival.type = T_Integer;
    A_Const *null2 = makeNode(A_Const);
    null2->isnull = true;
    null2->val.sval = *makeString(pstrdup("x"));
    EXPECT_TRUE(equal(null1, null2));
    null2->isnull = false;
    EXPECT_FALSE(equal(null1, null2));
    A_Const *number = makeNode(A_Const);
    number->val.ival = *makeInteger(1);
    A_Const *text = makeNode(A_Const);
    text->val.fval = *makeFloat(pstrdup("1"));
    EXPECT_FALSE(equal(number, text));
}

TEST(NodeEqual, ScalarRules)
{
    Alias *with_null = makeNode(Alias);
    Alias *with_empty = makeNode(Alias);
    with_empty->aliasname = pstrdup("");
    EXPECT_FALSE(equal(with_null, with_empty));

    SubPlan *plan = makeNode(SubPlan);
    plan->startup_cost = std::nan("");
    EXPECT_FALSE(equal(plan, copyObject(plan)));
    plan->startup_cost = 0.0;
    SubPlan *negative_zero = copyObject(plan);
    negative_zero->startup_cost = -0.0;
    EXPECT_TRUE(equal(plan, negative_zero));

    EXPECT_FALSE(equal(list_make2_int(1, 2), list_make2_oid(1, 2)));
    EXPECT_FALSE(equal(list_make1_int(1), list_make2_int(1, 2)));
    EXPECT_TRUE(equal(list_make2_xid(1, 2), list_make2_xid(1, 2)));
    EXPECT_FALSE(equal(makeFloat(pstrdup("1.0")), makeFloat(pstrdup("1.00"))));
}

TEST(NodeEqual, AllocatesNothing)
{
    Node *tree = node_fixture_build(T_Query);
    Node *copy = copyObject(tree);
    ScopedContext context("equal");
    bool result = in_context(context.context, [&] { return equal(tree, copy); });
    EXPECT_TRUE(result);
    EXPECT_TRUE(MemoryContextIsEmpty(context.context));
}

/* ----------------------------------------------------------------
 * Node-aware list operations
 * ----------------------------------------------------------------
 */

Node *var_numbered(int varno)
{
    Var *var = makeNode(Var);
    var->varno = varno;
    var->location = varno * 10;
    return (Node *) var;
}

TEST(NodeLists, MembershipAndSetsCompareWithEqual)
{
    Node *x1 = var_numbered(1), *x2 = var_numbered(1), *y = var_numbered(2), *z = var_numbered(3);

    List *a = list_make2(x1, x2);
    List *b = list_make2(var_numbered(1), y);
    List *union_ab = list_union(a, b);
    ASSERT_EQ(list_length(union_ab), 3);
    EXPECT_EQ(list_nth(union_ab, 0), x1);
    EXPECT_EQ(list_nth(union_ab, 1), x2);
    EXPECT_EQ(list_nth(union_ab, 2), y);
    EXPECT_EQ(list_length(a), 2) << "list_union changes neither input";

    List *concat = list_concat_unique(a, b);
    EXPECT_EQ(concat, a);
    EXPECT_TRUE(equal(concat, union_ab));

    EXPECT_TRUE(list_member(list_make1(y), var_numbered(2)));
    EXPECT_FALSE(list_member_ptr(list_make1(y), var_numbered(2)));
    EXPECT_FALSE(list_member(list_make1(y), z));

    List *c = list_make3(x1, y, z);
    List *difference = list_difference(c, NIL);
    EXPECT_NE(difference, c);
    EXPECT_TRUE(equal(difference, c));
    difference = list_difference(c, list_make1(var_numbered(2)));
    ASSERT_EQ(list_length(difference), 2);
    EXPECT_EQ(list_nth(difference, 1), z);
    EXPECT_EQ(list_difference(NIL, c), NIL);

    List *intersection = list_intersection(list_make3(x1, z, x2), list_make1(var_numbered(1)));
    ASSERT_EQ(list_length(intersection), 2);
    EXPECT_EQ(list_nth(intersection, 1), x2);
    EXPECT_EQ(list_intersection(c, NIL), NIL);
    EXPECT_EQ(list_intersection(c, list_make1(var_numbered(9))), NIL);
    EXPECT_EQ(list_union(NIL, NIL), NIL);
    List *from_second = list_union(NIL, list_make3(y, var_numbered(2), z));
    EXPECT_EQ(list_length(from_second), 2);

    List *appended = list_append_unique(list_make1(y), var_numbered(2));
    EXPECT_EQ(list_length(appended), 1);
    appended = list_append_unique(appended, z);
    EXPECT_EQ(list_length(appended), 2);

    List *single = list_make1(y);
    EXPECT_EQ(list_delete(single, var_numbered(2)), NIL);
    List *two = list_make2(y, z);
    two = list_delete(two, var_numbered(3));
    ASSERT_EQ(list_length(two), 1);
    EXPECT_EQ(linitial(two), y);
}

TEST(NodeLists, DeepCopyCopiesEveryCell)
{
    List *vars = list_make2(var_numbered(1), var_numbered(2));
    List *copy = list_copy_deep(vars);
    ASSERT_EQ(list_length(copy), 2);
    EXPECT_EQ((int) nodeTag(copy), (int) T_List);
    for (int i = 0; i < 2; i++) {
        EXPECT_NE(list_nth(copy, i), list_nth(vars, i));
        EXPECT_TRUE(equal(list_nth(copy, i), list_nth(vars, i)));
    }
    EXPECT_EQ(list_copy_deep(NIL), NIL);
}

} // namespace
