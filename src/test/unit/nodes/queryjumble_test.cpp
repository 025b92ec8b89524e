/*
 * queryjumble_test.cpp
 *    Query identifiers: pairs of analysed queries that must share an identifier (constants'
 *    values, locations, aliases, result types and display forms do not count) and pairs that
 *    must not (constants' types, operators, range-table names), the recorded constant
 *    positions, squashing of constant lists, the byte stream itself (null runs, folding of
 *    long streams), the nodes the jumbler does not know, the enabling setting and the
 *    cutting of one statement out of a string.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "norvex.h"

#include "catalog/qz_type.h"
#include "common/hashfn.h"
#include "nodes/makefuncs.h"
#include "nodes/nodedefs_all.h"
#include "nodes/qz_list.h"
#include "nodes/queryjumble.h"
#include "nodes/value.h"
#include "node_test_support.h"

namespace {

/* "SELECT col FROM <name> WHERE col = <constant>" as parse analysis would build it. */
struct SimpleQuery
{
    Query *query;
    RangeTblEntry *rte;
    Var *column;
    OpExpr *condition;
    TargetEntry *target;
};

SimpleQuery simple_query(Node *constant, const char *table = "t", Oid relid = 16384)
{
    SimpleQuery parts;
    parts.query = makeNode(Query);
    parts.query->commandType = CMD_SELECT;
    parts.query->canSetTag = true;
    parts.rte = makeNode(RangeTblEntry);
    parts.rte->rtekind = RTE_RELATION;
    parts.rte->relid = relid;
    parts.rte->inh = true;
    parts.rte->eref = makeAlias(table, list_make1(makeString(pstrdup("col"))));
    parts.query->rtable = list_make1(parts.rte);
    parts.column = makeVar(1, 1, INT4OID, -1, InvalidOid, 0);
    parts.column->location = 7;
    parts.condition = make_opclause(96, 16, false, (Node *) copyObject(parts.column), constant,
                                    InvalidOid, InvalidOid);
    RangeTblRef *ref = makeNode(RangeTblRef);
    ref->rtindex = 1;
    parts.query->jointree = makeFromExpr(list_make1(ref), (Node *) parts.condition);
    parts.target = makeTargetEntry((Node *) parts.column, 1, pstrdup("col"), false);
    parts.query->targetList = list_make1(parts.target);
    return parts;
}

int64 id_of(Query *query)
{
    JumbleQuery(query);
    return query->queryId;
}

TEST(QueryJumble, ConstantsCountOnlyByTheirType)
{
    SimpleQuery one = simple_query((Node *) int4_const(1, 30));
    SimpleQuery two = simple_query((Node *) int4_const(2, 41));
    QueryJumbleState *state = JumbleQuery(one.query);
    EXPECT_NE(one.query->queryId, 0);
    EXPECT_EQ(one.query->queryId, id_of(two.query));

    ASSERT_EQ(state->const_locations_count, 1);
    EXPECT_EQ(state->const_locations[0].location, 30);
    EXPECT_EQ(state->const_locations[0].length, -1);
    EXPECT_FALSE(state->const_locations[0].is_squashed_list);
    EXPECT_FALSE(state->const_locations[0].is_extern_param);
    EXPECT_EQ(state->max_extern_param_id, 0);

    Const *text = makeConst(TEXTOID, -1, 100, -1, (Datum) 0, true, false);
    text->location = 30;
    EXPECT_NE(one.query->queryId, id_of(simple_query((Node *) text).query));

    /* A constant without a position is not recorded; the identifier does not change. */
    SimpleQuery unplaced = simple_query((Node *) int4_const(1, -1));
    EXPECT_EQ(JumbleQuery(unplaced.query)->const_locations_count, 0);
    EXPECT_EQ(unplaced.query->queryId, one.query->queryId);
}

TEST(QueryJumble, ProvenanceAndDerivedFieldsDoNotCount)
{
    int64 base = id_of(simple_query((Node *) int4_const(1, 30)).query);

    struct Change
    {
        const char *what;
        void (*apply)(SimpleQuery &);
        bool changes_id;
    } changes[] = {
        {"column location", [](SimpleQuery &q) { q.column->location = 99; }, false},
        {"statement location", [](SimpleQuery &q) { q.query->stmt_location = 5; }, false},
        {"user alias", [](SimpleQuery &q) { q.rte->alias = makeAlias("x", NIL); }, false},
        {"result column name", [](SimpleQuery &q) { q.target->resname = pstrdup("other"); }, false},
        {"relation OID (same name, other schema)", [](SimpleQuery &q) { q.rte->relid = 99999; },
         false},
        {"operator result type and function",
         [](SimpleQuery &q) {
             q.condition->opresulttype = 17;
             q.condition->opfuncid = 65;
         },
         false},
        {"column type and collation",
         [](SimpleQuery &q) {
             q.column->vartype = TEXTOID;
             q.column->varcollid = 100;
         },
         false},
        {"flags and permission entries",
         [](SimpleQuery &q) {
             q.query->hasSubLinks = true;
             q.query->rteperminfos = list_make1(makeNode(RTEPermissionInfo));
         },
         false},
        {"query identifier already set", [](SimpleQuery &q) { q.query->queryId = 77; }, false},
        {"range-table name", [](SimpleQuery &q) { q.rte->eref->aliasname = pstrdup("u"); }, true},
        {"column names of the entry",
         [](SimpleQuery &q) { q.rte->eref->colnames = NIL; }, false},
        {"operator", [](SimpleQuery &q) { q.condition->opno = 97; }, true},
        {"column number", [](SimpleQuery &q) { q.column->varattno = 2; }, true},
        {"result column position", [](SimpleQuery &q) { q.target->resno = 2; }, true},
        {"inheritance", [](SimpleQuery &q) { q.rte->inh = false; }, true},
        {"command", [](SimpleQuery &q) { q.query->commandType = CMD_DELETE; }, true},
    };
    for (auto &change : changes) {
        SimpleQuery changed = simple_query((Node *) int4_const(1, 30));
        change.apply(changed);
        EXPECT_EQ(id_of(changed.query) != base, change.changes_id) << change.what;
    }
}

/* The null-run rule and the field order, byte for byte: an all-empty SELECT. */
TEST(QueryJumble, NullRunsCostOneCount)
{
    Query *query = makeNode(Query);
    query->commandType = CMD_SELECT;
    query->limitOption = LIMIT_OPTION_WITH_TIES;
    QueryJumbleState *state = JumbleQuery(query);

    std::vector<unsigned char> expected;
    auto append = [&](const void *bytes, size_t size) {
        expected.insert(expected.end(), (const unsigned char *) bytes,
                        (const unsigned char *) bytes + size);
    };
    int32 tag = T_Query, command = CMD_SELECT, option = LIMIT_OPTION_WITH_TIES;
    int32 ten = 10, seven = 7, two = 2;
    bool group_distinct = false;
    append(&tag, 4);
    append(&command, 4);
    append(&ten, 4); /* utilityStmt ... groupClause */
    append(&group_distinct, 1);
    append(&seven, 4); /* groupingSets ... limitCount */
    append(&option, 4);
    append(&two, 4); /* rowMarks, setOperations: flushed at the end */
    ASSERT_EQ(state->buffer_used, expected.size());
    EXPECT_EQ(memcmp(state->buffer, expected.data(), expected.size()), 0);
    EXPECT_EQ(query->queryId,
              (int64) hash_bytes_extended(expected.data(), (int) expected.size(), 0));

    /* (null, null, X) and (null, X, null) differ. */
    auto case_query = [](bool value_first) {
        CaseExpr *caseexpr = makeNode(CaseExpr);
        if (value_first)
            caseexpr->args = (List *) int4_const(1, -1);
        else
            caseexpr->defresult = (Node *) int4_const(1, -1);
        SimpleQuery parts = simple_query((Node *) caseexpr);
        return id_of(parts.query);
    };
    EXPECT_NE(case_query(true), case_query(false));
}

/* Emulates the buffer: bytes appended, the full buffer folded into its hash when more come. */
int64 emulated_id(const std::vector<unsigned char> &stream)
{
    unsigned char buffer[JUMBLE_BUFFER_SIZE];
    size_t used = 0;
    for (unsigned char byte : stream) {
        if (used == JUMBLE_BUFFER_SIZE) {
            uint64 folded = hash_bytes_extended(buffer, JUMBLE_BUFFER_SIZE, 0);
            memcpy(buffer, &folded, sizeof(folded));
            used = sizeof(folded);
        }
        buffer[used++] = byte;
    }
    return (int64) hash_bytes_extended(buffer, (int) used, 0);
}

TEST(QueryJumble, LongStreamsAreFoldedWhateverThePieces)
{
    for (size_t name_length : {1000u, 1011u, 1012u, 3000u}) {
        std::string name(name_length, 'n');
        VariableSetStmt *set = makeNode(VariableSetStmt);
        set->kind = VAR_SET_VALUE;
        set->name = pstrdup(name.c_str());
        set->args = list_make1(int4_const(1, 9)); /* not jumbled: jumble_args is false */
        set->location = 0;
        Query *query = makeNode(Query);
        query->commandType = CMD_UTILITY;
        query->utilityStmt = (Node *) set;
        QueryJumbleState *state = JumbleQuery(query);

        std::vector<unsigned char> stream;
        auto append = [&](const void *bytes, size_t size) {
            stream.insert(stream.end(), (const unsigned char *) bytes,
                          (const unsigned char *) bytes + size);
        };
        int32 query_tag = T_Query, command = CMD_UTILITY, set_tag = T_VariableSetStmt;
        int32 kind = VAR_SET_VALUE, nine = 9, seven = 7, two = 2, option = 0;
        bool flag = false;
        append(&query_tag, 4);
        append(&command, 4);
        append(&set_tag, 4);
        append(&kind, 4);
        append(name.c_str(), name_length + 1);
        append(&flag, 1);  /* is_local */
        append(&nine, 4);  /* cteList ... groupClause */
        append(&flag, 1);  /* groupDistinct */
        append(&seven, 4); /* groupingSets ... limitCount */
        append(&option, 4);
        append(&two, 4);
        EXPECT_LE(state->buffer_used, (uint64) JUMBLE_BUFFER_SIZE);
        EXPECT_EQ(query->queryId, emulated_id(stream)) << name_length;
        /* The SET statement's position counts as a constant. */
        ASSERT_EQ(state->const_locations_count, 1);
        EXPECT_EQ(state->const_locations[0].location, 0);
    }
}

TEST(QueryJumble, UtilityStatementsJumbleWhatTheParserAllows)
{
    auto set_id = [](int32 value, bool jumble_args) {
        VariableSetStmt *set = makeNode(VariableSetStmt);
        set->name = pstrdup("work_mem");
        set->args = list_make1(makeInteger(value));
        set->jumble_args = jumble_args;
        Query *query = makeNode(Query);
        query->commandType = CMD_UTILITY;
        query->utilityStmt = (Node *) set;
        return id_of(query);
    };
    EXPECT_EQ(set_id(1, false), set_id(2, false));
    EXPECT_NE(set_id(1, true), set_id(2, true));

    auto transaction = [](const char *savepoint) {
        TransactionStmt *stmt = makeNode(TransactionStmt);
        stmt->kind = TRANS_STMT_SAVEPOINT;
        stmt->savepoint_name = pstrdup(savepoint);
        stmt->location = 3;
        Query *query = makeNode(Query);
        query->commandType = CMD_UTILITY;
        query->utilityStmt = (Node *) stmt;
        QueryJumbleState *state = JumbleQuery(query);
        EXPECT_EQ(state->const_locations_count, 1);
        return query->queryId;
    };
    EXPECT_EQ(transaction("a"), transaction("b"));

    auto deallocate = [](const char *name) {
        DeallocateStmt *stmt = makeNode(DeallocateStmt);
        stmt->name = pstrdup(name);
        stmt->location = 11;
        Query *query = makeNode(Query);
        query->commandType = CMD_UTILITY;
        query->utilityStmt = (Node *) stmt;
        QueryJumbleState *state = JumbleQuery(query);
        EXPECT_EQ(state->const_locations_count, 1);
        EXPECT_EQ(state->const_locations[0].location, 11);
        return query->queryId;
    };
    EXPECT_EQ(deallocate("p1"), deallocate("p2"));
}

/* An array of constants between brackets at list_start and list_end. */
ArrayExpr *array_of(const std::vector<Node *> &elements, int32 list_start, int32 list_end)
{
    ArrayExpr *array = makeNode(ArrayExpr);
    array->array_typeid = 1007;
    array->element_typeid = INT4OID;
    for (Node *element : elements)
        array->elements = lappend(array->elements, element);
    array->list_start = list_start;
    array->list_end = list_end;
    array->location = list_start - 5;
    return array;
}

std::vector<Node *> constants(int count)
{
    std::vector<Node *> result;
    for (int i = 0; i < count; i++)
        result.push_back((Node *) int4_const(i, 100 + 3 * i));
    return result;
}

FuncExpr *cast_of(Node *argument, Oid funcid)
{
    return makeFuncExpr(funcid, TEXTOID, list_make1(argument), InvalidOid, InvalidOid,
                        COERCE_EXPLICIT_CAST);
}

TEST(QueryJumble, ConstantListsAreSquashed)
{
    int64 squashed_id = 0;
    for (int count : {2, 3, 50}) {
        SimpleQuery parts = simple_query((Node *) array_of(constants(count), 20, 60 + count));
        QueryJumbleState *state = JumbleQuery(parts.query);
        if (squashed_id == 0)
            squashed_id = parts.query->queryId;
        EXPECT_EQ(parts.query->queryId, squashed_id) << count;
        ASSERT_EQ(state->const_locations_count, 1) << count;
        EXPECT_TRUE(state->const_locations[0].is_squashed_list);
        EXPECT_EQ(state->const_locations[0].location, 21);
        EXPECT_EQ(state->const_locations[0].length, 60 + count - 20 - 1);
        EXPECT_TRUE(state->has_squashed_list);
    }

    /* Casts through relabellings, I/O coercions and builtin functions count as constants. */
    RelabelType *relabelled = makeRelabelType((Node *) int4_const(7, 3), INT4OID, -1, 0,
                                              COERCE_IMPLICIT_CAST);
    CoerceViaIO *through_io = makeNode(CoerceViaIO);
    through_io->arg = (Node *) cast_of((Node *) cast_of((Node *) relabelled, 1), 2);
    Param *external = makeNode(Param);
    external->paramkind = PARAM_EXTERN;
    external->paramid = 4;
    external->location = 50;
    SimpleQuery casts = simple_query(
        (Node *) array_of({(Node *) through_io, (Node *) external, (Node *) int4_const(1, 3)}, 20,
                          62));
    QueryJumbleState *state = JumbleQuery(casts.query);
    EXPECT_EQ(casts.query->queryId, squashed_id);
    EXPECT_EQ(state->max_extern_param_id, 0) << "no parameter numbers after a squash";

    /* Walked element by element: one element, a column, a user-defined cast, no brackets. */
    struct {
        const char *what;
        std::vector<Node *> elements;
        int32 list_start;
    } walked[] = {
        {"one element", constants(1), 20},
        {"a column", {(Node *) int4_const(1, 3), (Node *) makeVar(1, 1, INT4OID, -1, 0, 0)}, 20},
        {"a user-defined cast", {(Node *) int4_const(1, 3), (Node *) cast_of((Node *) int4_const(2, 4), 16500)},
         20},
        {"an internal parameter", {(Node *) int4_const(1, 3), (Node *) makeNode(Param)}, 20},
        {"no bracket position", constants(3), 0},
    };
    for (auto &c : walked) {
        /* Param kind PARAM_EXEC is not an external parameter. */
        for (Node *element : c.elements)
            if (IsA(element, Param))
                ((Param *) element)->paramkind = PARAM_EXEC;
        SimpleQuery parts = simple_query((Node *) array_of(c.elements, c.list_start, 70));
        QueryJumbleState *walked_state = JumbleQuery(parts.query);
        EXPECT_NE(parts.query->queryId, squashed_id) << c.what;
        EXPECT_FALSE(walked_state->has_squashed_list) << c.what;
    }
}

TEST(QueryJumble, ExternalParametersAreRecorded)
{
    Param *first = makeNode(Param);
    first->paramkind = PARAM_EXTERN;
    first->paramid = 3;
    first->paramtype = INT4OID;
    first->location = 40;
    SimpleQuery parts = simple_query((Node *) first);
    QueryJumbleState *state = JumbleQuery(parts.query);
    ASSERT_EQ(state->const_locations_count, 1);
    EXPECT_TRUE(state->const_locations[0].is_extern_param);
    EXPECT_EQ(state->const_locations[0].location, 40);
    EXPECT_EQ(state->max_extern_param_id, 3);

    /* The parameter's number counts, unlike a constant's value. */
    Param *other = copyObject(first);
    other->paramid = 4;
    EXPECT_NE(parts.query->queryId, id_of(simple_query((Node *) other).query));

    Param *internal = copyObject(first);
    internal->paramkind = PARAM_EXEC;
    QueryJumbleState *internal_state = JumbleQuery(simple_query((Node *) internal).query);
    EXPECT_EQ(internal_state->const_locations_count, 0);
    EXPECT_EQ(internal_state->max_extern_param_id, 0);
}

TEST(QueryJumble, ManyConstantsGrowTheLocationArray)
{
    List *args = NIL;
    for (int i = 0; i < 100; i++)
        args = lappend(args, int4_const(i, 10 + i));
    SimpleQuery parts = simple_query((Node *) makeFuncExpr(5, INT4OID, args, 0, 0,
                                                           COERCE_EXPLICIT_CALL));
    QueryJumbleState *state = JumbleQuery(parts.query);
    ASSERT_EQ(state->const_locations_count, 100);
    EXPECT_EQ(state->const_locations_capacity, 128);
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(state->const_locations[i].location, 10 + i);
}

/* Counts the warnings reported while it is installed. */
int warnings_seen = 0;

void count_warnings(ErrorData *report)
{
    if (report->level == WARNING &&
        std::string(report->message) == "unrecognized node type: " + std::to_string((int) T_SubPlan))
        warnings_seen++;
}

TEST(QueryJumble, UnknownNodesAddTheirTagAndAWarning)
{
    emit_log_hook_type old_hook = emit_log_hook;
    emit_log_hook = count_warnings;
    warnings_seen = 0;
    SimpleQuery parts = simple_query((Node *) makeNode(SubPlan));
    parts.target->expr = (Node *) makeNode(SubPlan);
    RaisedError error = catch_error([&] { JumbleQuery(parts.query); });
    emit_log_hook = old_hook;
    EXPECT_FALSE(error.raised) << error.message;
    EXPECT_EQ(warnings_seen, 2);
    EXPECT_NE(parts.query->queryId, 0);

    SimpleQuery alternative = simple_query((Node *) makeNode(AlternativeSubPlan));
    alternative.target->expr = (Node *) makeNode(AlternativeSubPlan);
    emit_log_hook = [](ErrorData *) {};
    EXPECT_NE(id_of(alternative.query), parts.query->queryId) << "the tag is appended";
    emit_log_hook = old_hook;
}

/*
 * Of the planner's records only a group-by ordering is jumbled (by its path keys and
 * clauses); a placeholder is unknown and nothing below it is appended.
 */
std::vector<std::string> warnings_logged;

void log_warnings(ErrorData *report)
{
    if (report->level == WARNING)
        warnings_logged.push_back(report->message);
}

TEST(QueryJumble, PlannerRecordsBesidesGroupByOrderingAreUnknown)
{
    emit_log_hook_type old_hook = emit_log_hook;
    emit_log_hook = log_warnings;
    warnings_logged.clear();
    SimpleQuery parts = simple_query((Node *) int4_const(1, 30));
    PlaceHolderVar *placeholder = makeNode(PlaceHolderVar);
    placeholder->phexpr = (Node *) makeNode(SubPlan);
    parts.target->expr = (Node *) placeholder;
    RaisedError error = catch_error([&] { JumbleQuery(parts.query); });
    EXPECT_FALSE(error.raised) << error.message;
    EXPECT_EQ(warnings_logged,
              std::vector<std::string>{"unrecognized node type: " +
                                       std::to_string((int) T_PlaceHolderVar)});

    auto ordering_id = [](Index sortref) {
        SimpleQuery query = simple_query((Node *) int4_const(1, 30));
        SortGroupClause *clause = makeNode(SortGroupClause);
        clause->tleSortGroupRef = sortref;
        GroupByOrdering *ordering = makeNode(GroupByOrdering);
        ordering->clauses = list_make1(clause);
        query.target->expr = (Node *) ordering;
        return id_of(query.query);
    };
    warnings_logged.clear();
    EXPECT_EQ(ordering_id(1), ordering_id(1));
    EXPECT_NE(ordering_id(1), ordering_id(2)) << "the clauses are appended";
    EXPECT_TRUE(warnings_logged.empty());
    emit_log_hook = old_hook;
}

TEST(QueryJumble, RawConstants)
{
    auto raw_id = [](A_Const *constant) {
        Query *query = makeNode(Query);
        query->commandType = CMD_UTILITY;
        CallStmt *call = makeNode(CallStmt);
        call->outargs = list_make1(constant);
        query->utilityStmt = (Node *) call;
        return id_of(query);
    };
    A_Const *one = makeStringConst(pstrdup("one"), 4);
    A_Const *other_place = makeStringConst(pstrdup("one"), 40);
    A_Const *two = makeStringConst(pstrdup("two"), 4);
    EXPECT_EQ(raw_id(one), raw_id(other_place));
    EXPECT_NE(raw_id(one), raw_id(two)) << "a raw constant's value counts";
    A_Const *null_const = makeNode(A_Const);
    null_const->isnull = true;
    null_const->val.sval.type = T_String;
    A_Const *other_null = makeNode(A_Const);
    other_null->isnull = true;
    EXPECT_EQ(raw_id(null_const), raw_id(other_null));

    A_Const *bad = makeNode(A_Const);
    bad->val.node.type = T_Var;
    EXPECT_EQ(error_message_of([&] { raw_id(bad); }),
              "unrecognized node type: " + std::to_string((int) T_Var));
}

TEST(QueryJumble, EnablingIdentifiers)
{
    int saved = compute_query_id;
    bool saved_enabled = query_id_enabled;

    query_id_enabled = false;
    compute_query_id = COMPUTE_QUERY_ID_OFF;
    EnableQueryId();
    EXPECT_FALSE(query_id_enabled);
    EXPECT_FALSE(IsQueryIdEnabled());

    compute_query_id = COMPUTE_QUERY_ID_AUTO;
    EXPECT_FALSE(IsQueryIdEnabled());
    EnableQueryId();
    EXPECT_TRUE(query_id_enabled);
    EXPECT_TRUE(IsQueryIdEnabled());
    compute_query_id = COMPUTE_QUERY_ID_REGRESS;
    EXPECT_TRUE(IsQueryIdEnabled());
    compute_query_id = COMPUTE_QUERY_ID_OFF;
    EXPECT_FALSE(IsQueryIdEnabled()) << "off wins over a module's request";

    query_id_enabled = false;
    compute_query_id = COMPUTE_QUERY_ID_ON;
    EXPECT_TRUE(IsQueryIdEnabled());

    compute_query_id = saved;
    query_id_enabled = saved_enabled;
}

TEST(QueryJumble, CuttingOneStatement)
{
    const char *text = "  SELECT 1;\n\t SELECT 2 \f\n";
    struct {
        int32 location;
        int32 length;
        int32 expected_location;
        int32 expected_length;
    } cases[] = {
        {-1, 99, 2, 20},   /* the whole string, trimmed */
        {0, 11, 2, 9},     /* "SELECT 1;" */
        {11, 0, 14, 8},    /* the rest from the location: "SELECT 2" */
        {24, 0, 25, 0},    /* only white space */
    };
    for (auto &c : cases) {
        int32 location = c.location;
        int32 length = c.length;
        const char *start = CleanQuerytext(text, &location, &length);
        EXPECT_EQ(location, c.expected_location) << c.location;
        EXPECT_EQ(length, c.expected_length) << c.location;
        EXPECT_EQ(start, text + c.expected_location) << c.location;
    }
}

} // namespace
