/*
 * parse_collate_test.cpp
 *    Collation assignment over hand-built expression trees: explicit beats implicit, the
 *    default collation gives way, implicit conflicts are tolerated until a sort key or a
 *    caller needs a collation, explicit mismatches fail at once, domains, sub-selects, rows,
 *    row comparisons, CASE and the aggregate kinds. Types and collations are memory catalog
 *    rows.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <memory>
#include <string>

#include "../../support/error_capture.h"
#include "../../support/routine_rows.h"
#include "../../utils/cache/catalog_test_support.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_type.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "parser/parse_collate.h"

namespace {

constexpr Oid kCollateA = 61001;
constexpr Oid kCollateB = 61002;
constexpr Oid kCollateDomainOwn = 61101;     /* domain over text with collation coll_a */
constexpr Oid kCollateDomainDefault = 61102; /* domain over text, type's default collation */
constexpr Oid kCollateOrderedAgg = 61201;
constexpr Oid kCollateVariadicAgg = 61202;

const CatalogLayout COLLATE_COLLATION_LAYOUT = {
    3456,
    "qz_collation",
    {KIND_OID, KIND_NAME, KIND_OID, KIND_OID, KIND_CHAR, KIND_BOOL, KIND_INT4}};

/* Positions are byte offsets into this text; the error cursor is one more. */
constexpr const char *kCollateSource = "SELECT a < b COLLATE x, c FROM t ORDER BY whatever";

struct CollateError
{
    std::string sqlstate;
    std::string message;
    std::string hint;
    int position = 0;
};

template <typename Body>
CollateError
collate_error_of(Body body)
{
    ErrorData *error = capture_error(body);
    if (error == nullptr)
        return {};
    return {unpack_sql_state(error->sqlstate), error->message,
            error->hint != nullptr ? error->hint : "", error->cursor_position};
}

const char *const kCollateHint =
    "You can choose the collation by applying the COLLATE clause to one or both expressions.";

Var *
text_var(int attno, Oid collation, int location)
{
    Var *var = makeVar(1, (int16) attno, TEXTOID, -1, collation, 0);
    var->location = location;
    return var;
}

Var *
int_var(int attno)
{
    return makeVar(1, (int16) attno, INT4OID, -1, InvalidOid, 0);
}

CollateExpr *
collate(Node *arg, Oid collation, int location)
{
    CollateExpr *node = makeNode(CollateExpr);
    node->arg = arg;
    node->collOid = collation;
    node->location = location;
    return node;
}

/* An operator call of the given result type; its collations start unset. */
OpExpr *
op(Oid result_type, Node *left, Node *right)
{
    OpExpr *node = makeNode(OpExpr);
    node->opno = 664;
    node->opresulttype = result_type;
    node->args = list_make2(left, right);
    node->location = -1;
    return node;
}

FuncExpr *
func(Oid result_type, List *args, int location = -1)
{
    FuncExpr *node = makeNode(FuncExpr);
    node->funcid = 1;
    node->funcresulttype = result_type;
    node->args = args;
    node->location = location;
    return node;
}

TargetEntry *
entry(Node *expr, int resno, Index sortgroupref = 0, bool junk = false)
{
    TargetEntry *target = makeTargetEntry(expr, (int16) resno, nullptr, junk);
    target->ressortgroupref = sortgroupref;
    return target;
}

Aggref *
aggregate(Oid function, char kind, List *direct, List *sorted)
{
    Aggref *node = makeNode(Aggref);
    node->aggfnoid = function;
    node->aggtype = INT4OID;
    node->aggkind = kind;
    node->aggdirectargs = direct;
    node->args = sorted;
    node->location = -1;
    return node;
}

class ParseCollateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        session_ = std::make_unique<CatalogSession>();
        add_collation(DEFAULT_COLLATION_OID, "default");
        add_collation(kCollateA, "coll_a");
        add_collation(kCollateB, "coll_b");
        add_type(BOOLOID, "bool", InvalidOid);
        add_type(INT4OID, "int4", InvalidOid);
        add_type(TEXTOID, "text", DEFAULT_COLLATION_OID);
        add_type(kCollateDomainOwn, "text_a", kCollateA, TYPTYPE_DOMAIN);
        add_type(kCollateDomainDefault, "text_d", DEFAULT_COLLATION_OID, TYPTYPE_DOMAIN);
        add_aggregate(kCollateOrderedAgg, InvalidOid);
        add_aggregate(kCollateVariadicAgg, TEXTOID);
        pstate_.sourceText = kCollateSource;
    }

    void TearDown() override { session_.reset(); }

    CatalogFixture &catalogs() { return session_->catalogs(); }

    void add_collation(Oid oid, const char *name)
    {
        FormData_qz_collation row = {};
        row.oid = oid;
        namestrcpy(&row.collname, name);
        row.collnamespace = QZ_CATALOG_NAMESPACE;
        row.collprovider = 'c';
        row.collisdeterministic = true;
        row.collencoding = -1;
        catalogs().add_row(COLLATE_COLLATION_LAYOUT, &row, sizeof(row));
    }

    void add_type(Oid oid, const char *name, Oid collation, char typtype = TYPTYPE_BASE)
    {
        FormData_qz_type row = {};
        row.oid = oid;
        namestrcpy(&row.typname, name);
        row.typnamespace = QZ_CATALOG_NAMESPACE;
        row.typlen = -1;
        row.typtype = typtype;
        row.typisdefined = true;
        row.typbasetype = typtype == TYPTYPE_DOMAIN ? TEXTOID : InvalidOid;
        row.typcollation = collation;
        catalogs().add_partial_row(TYPE_LAYOUT, &row, sizeof(row), 29);
    }

    void add_aggregate(Oid oid, Oid variadic)
    {
        Size size;
        FormData_qz_proc *row = routine_row(oid, "agg", QZ_CATALOG_NAMESPACE, {TEXTOID}, &size);
        row->prokind = PROKIND_AGGREGATE;
        row->provariadic = variadic;
        catalogs().add_partial_row(PROC_LAYOUT, row, size, 20);
    }

    ParseState pstate_ = {};

private:
    std::unique_ptr<CatalogSession> session_;
};

TEST_F(ParseCollateTest, OperatorInputCollations)
{
    struct OperatorCase
    {
        const char *what;
        Node *left;
        Node *right;
        Oid input_collation;
    };
    const OperatorCase cases[] = {
        {"explicit beats implicit", (Node *) text_var(1, kCollateA, 7),
         (Node *) collate((Node *) text_var(2, kCollateA, 11), kCollateB, 13), kCollateB},
        {"two different implicit collations conflict", (Node *) text_var(1, kCollateA, 7),
         (Node *) text_var(2, kCollateB, 11), InvalidOid},
        {"the default gives way", (Node *) text_var(1, DEFAULT_COLLATION_OID, 7),
         (Node *) text_var(2, kCollateB, 11), kCollateB},
        {"the default gives way on the right", (Node *) text_var(1, kCollateA, 7),
         (Node *) text_var(2, DEFAULT_COLLATION_OID, 11), kCollateA},
        {"not collatable", (Node *) int_var(1), (Node *) int_var(2), InvalidOid},
        /* An untyped constant of a collatable type takes the column's collation. */
        {"a constant of the type's default",
         (Node *) makeConst(TEXTOID, -1, DEFAULT_COLLATION_OID, -1, PointerGetDatum(nullptr), true,
                            false),
         (Node *) text_var(2, kCollateA, 11), kCollateA},
        {"same explicit collation twice",
         (Node *) collate((Node *) text_var(1, kCollateA, 7), kCollateB, 9),
         (Node *) collate((Node *) text_var(2, kCollateA, 11), kCollateB, 13), kCollateB},
    };
    for (const OperatorCase &c : cases) {
        SCOPED_TRACE(c.what);
        OpExpr *comparison = op(BOOLOID, c.left, c.right);
        comparison->opcollid = 999;
        assign_expr_collations(&pstate_, (Node *) comparison);
        EXPECT_EQ(comparison->inputcollid, c.input_collation);
        /* A boolean result has no collation. */
        EXPECT_EQ(comparison->opcollid, InvalidOid);
    }

    /* A collatable result takes the input's collation; a conflict leaves 0 in both. */
    FuncExpr *upper = func(TEXTOID, list_make1(text_var(1, kCollateA, 7)));
    FuncExpr *concat =
        func(TEXTOID, list_make2(text_var(1, kCollateA, 7), text_var(2, kCollateB, 11)));
    FuncExpr *length = func(INT4OID, list_make1(text_var(1, kCollateA, 7)));
    FuncExpr *constant = func(TEXTOID, NIL, 3);
    assign_list_collations(&pstate_, list_make4(upper, concat, length, constant));
    EXPECT_EQ(upper->funccollid, kCollateA);
    EXPECT_EQ(upper->inputcollid, kCollateA);
    EXPECT_EQ(concat->funccollid, InvalidOid);
    EXPECT_EQ(concat->inputcollid, InvalidOid);
    EXPECT_EQ(length->funccollid, InvalidOid);
    EXPECT_EQ(length->inputcollid, kCollateA);
    /* Without collatable input a collatable result gets its type's default. */
    EXPECT_EQ(constant->funccollid, DEFAULT_COLLATION_OID);
    EXPECT_EQ(constant->inputcollid, InvalidOid);
}

TEST_F(ParseCollateTest, MismatchErrors)
{
    /* Explicit against explicit fails at once, at the second clause. */
    Node *both_explicit =
        (Node *) op(BOOLOID, (Node *) collate((Node *) text_var(1, kCollateA, 7), kCollateA, 9),
                    (Node *) collate((Node *) text_var(2, kCollateA, 11), kCollateB, 13));
    CollateError error = collate_error_of([&] { assign_expr_collations(&pstate_, both_explicit); });
    EXPECT_EQ(error.sqlstate, "42P21");
    EXPECT_EQ(error.message,
              "collation mismatch between explicit collations \"coll_a\" and \"coll_b\"");
    EXPECT_EQ(error.hint, "");
    EXPECT_EQ(error.position, 14);

    /* An implicit conflict as a sort or group key fails, at the second collation's source. */
    Node *conflict =
        (Node *) func(TEXTOID, list_make2(text_var(1, kCollateA, 7), text_var(2, kCollateB, 11)));
    error =
        collate_error_of([&] { assign_expr_collations(&pstate_, (Node *) entry(conflict, 1, 1)); });
    EXPECT_EQ(error.sqlstate, "42P21");
    EXPECT_EQ(error.message,
              "collation mismatch between implicit collations \"coll_a\" and \"coll_b\"");
    EXPECT_EQ(error.hint, kCollateHint);
    EXPECT_EQ(error.position, 12);
    /* The same expression as a plain output column is accepted. */
    EXPECT_EQ(collate_error_of([&] {
                  assign_expr_collations(&pstate_, (Node *) entry(conflict, 1));
              }).sqlstate,
              "");

    /* A common collation the caller must have. */
    List *pair = list_make2(text_var(1, kCollateA, 7), text_var(2, kCollateB, 11));
    EXPECT_EQ(select_common_collation(&pstate_, pair, true), InvalidOid);
    error = collate_error_of([&] { select_common_collation(&pstate_, pair, false); });
    EXPECT_EQ(error.message,
              "collation mismatch between implicit collations \"coll_a\" and \"coll_b\"");
    EXPECT_EQ(error.position, 12);
    EXPECT_EQ(select_common_collation(
                  &pstate_,
                  list_make2(text_var(1, DEFAULT_COLLATION_OID, 7), text_var(2, kCollateB, 11)),
                  false),
              kCollateB);
    EXPECT_EQ(select_common_collation(&pstate_, list_make1(int_var(1)), false), InvalidOid);

    /* The pass keeps no state: after the errors the next assignment works. */
    ErrorContextFrame *frames = error_context_stack;
    OpExpr *after = op(BOOLOID, (Node *) text_var(1, kCollateA, 7),
                       (Node *) text_var(2, DEFAULT_COLLATION_OID, 11));
    assign_expr_collations(&pstate_, (Node *) after);
    EXPECT_EQ(after->inputcollid, kCollateA);
    EXPECT_EQ(error_context_stack, frames);
}

TEST_F(ParseCollateTest, DomainsSubSelectsRowsAndCase)
{
    /* A domain with its own collation overrides its input's; one without passes it on. */
    CoerceToDomain *own = makeNode(CoerceToDomain);
    own->arg = (Node *) text_var(1, kCollateB, 7);
    own->resulttype = kCollateDomainOwn;
    own->location = 20;
    CoerceToDomain *inherited = makeNode(CoerceToDomain);
    inherited->arg = (Node *) text_var(1, kCollateB, 7);
    inherited->resulttype = kCollateDomainDefault;
    OpExpr *own_compare =
        op(BOOLOID, (Node *) own, (Node *) text_var(2, DEFAULT_COLLATION_OID, 11));
    OpExpr *inherited_compare =
        op(BOOLOID, (Node *) inherited, (Node *) text_var(2, DEFAULT_COLLATION_OID, 11));
    assign_list_collations(&pstate_, list_make2(own_compare, inherited_compare));
    EXPECT_EQ(own->resultcollid, kCollateA);
    EXPECT_EQ(own_compare->inputcollid, kCollateA);
    EXPECT_EQ(inherited->resultcollid, kCollateB);
    EXPECT_EQ(inherited_compare->inputcollid, kCollateB);

    /* A scalar sub-select contributes its first column's collation as implicit. */
    Query *subquery = makeNode(Query);
    subquery->commandType = CMD_SELECT;
    subquery->targetList = list_make1(entry((Node *) text_var(1, kCollateA, 30), 1));
    SubLink *sublink = makeNode(SubLink);
    sublink->subLinkType = EXPR_SUBLINK;
    sublink->subselect = (Node *) subquery;
    OpExpr *sub_compare =
        op(BOOLOID, (Node *) text_var(2, DEFAULT_COLLATION_OID, 11), (Node *) sublink);
    assign_expr_collations(&pstate_, (Node *) sub_compare);
    EXPECT_EQ(sub_compare->inputcollid, kCollateA);
    /* ... and nothing when its first column is junk. */
    ((TargetEntry *) linitial(subquery->targetList))->resjunk = true;
    assign_expr_collations(&pstate_, (Node *) sub_compare);
    EXPECT_EQ(sub_compare->inputcollid, DEFAULT_COLLATION_OID);

    /* Row members are independent: different COLLATE clauses are no mismatch. */
    RowExpr *row = makeNode(RowExpr);
    row->args = list_make2(collate((Node *) text_var(1, kCollateA, 7), kCollateA, 9),
                           op(BOOLOID, (Node *) text_var(2, kCollateB, 11),
                              (Node *) text_var(3, DEFAULT_COLLATION_OID, 12)));
    row->row_typeid = RECORDOID;
    FuncExpr *over_row =
        func(TEXTOID, list_make2(row, collate((Node *) text_var(4, kCollateA, 15), kCollateB, 17)));
    EXPECT_EQ(
        collate_error_of([&] { assign_expr_collations(&pstate_, (Node *) over_row); }).sqlstate,
        "");
    EXPECT_EQ(((OpExpr *) list_nth(row->args, 1))->inputcollid, kCollateB);
    EXPECT_EQ(over_row->inputcollid, kCollateB);

    /* Row comparisons get one collation per column pair, 0 where the pair conflicts. */
    RowCompareExpr *compare = makeNode(RowCompareExpr);
    compare->largs = list_make3(text_var(1, kCollateA, 7), text_var(2, kCollateA, 8), int_var(3));
    compare->rargs =
        list_make3(text_var(4, DEFAULT_COLLATION_OID, 9), text_var(5, kCollateB, 10), int_var(6));
    assign_expr_collations(&pstate_, (Node *) compare);
    ASSERT_EQ(list_length(compare->inputcollids), 3);
    EXPECT_EQ(list_nth_oid(compare->inputcollids, 0), kCollateA);
    EXPECT_EQ(list_nth_oid(compare->inputcollids, 1), InvalidOid);
    EXPECT_EQ(list_nth_oid(compare->inputcollids, 2), InvalidOid);

    /* CASE's test expression does not decide the result's collation. */
    CaseWhen *when = makeNode(CaseWhen);
    when->expr = (Node *) makeBoolConst(true, false);
    when->result = (Node *) text_var(2, kCollateA, 11);
    CaseExpr *case_expr = makeNode(CaseExpr);
    case_expr->casetype = TEXTOID;
    case_expr->arg = (Node *) text_var(1, kCollateB, 7);
    case_expr->args = list_make1(when);
    case_expr->defresult = (Node *) text_var(3, DEFAULT_COLLATION_OID, 12);
    assign_expr_collations(&pstate_, (Node *) case_expr);
    EXPECT_EQ(case_expr->casecollid, kCollateA);
}

TEST_F(ParseCollateTest, Aggregates)
{
    /* Ordered-set with one sorted argument: the sort column's collation is the input's. */
    Aggref *ordered = aggregate(kCollateOrderedAgg, 'o', list_make1(int_var(1)),
                                list_make1(entry((Node *) text_var(2, kCollateA, 7), 1, 1)));
    assign_expr_collations(&pstate_, (Node *) ordered);
    EXPECT_EQ(ordered->inputcollid, kCollateA);
    /* A variadic one keeps its sorted columns to themselves. */
    Aggref *variadic = aggregate(kCollateVariadicAgg, 'o', list_make1(int_var(1)),
                                 list_make1(entry((Node *) text_var(2, kCollateA, 7), 1, 1)));
    assign_expr_collations(&pstate_, (Node *) variadic);
    EXPECT_EQ(variadic->inputcollid, InvalidOid);

    /* Plain: ORDER BY-only columns stay out; FILTER is its own expression. */
    Aggref *plain = aggregate(kCollateOrderedAgg, 'n', NIL,
                              list_make2(entry((Node *) text_var(1, kCollateA, 7), 1),
                                         entry((Node *) text_var(2, kCollateB, 11), 2, 1, true)));
    plain->aggfilter = (Node *) op(BOOLOID, (Node *) text_var(3, kCollateB, 12),
                                   (Node *) text_var(4, DEFAULT_COLLATION_OID, 13));
    assign_expr_collations(&pstate_, (Node *) plain);
    EXPECT_EQ(plain->inputcollid, kCollateA);
    EXPECT_EQ(((OpExpr *) plain->aggfilter)->inputcollid, kCollateB);

    /*
     * Hypothetical-set: an extra direct argument is merged into the aggregate; each
     * hypothetical argument shares one collation with its sort column, which is relabelled.
     */
    Var *sort_column = text_var(2, kCollateA, 7);
    Aggref *hypothetical = aggregate(
        kCollateOrderedAgg, 'h',
        list_make2(int_var(5), collate((Node *) text_var(1, kCollateA, 11), kCollateB, 13)),
        list_make1(entry((Node *) sort_column, 1, 1)));
    assign_expr_collations(&pstate_, (Node *) hypothetical);
    EXPECT_EQ(hypothetical->inputcollid, kCollateB);
    Node *sorted = ((TargetEntry *) linitial(hypothetical->args))->expr;
    ASSERT_TRUE(IsA(sorted, RelabelType));
    EXPECT_EQ(((RelabelType *) sorted)->arg, (Node *) sort_column);
    EXPECT_EQ(((RelabelType *) sorted)->resulttype, TEXTOID);
    EXPECT_EQ(((RelabelType *) sorted)->resultcollid, kCollateB);
    EXPECT_EQ(((RelabelType *) sorted)->relabelformat, COERCE_IMPLICIT_CAST);

    /* Two implicit collations in one pair fail; so does an unknown kind. */
    Aggref *clash = aggregate(kCollateOrderedAgg, 'h', list_make1(text_var(1, kCollateB, 11)),
                              list_make1(entry((Node *) text_var(2, kCollateA, 7), 1, 1)));
    CollateError error =
        collate_error_of([&] { assign_expr_collations(&pstate_, (Node *) clash); });
    EXPECT_EQ(error.sqlstate, "42P21");
    EXPECT_EQ(error.message,
              "collation mismatch between implicit collations \"coll_b\" and \"coll_a\"");
    EXPECT_EQ(error.hint, kCollateHint);
    EXPECT_EQ(error.position, 8);
    Aggref *unknown = aggregate(kCollateOrderedAgg, 'x', NIL, NIL);
    EXPECT_EQ(collate_error_of([&] { assign_expr_collations(&pstate_, (Node *) unknown); }).message,
              "unrecognized aggkind: 120");
}

TEST_F(ParseCollateTest, QueryClauses)
{
    /* Each output column and clause is its own expression; sort keys must not conflict. */
    Query *query = makeNode(Query);
    query->commandType = CMD_SELECT;
    OpExpr *where = op(BOOLOID, (Node *) text_var(1, kCollateA, 7),
                       (Node *) text_var(2, DEFAULT_COLLATION_OID, 11));
    query->jointree = makeFromExpr(NIL, (Node *) where);
    FuncExpr *output = func(TEXTOID, list_make1(text_var(3, kCollateB, 12)));
    query->targetList = list_make1(entry((Node *) output, 1));

    /* Range-table subqueries and WITH queries were assigned on their own already. */
    OpExpr *untouched =
        op(BOOLOID, (Node *) text_var(1, kCollateA, 7), (Node *) text_var(2, kCollateA, 8));
    untouched->inputcollid = 999;
    Query *inner = makeNode(Query);
    inner->commandType = CMD_SELECT;
    inner->targetList = list_make1(entry((Node *) untouched, 1));
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = RTE_SUBQUERY;
    rte->subquery = inner;
    query->rtable = list_make1(rte);

    assign_query_collations(&pstate_, query);
    EXPECT_EQ(where->inputcollid, kCollateA);
    EXPECT_EQ(output->funccollid, kCollateB);
    EXPECT_EQ(untouched->inputcollid, 999u);

    FuncExpr *conflict =
        func(TEXTOID, list_make2(text_var(1, kCollateA, 7), text_var(2, kCollateB, 11)));
    query->targetList = lappend(query->targetList, entry((Node *) conflict, 2, 1));
    CollateError error = collate_error_of([&] { assign_query_collations(&pstate_, query); });
    EXPECT_EQ(error.message,
              "collation mismatch between implicit collations \"coll_a\" and \"coll_b\"");
    EXPECT_EQ(error.position, 12);
}

} // namespace
