/*
 * optimizer_test_support.h
 *    Hand-built expression trees over memory catalogs for the tests of the planner's
 *    expression utilities: function rows with chosen volatility, strictness, leak-proofness
 *    and parallel safety; operators over them; and the six comparison operators of type oid
 *    as an ordering (btree) operator family, implemented by the real oid comparison
 *    functions so that proofs can evaluate them. Include after norvex.h and gtest.
 */
#ifndef TEST_OPTIMIZER_TEST_SUPPORT_H
#define TEST_OPTIMIZER_TEST_SUPPORT_H

#include <memory>
#include <vector>

#include "../utils/cache/catalog_test_support.h"
#include "catalog/qz_opfamily.h"
#include "catalog/qz_type.h"
#include "error_capture.h"
#include "nodes/makefuncs.h"
#include "nodes/nodedefs_all.h"
#include "routine_rows.h"
#include "utils/array.h"
#include "utils/inval.h"
#include "utils/syscache.h"
#include "utils/memutils.h"

/* The oid comparison operators of the test family, and the functions implementing them. */
constexpr Oid OPT_OID_LT = 88601, OPT_OID_LE = 88602, OPT_OID_EQ = 88603, OPT_OID_GE = 88604,
              OPT_OID_GT = 88605, OPT_OID_NE = 88606;
constexpr Oid OPT_OID_FAMILY = 88501;
constexpr Oid OPT_BTREE = 403;

/* Fields of a test function row that differ from an immutable, strict, safe function. */
struct OptimizerFunction
{
    Oid oid;
    char volatility = 'i';
    bool strict = true;
    bool leakproof = false;
    char parallel = 's';
    float4 rows = 0;
    bool returns_set = false;
};

class OptimizerCatalogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "optimizer test", MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
        session_ = std::make_unique<CatalogSession>();
    }

    void TearDown() override
    {
        /*
         * The next test loads other rows under the same identifiers: forget what was
         * learned from these, as the invalidation of a real catalog change would.
         */
        CallSyscacheCallbacks(CACHE_AMOP_BY_OPERATOR, 0);
        session_.reset();
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
    }

    CatalogFixture &catalogs() { return session_->catalogs(); }

    void add_function(const OptimizerFunction &f)
    {
        Size size;
        FormData_qz_proc *row = routine_row(f.oid, "f", 11, {}, &size);
        row->provolatile = f.volatility;
        row->proisstrict = f.strict;
        row->proleakproof = f.leakproof;
        row->proparallel = f.parallel;
        row->prorows = f.rows;
        row->proretset = f.returns_set;
        row->prorettype = BOOLOID;
        catalogs().add_partial_row(PROC_LAYOUT, row, size, 20);
    }

    void add_operator(Oid oid, Oid function, Oid negator = InvalidOid, Oid commutator = InvalidOid,
                      Oid type = OIDOID)
    {
        FormData_qz_operator row = operator_row(oid, "op", 11, type, type);
        row.oprcode = function;
        row.oprnegate = negator;
        row.oprcom = commutator;
        catalogs().add_row(OPERATOR_LAYOUT, &row, sizeof(row));
    }

    void add_type(Oid oid, int16 length, bool by_value)
    {
        FormData_qz_type row = {};
        row.oid = oid;
        namestrcpy(&row.typname, "t");
        row.typlen = length;
        row.typbyval = by_value;
        row.typtype = 'b';
        row.typisdefined = true;
        row.typdelim = ',';
        row.typalign = 'i';
        row.typstorage = 'p';
        row.typtypmod = -1;
        catalogs().add_partial_row(TYPE_LAYOUT, &row, sizeof(row), 29);
    }

    void add_family_member(Oid op, int16 strategy)
    {
        FormData_qz_amop row = {};
        row.oid = ++next_oid_;
        row.amopfamily = OPT_OID_FAMILY;
        row.amoplefttype = OIDOID;
        row.amoprighttype = OIDOID;
        row.amopstrategy = strategy;
        row.amoppurpose = 's';
        row.amopopr = op;
        row.amopmethod = OPT_BTREE;
        catalogs().add_row(AMOP_LAYOUT, &row, sizeof(row));
    }

    void add_btree_family()
    {
        FormData_qz_am method = {};
        method.oid = OPT_BTREE;
        namestrcpy(&method.amname, "btree");
        method.amhandler = 330;
        method.amtype = 'i';
        catalogs().add_row(AM_LAYOUT, &method, sizeof(method));
        FormData_qz_opfamily family = {};
        family.oid = OPT_OID_FAMILY;
        family.opfmethod = OPT_BTREE;
        namestrcpy(&family.opfname, "oid_ops");
        catalogs().add_row(OPFAMILY_LAYOUT, &family, sizeof(family));
    }

    /*
     * The oid comparisons with their negators and commutators; with_members, also as the
     * members of an ordering family (strategies 1 to 5; <> is no member). <= may be given
     * another implementing function.
     */
    void add_oid_comparisons(bool with_members = true, Oid le_function = 717)
    {
        add_type(OIDOID, 4, true);
        /* oidlt, oidle, oideq, oidge, oidgt, oidne: immutable and strict. */
        for (Oid function : {716u, le_function, 184u, 1639u, 1638u, 185u})
            add_function({function, 'i', true, true});
        add_operator(OPT_OID_LT, 716, OPT_OID_GE, OPT_OID_GT);
        add_operator(OPT_OID_LE, le_function, OPT_OID_GT, OPT_OID_GE);
        add_operator(OPT_OID_EQ, 184, OPT_OID_NE, OPT_OID_EQ);
        add_operator(OPT_OID_GE, 1639, OPT_OID_LT, OPT_OID_LE);
        add_operator(OPT_OID_GT, 1638, OPT_OID_LE, OPT_OID_LT);
        add_operator(OPT_OID_NE, 185, OPT_OID_EQ, OPT_OID_NE);
        if (!with_members)
            return;
        add_btree_family();
        int16 strategy = 1;
        for (Oid op : {OPT_OID_LT, OPT_OID_LE, OPT_OID_EQ, OPT_OID_GE, OPT_OID_GT})
            add_family_member(op, strategy++);
    }

    Oid next_oid_ = 88900;
    MemoryContext context_;
    MemoryContext saved_;
    std::unique_ptr<CatalogSession> session_;
};

/* ---- Expression builders ---- */

inline Var *
opt_var(int varno, int attno, Oid type = OIDOID, Index levelsup = 0)
{
    return makeVar(varno, (int16) attno, type, -1, InvalidOid, levelsup);
}

inline Const *
opt_oid(Oid value)
{
    return makeConst(OIDOID, -1, InvalidOid, 4, ObjectIdGetDatum(value), false, true);
}

inline Const *
opt_null_oid()
{
    return makeConst(OIDOID, -1, InvalidOid, 4, (Datum) 0, true, true);
}

/* A boolean binary operator clause, its function to be looked up. */
inline OpExpr *
opt_op(Oid opno, void *left, void *right, Oid collation = InvalidOid)
{
    OpExpr *expr = make_opclause(opno, BOOLOID, false, (Node *) left, (Node *) right, InvalidOid,
                                 collation);
    expr->opfuncid = InvalidOid;
    return expr;
}

inline FuncExpr *
opt_func(Oid funcid, std::vector<Node *> args, bool returns_set = false)
{
    List *list = NIL;
    for (Node *arg : args)
        list = lappend(list, arg);
    FuncExpr *expr = makeFuncExpr(funcid, BOOLOID, list, InvalidOid, InvalidOid, COERCE_EXPLICIT_CALL);
    expr->funcretset = returns_set;
    return expr;
}

inline NullTest *
opt_null_test(void *arg, NullTestKind kind, bool argisrow = false)
{
    NullTest *test = makeNode(NullTest);
    test->arg = (Node *) arg;
    test->nulltesttype = kind;
    test->argisrow = argisrow;
    test->location = -1;
    return test;
}

inline BooleanTest *
opt_bool_test(void *arg, BoolTestKind kind)
{
    BooleanTest *test = makeNode(BooleanTest);
    test->arg = (Node *) arg;
    test->booltesttype = kind;
    test->location = -1;
    return test;
}

inline BoolExpr *
opt_and(std::vector<void *> args)
{
    List *list = NIL;
    for (void *arg : args)
        list = lappend(list, arg);
    return make_andclause(list);
}

inline BoolExpr *
opt_or(std::vector<void *> args)
{
    List *list = NIL;
    for (void *arg : args)
        list = lappend(list, arg);
    return make_orclause(list);
}

/* A constant one-dimensional oid array. */
inline Const *
opt_oid_array(const std::vector<Oid> &values)
{
    std::vector<Datum> datums;
    for (Oid value : values)
        datums.push_back(ObjectIdGetDatum(value));
    ArrayType *array = construct_array_builtin(datums.data(), (int) datums.size(), OIDOID);
    return makeConst(1028 /* oid[] */, -1, InvalidOid, -1, PointerGetDatum(array), false, false);
}

/* x op ANY (array) or x op ALL (array). */
inline ScalarArrayOpExpr *
opt_saop(Oid opno, void *scalar, void *array, bool use_or = true)
{
    ScalarArrayOpExpr *expr = makeNode(ScalarArrayOpExpr);
    expr->opno = opno;
    expr->useOr = use_or;
    expr->args = list_make2(scalar, array);
    expr->location = -1;
    return expr;
}

inline List *
opt_list(std::vector<void *> items)
{
    List *list = NIL;
    for (void *item : items)
        list = lappend(list, item);
    return list;
}

#endif /* TEST_OPTIMIZER_TEST_SUPPORT_H */
