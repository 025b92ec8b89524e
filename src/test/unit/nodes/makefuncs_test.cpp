/*
 * makefuncs_test.cpp
 *    The node constructors: their defaults, the qualification-list conversions, the
 *    whole-row variables by range-table entry kind, and what they copy or share.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "norvex.h"

#include "catalog/qz_type.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/qz_list.h"
#include "nodes/value.h"
#include "utils/lsyscache.h"
#include "node_test_support.h"

namespace {

constexpr Oid PAIR_OID = 9002;   /* a composite type */
constexpr Oid TABLE_OID = 16400; /* a relation whose row type is PAIR_OID */
constexpr Oid VIEWLESS_OID = 16401; /* a relation without a row type */

class MakeFuncs : public testing::Test
{
  protected:
    void SetUp() override
    {
        placeholder_catalog_clear();
        add_type({INT4OID, "integer", 4, true, 'b', true, 0, 0, false, 0, 0, 42, 43});
        add_type({TEXTOID, "text", -1, false, 'b', true, 0, 0, false, 0, 100, 46, 47});
        add_type({PAIR_OID, "pair", -1, false, 'c', true, 0, 0, false, 0, 0, 2290, 2291});
        placeholder_catalog_add_relation(TABLE_OID, "pairs", PAIR_OID);
        placeholder_catalog_add_relation(VIEWLESS_OID, "odd \"one\"", InvalidOid);
    }
    void TearDown() override { placeholder_catalog_clear(); }

    static void add_type(PlaceholderTypeRow row) { placeholder_catalog_add_type(&row); }
};

TEST_F(MakeFuncs, BooleanConstantsAndQualificationLists)
{
    Const *null_true = makeBoolConst(true, true);
    EXPECT_TRUE(null_true->constisnull);
    EXPECT_EQ(null_true->constvalue, (Datum) 1);
    EXPECT_EQ(null_true->consttype, 16u);
    EXPECT_EQ(null_true->constlen, 1);
    EXPECT_TRUE(null_true->constbyval);
    EXPECT_EQ(null_true->location, -1);

    EXPECT_EQ(make_ands_implicit((Node *) makeBoolConst(true, false)), NIL);
    EXPECT_EQ(list_length(make_ands_implicit((Node *) makeBoolConst(false, false))), 1);
    EXPECT_EQ(list_length(make_ands_implicit((Node *) null_true)), 1);
    EXPECT_EQ(make_ands_implicit(nullptr), NIL);

    List *clauses = list_make2(makeVar(1, 1, 16, -1, 0, 0), makeVar(1, 2, 16, -1, 0, 0));
    BoolExpr *and_clause = make_andclause(clauses);
    EXPECT_EQ(make_ands_implicit((Node *) and_clause), clauses) << "the list itself";
    Node *back = make_ands_explicit(make_ands_implicit((Node *) and_clause));
    ASSERT_TRUE(IsA(back, BoolExpr));
    EXPECT_EQ(((BoolExpr *) back)->boolop, AND_EXPR);
    EXPECT_EQ(((BoolExpr *) back)->args, clauses);

    Node *nothing = make_ands_explicit(NIL);
    ASSERT_TRUE(IsA(nothing, Const));
    EXPECT_TRUE(equal(nothing, makeBoolConst(true, false)));
    EXPECT_EQ(make_ands_explicit(list_make1(and_clause)), (Node *) and_clause);

    Node *var = (Node *) makeVar(1, 1, 16, -1, 0, 0);
    EXPECT_EQ(make_and_qual(nullptr, var), var);
    EXPECT_EQ(make_and_qual(var, nullptr), var);
    BoolExpr *both = (BoolExpr *) make_and_qual(var, var);
    EXPECT_EQ(both->boolop, AND_EXPR);
    EXPECT_EQ(list_length(both->args), 2);

    BoolExpr *not_clause = make_notclause(var);
    EXPECT_EQ(not_clause->boolop, NOT_EXPR);
    EXPECT_EQ(linitial(not_clause->args), var);
    EXPECT_EQ(make_orclause(clauses)->boolop, OR_EXPR);
}

TEST_F(MakeFuncs, OperatorsFunctionsAndTargetEntries)
{
    Node *left = (Node *) makeVar(1, 1, INT4OID, -1, 0, 0);
    OpExpr *prefix = make_opclause(96, INT4OID, false, left, nullptr, 0, 0);
    EXPECT_EQ(list_length(prefix->args), 1);
    EXPECT_EQ(prefix->opfuncid, 0u);
    EXPECT_EQ(prefix->location, -1);
    EXPECT_EQ(list_length(make_opclause(96, INT4OID, false, left, left, 0, 0)->args), 2);

    FuncExpr *func = makeFuncExpr(5, TEXTOID, NIL, 100, 100, COERCE_EXPLICIT_CAST);
    EXPECT_FALSE(func->funcretset);
    EXPECT_EQ(func->funcformat, COERCE_EXPLICIT_CAST);
    EXPECT_EQ(func->location, -1);

    char *name = pstrdup("col");
    TargetEntry *tle = makeTargetEntry(left, 3, name, true);
    EXPECT_EQ(tle->resname, name);
    EXPECT_EQ(tle->ressortgroupref, 0u);
    TargetEntry *flat = flatCopyTargetEntry(tle);
    EXPECT_NE(flat, tle);
    EXPECT_EQ(flat->expr, tle->expr);
    EXPECT_EQ(flat->resname, name);
    EXPECT_TRUE(flat->resjunk);

    Var *from_tle = makeVarFromTargetEntry(7, makeTargetEntry(
        (Node *) makeVar(1, 1, TEXTOID, 12, 100, 0), 4, nullptr, false));
    EXPECT_EQ(from_tle->varno, 7);
    EXPECT_EQ(from_tle->varattno, 4);
    EXPECT_EQ(from_tle->vartype, TEXTOID);
    EXPECT_EQ(from_tle->vartypmod, 12);
    EXPECT_EQ(from_tle->varcollid, 100u);
    EXPECT_EQ(from_tle->varnosyn, 7u);
    EXPECT_EQ(from_tle->varattnosyn, 4);
    EXPECT_EQ(from_tle->location, -1);
}

TEST_F(MakeFuncs, ConstantsAreExpandedAndNullsTyped)
{
    /* A short-header value (1-byte header: total size 4 shifted left by one, low bit set). */
    static const unsigned char short_value[] = {(4 << 1) | 1, 'a', 'b', 'c'};
    Const *constant = makeConst(TEXTOID, -1, 100, -1, PointerGetDatum(short_value), false, false);
    const unsigned char *stored = (const unsigned char *) DatumGetPointer(constant->constvalue);
    ASSERT_NE(stored, short_value);
    uint32 header;
    memcpy(&header, stored, sizeof(header));
    EXPECT_EQ(header >> 2, 7u) << "a 4-byte header and the three bytes";
    EXPECT_EQ(memcmp(stored + 4, "abc", 3), 0);

    static const unsigned char plain_value[] = {24, 0, 0, 0, 'x', 'y'};
    EXPECT_EQ(makeConst(TEXTOID, -1, 100, -1, PointerGetDatum(plain_value), false, false)->constvalue,
              PointerGetDatum(plain_value));
    EXPECT_EQ(makeConst(TEXTOID, -1, 100, -1, (Datum) 0xbad, true, false)->constvalue,
              (Datum) 0xbad);

    Const *null_text = makeNullConst(TEXTOID, 5, 100);
    EXPECT_TRUE(null_text->constisnull);
    EXPECT_EQ(null_text->constlen, -1);
    EXPECT_FALSE(null_text->constbyval);
    EXPECT_EQ(null_text->consttypmod, 5);
    EXPECT_EQ(makeNullConst(INT4OID, -1, 0)->constlen, 4);
    EXPECT_EQ(error_message_of([] { makeNullConst(777, -1, 0); }),
              "cache lookup failed for type 777");
}

RangeTblEntry *function_entry(Node *funcexpr, bool ordinality)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = RTE_FUNCTION;
    RangeTblFunction *function = makeNode(RangeTblFunction);
    function->funcexpr = funcexpr;
    rte->functions = list_make1(function);
    rte->funcordinality = ordinality;
    return rte;
}

TEST_F(MakeFuncs, WholeRowVariables)
{
    RangeTblEntry *relation = makeNode(RangeTblEntry);
    relation->rtekind = RTE_RELATION;
    relation->relid = TABLE_OID;
    Var *row = makeWholeRowVar(relation, 3, 1, false);
    EXPECT_EQ(row->varattno, 0);
    EXPECT_EQ(row->vartype, PAIR_OID);
    EXPECT_EQ(row->vartypmod, -1);
    EXPECT_EQ(row->varlevelsup, 1u);

    relation->relid = VIEWLESS_OID;
    RaisedError error = catch_error([&] { makeWholeRowVar(relation, 3, 0, false); });
    EXPECT_EQ(error.message, "relation \"odd \"one\"\" does not have a composite type");
    EXPECT_EQ(error.sqlstate, ERRCODE_WRONG_OBJECT_TYPE);

    /* A subquery that replaced a view, one that replaced a function, a plain one. */
    RangeTblEntry *subquery = makeNode(RangeTblEntry);
    subquery->rtekind = RTE_SUBQUERY;
    subquery->relid = TABLE_OID;
    EXPECT_EQ(makeWholeRowVar(subquery, 1, 0, false)->vartype, PAIR_OID);
    subquery->relid = InvalidOid;
    subquery->functions = function_entry((Node *) makeVar(1, 1, PAIR_OID, -1, 0, 0), false)->functions;
    EXPECT_EQ(makeWholeRowVar(subquery, 1, 0, false)->vartype, PAIR_OID);
    subquery->functions = function_entry((Node *) makeVar(1, 1, INT4OID, -1, 0, 0), false)->functions;
    EXPECT_EQ(makeWholeRowVar(subquery, 1, 0, true)->vartype, RECORDOID);
    subquery->functions = NIL;
    EXPECT_EQ(makeWholeRowVar(subquery, 1, 0, false)->vartype, RECORDOID);

    /* A function returning a scalar stands for its row only when allowed. */
    FuncExpr *scalar = makeFuncExpr(1, TEXTOID, NIL, 100, 100, COERCE_EXPLICIT_CALL);
    Var *record = makeWholeRowVar(function_entry((Node *) scalar, false), 2, 0, false);
    EXPECT_EQ(record->varattno, 0);
    EXPECT_EQ(record->vartype, RECORDOID);
    Var *output = makeWholeRowVar(function_entry((Node *) scalar, false), 2, 0, true);
    EXPECT_EQ(output->varattno, 1);
    EXPECT_EQ(output->vartype, TEXTOID);
    EXPECT_EQ(output->varcollid, 100u);
    Var *ordinality = makeWholeRowVar(function_entry((Node *) scalar, true), 2, 0, true);
    EXPECT_EQ(ordinality->varattno, 0);
    EXPECT_EQ(ordinality->vartype, RECORDOID);
    FuncExpr *composite = makeFuncExpr(1, PAIR_OID, NIL, 0, 0, COERCE_EXPLICIT_CALL);
    EXPECT_EQ(makeWholeRowVar(function_entry((Node *) composite, false), 2, 0, true)->vartype,
              PAIR_OID);

    RangeTblEntry *values = makeNode(RangeTblEntry);
    values->rtekind = RTE_VALUES;
    EXPECT_EQ(makeWholeRowVar(values, 1, 0, true)->vartype, RECORDOID);
}

TEST_F(MakeFuncs, ParseNodesCopyOnlyWhatTheySay)
{
    RangeVar *range = makeRangeVar(nullptr, pstrdup("t"), 4);
    EXPECT_TRUE(range->inh);
    EXPECT_EQ(range->relpersistence, 'p');
    EXPECT_EQ(range->location, 4);

    char name[] = "alias";
    List *columns = list_make1(makeString(pstrdup("c")));
    Alias *alias = makeAlias(name, columns);
    EXPECT_NE(alias->aliasname, name);
    EXPECT_STREQ(alias->aliasname, "alias");
    EXPECT_EQ(alias->colnames, columns);

    char *type_text = pstrdup("int4");
    TypeName *type_name = makeTypeName(type_text);
    EXPECT_EQ(((String *) linitial(type_name->names))->strval, type_text);
    EXPECT_EQ(type_name->typemod, -1);
    EXPECT_EQ(type_name->location, -1);
    TypeName *by_oid = makeTypeNameFromOid(INT4OID, 8);
    EXPECT_EQ(by_oid->names, NIL);
    EXPECT_EQ(by_oid->typeOid, INT4OID);
    EXPECT_EQ(by_oid->typemod, 8);

    char *operator_text = pstrdup("+");
    A_Expr *expr = makeSimpleA_Expr(AEXPR_OP, operator_text, nullptr, nullptr, 2);
    EXPECT_EQ(((String *) linitial(expr->name))->strval, operator_text);
    EXPECT_EQ(expr->rexpr_list_start, 0);

    A_Const *text = makeStringConst(operator_text, 6);
    EXPECT_EQ((int) nodeTag(&text->val), (int) T_String);
    EXPECT_EQ(text->val.sval.strval, operator_text);
    EXPECT_FALSE(text->isnull);

    ColumnDef *column = makeColumnDef(name, TEXTOID, 20, 100);
    EXPECT_NE(column->colname, name);
    EXPECT_TRUE(column->is_local);
    EXPECT_EQ(column->typeName->typeOid, TEXTOID);
    EXPECT_EQ(column->typeName->typemod, 20);
    EXPECT_EQ(column->collOid, 100u);
    EXPECT_EQ(column->location, -1);

    Constraint *not_null = makeNotNullConstraint(makeString(pstrdup("c")));
    EXPECT_EQ(not_null->contype, CONSTR_NOTNULL);
    EXPECT_TRUE(not_null->is_enforced);
    EXPECT_TRUE(not_null->initially_valid);
    EXPECT_EQ(list_length(not_null->keys), 1);
    EXPECT_EQ(not_null->location, -1);

    DefElem *element = makeDefElem(pstrdup("opt"), nullptr, 9);
    EXPECT_EQ(element->defnamespace, nullptr);
    EXPECT_EQ(element->defaction, DEFELEM_UNSPEC);
    FuncCall *call = makeFuncCall(list_make1(makeString(pstrdup("f"))), NIL, COERCE_SQL_SYNTAX, 1);
    EXPECT_EQ(call->funcformat, COERCE_SQL_SYNTAX);
    EXPECT_FALSE(call->agg_star);

    IndexInfo *info = makeIndexInfo(3, 2, 403, NIL, NIL, true, false, true, false, false, true);
    EXPECT_EQ(info->num_index_attrs, 3);
    EXPECT_EQ(info->num_key_attrs, 2);
    EXPECT_TRUE(info->unique && info->ready_for_inserts && info->without_overlaps);
    EXPECT_EQ(info->context, CurrentMemoryContext);

    char path_name[] = "p";
    JsonTablePathSpec *spec = makeJsonTablePathSpec(pstrdup("$.a"), path_name, 10, 20);
    EXPECT_NE(spec->name, path_name);
    EXPECT_STREQ(spec->name, "p");
    EXPECT_EQ(spec->location, 10);
    EXPECT_EQ(spec->name_location, 20);
    ASSERT_TRUE(IsA(spec->string, A_Const));
    EXPECT_EQ(((A_Const *) spec->string)->location, 10);
    EXPECT_STREQ(((A_Const *) spec->string)->val.sval.strval, "$.a");
    EXPECT_EQ(makeJsonTablePathSpec(pstrdup("$"), nullptr, 1, -1)->name, nullptr);
}

} // namespace
