/*
 * predtest_test.cpp
 *    The prover of implication and refutation between qualification clauses: one table of
 *    clause/predicate pairs with the four answers (implied and refuted, strong and weak),
 *    over comparisons of type oid whose ordering family decides proofs between constants;
 *    the size cut-off of IN lists; and the per-process proof cache, which must forget what
 *    it learned when operator-family membership changes and must not keep a half-filled
 *    answer when a catalog lookup fails.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <functional>

#include "optimizer/optimizer.h"
#include "optimizer_test_support.h"
#include "utils/inval.h"
#include "utils/syscache.h"

namespace {

class PredtestTest : public OptimizerCatalogTest
{
};

constexpr Oid PREDTEST_BOOL_EQ = 91; /* the boolean "=" operator */

Var *
predtest_x()
{
    return opt_var(1, 1);
}

Var *
predtest_y()
{
    return opt_var(1, 2);
}

Var *
predtest_flag()
{
    return opt_var(1, 3, BOOLOID);
}

std::vector<Oid>
predtest_sequence(int count)
{
    std::vector<Oid> values;
    for (int i = 1; i <= count; i++)
        values.push_back((Oid) i);
    return values;
}

/* x op c */
OpExpr *
predtest_cmp(Oid op, Oid value)
{
    return opt_op(op, predtest_x(), opt_oid(value));
}

struct PredtestCase
{
    const char *name;
    std::function<Node *()> clause;
    std::function<Node *()> predicate;
    bool implied_strong;
    bool implied_weak;
    bool refuted_strong;
    bool refuted_weak;
};

TEST_F(PredtestTest, ImplicationAndRefutationTable)
{
    add_oid_comparisons();

    const PredtestCase cases[] = {
        {"x > 10 implies x > 5 (5 <= 10)", [] { return (Node *) predtest_cmp(OPT_OID_GT, 10); },
         [] { return (Node *) predtest_cmp(OPT_OID_GT, 5); }, true, true, false, false},
        {"x > 10 does not imply x > 15", [] { return (Node *) predtest_cmp(OPT_OID_GT, 10); },
         [] { return (Node *) predtest_cmp(OPT_OID_GT, 15); }, false, false, false, false},
        {"x > 10 refutes x < 5", [] { return (Node *) predtest_cmp(OPT_OID_GT, 10); },
         [] { return (Node *) predtest_cmp(OPT_OID_LT, 5); }, false, false, true, true},
        {"x > 10 under another collation than x < 5: no proof",
         [] { return (Node *) opt_op(OPT_OID_GT, predtest_x(), opt_oid(10), 100); },
         [] { return (Node *) predtest_cmp(OPT_OID_LT, 5); }, false, false, false, false},
        {"x = 5 refutes x = 6 (6 <> 5)", [] { return (Node *) predtest_cmp(OPT_OID_EQ, 5); },
         [] { return (Node *) predtest_cmp(OPT_OID_EQ, 6); }, false, false, true, true},
        {"x = 5 implies x <> 6 through the negator of equality",
         [] { return (Node *) predtest_cmp(OPT_OID_EQ, 5); },
         [] { return (Node *) predtest_cmp(OPT_OID_NE, 6); }, true, true, false, false},
        {"x <> 5 refutes x = 5", [] { return (Node *) predtest_cmp(OPT_OID_NE, 5); },
         [] { return (Node *) predtest_cmp(OPT_OID_EQ, 5); }, false, false, true, true},
        {"10 < x (constant on the left) implies x > 5",
         [] { return (Node *) opt_op(OPT_OID_LT, opt_oid(10), predtest_x()); },
         [] { return (Node *) predtest_cmp(OPT_OID_GT, 5); }, true, true, false, false},
        {"x < y implies x <= y", [] { return (Node *) opt_op(OPT_OID_LT, predtest_x(), predtest_y()); },
         [] { return (Node *) opt_op(OPT_OID_LE, predtest_x(), predtest_y()); }, true, true, false,
         false},
        {"x < y implies y > x (commuted)",
         [] { return (Node *) opt_op(OPT_OID_LT, predtest_x(), predtest_y()); },
         [] { return (Node *) opt_op(OPT_OID_GT, predtest_y(), predtest_x()); }, true, true, false,
         false},
        {"x < y refutes x >= y (its negator) and x = y",
         [] { return (Node *) opt_op(OPT_OID_LT, predtest_x(), predtest_y()); },
         [] {
             return (Node *) opt_or({opt_op(OPT_OID_GE, predtest_x(), predtest_y()),
                                     opt_op(OPT_OID_EQ, predtest_x(), predtest_y())});
         },
         false, false, true, true},
        {"x = 5 refutes x IS NULL", [] { return (Node *) predtest_cmp(OPT_OID_EQ, 5); },
         [] { return (Node *) opt_null_test(predtest_x(), IS_NULL); }, false, false, true, true},
        {"x = 5 implies x IS NOT NULL only strongly",
         [] { return (Node *) predtest_cmp(OPT_OID_EQ, 5); },
         [] { return (Node *) opt_null_test(predtest_x(), IS_NOT_NULL); }, true, false, false,
         false},
        {"x IS NULL weakly refutes x > 0 but not strongly",
         [] { return (Node *) opt_null_test(predtest_x(), IS_NULL); },
         [] { return (Node *) predtest_cmp(OPT_OID_GT, 0); }, false, false, false, true},
        {"x IS NULL refutes x IS NOT NULL",
         [] { return (Node *) opt_null_test(predtest_x(), IS_NULL); },
         [] { return (Node *) opt_null_test(predtest_x(), IS_NOT_NULL); }, false, false, true,
         true},
        {"x IS NOT NULL refutes x IS NULL",
         [] { return (Node *) opt_null_test(predtest_x(), IS_NOT_NULL); },
         [] { return (Node *) opt_null_test(predtest_x(), IS_NULL); }, false, false, true, true},
        {"row IS NULL does not refute row IS NOT NULL (both can be false)",
         [] { return (Node *) opt_null_test(predtest_x(), IS_NULL, true); },
         [] { return (Node *) opt_null_test(predtest_x(), IS_NOT_NULL, true); }, false, false,
         false, false},
        {"x < NULL implies x > 5 strongly only",
         [] { return (Node *) opt_op(OPT_OID_LT, predtest_x(), opt_null_oid()); },
         [] { return (Node *) predtest_cmp(OPT_OID_GT, 5); }, true, false, true, true},
        {"x < NULL and x > NULL share both arguments: the operators alone decide",
         [] { return (Node *) opt_op(OPT_OID_LT, predtest_x(), opt_null_oid()); },
         [] { return (Node *) opt_op(OPT_OID_GT, predtest_x(), opt_null_oid()); }, false, false,
         true, true},
        {"x > 5 implies x > NULL only weakly", [] { return (Node *) predtest_cmp(OPT_OID_GT, 5); },
         [] { return (Node *) opt_op(OPT_OID_GT, predtest_x(), opt_null_oid()); }, false, true,
         false, true},
        {"a null constant clause is never true: it implies x IS NOT NULL",
         [] { return (Node *) makeBoolConst(false, true); },
         [] { return (Node *) opt_null_test(predtest_x(), IS_NOT_NULL); }, true, false, false,
         false},
        {"constant TRUE proves nothing about x > 5", [] { return (Node *) makeBoolConst(true, false); },
         [] { return (Node *) predtest_cmp(OPT_OID_GT, 5); }, false, false, false, false},
        {"flag = true implies flag",
         [] { return (Node *) opt_op(PREDTEST_BOOL_EQ, predtest_flag(), makeBoolConst(true, false)); },
         [] { return (Node *) predtest_flag(); }, true, true, false, false},
        {"flag = false implies NOT flag",
         [] { return (Node *) opt_op(PREDTEST_BOOL_EQ, predtest_flag(), makeBoolConst(false, false)); },
         [] { return (Node *) make_notclause((Node *) predtest_flag()); }, true, true, false, false},
        {"x IN (1, 2, 3) implies x < 10",
         [] { return (Node *) opt_saop(OPT_OID_EQ, predtest_x(), opt_oid_array({1, 2, 3})); },
         [] { return (Node *) predtest_cmp(OPT_OID_LT, 10); }, true, true, false, false},
        {"x IN (1, 2, 3) refutes x > 20",
         [] { return (Node *) opt_saop(OPT_OID_EQ, predtest_x(), opt_oid_array({1, 2, 3})); },
         [] { return (Node *) predtest_cmp(OPT_OID_GT, 20); }, false, false, true, true},
        {"x IN (100 constants) is still expanded",
         [] { return (Node *) opt_saop(OPT_OID_EQ, predtest_x(), opt_oid_array(predtest_sequence(100))); },
         [] { return (Node *) predtest_cmp(OPT_OID_LT, 200); }, true, true, false, false},
        {"x IN (101 constants) is an atom and proves nothing",
         [] { return (Node *) opt_saop(OPT_OID_EQ, predtest_x(), opt_oid_array(predtest_sequence(101))); },
         [] { return (Node *) predtest_cmp(OPT_OID_LT, 200); }, false, false, false, false},
        {"x IN ARRAY[1, 2] implies x <= 2",
         [] {
             ArrayExpr *array = makeNode(ArrayExpr);
             array->element_typeid = OIDOID;
             array->elements = opt_list({opt_oid(1), opt_oid(2)});
             array->location = -1;
             return (Node *) opt_saop(OPT_OID_EQ, predtest_x(), array);
         },
         [] { return (Node *) predtest_cmp(OPT_OID_LE, 2); }, true, true, false, false},
        {"x < 10 implies x < ALL (20, 30)",
         [] { return (Node *) predtest_cmp(OPT_OID_LT, 10); },
         [] { return (Node *) opt_saop(OPT_OID_LT, predtest_x(), opt_oid_array({20, 30}), false); },
         true, true, false, false},
        {"an AND implies each of its items' consequences",
         [] { return (Node *) opt_and({predtest_cmp(OPT_OID_GT, 10), predtest_cmp(OPT_OID_LT, 20)}); },
         [] { return (Node *) opt_and({predtest_cmp(OPT_OID_GT, 5), predtest_cmp(OPT_OID_LT, 30)}); },
         true, true, false, false},
        {"x > 10 implies x > 5 OR y = 1 through one arm",
         [] { return (Node *) predtest_cmp(OPT_OID_GT, 10); },
         [] {
             return (Node *) opt_or({predtest_cmp(OPT_OID_GT, 5),
                                     opt_op(OPT_OID_EQ, predtest_y(), opt_oid(1))});
         },
         true, true, false, false},
        {"x > 10 does not imply x > 5 AND y = 1", [] { return (Node *) predtest_cmp(OPT_OID_GT, 10); },
         [] {
             return (Node *) opt_and({predtest_cmp(OPT_OID_GT, 5),
                                      opt_op(OPT_OID_EQ, predtest_y(), opt_oid(1))});
         },
         false, false, false, false},
        {"an OR implies what every arm implies",
         [] { return (Node *) opt_or({predtest_cmp(OPT_OID_GT, 10), predtest_cmp(OPT_OID_EQ, 7)}); },
         [] { return (Node *) predtest_cmp(OPT_OID_GT, 5); }, true, true, false, false},
        {"an OR with one arm that proves nothing implies nothing",
         [] { return (Node *) opt_or({predtest_cmp(OPT_OID_GT, 10), predtest_cmp(OPT_OID_EQ, 2)}); },
         [] { return (Node *) predtest_cmp(OPT_OID_GT, 5); }, false, false, false, false},
        {"x = 5 refutes x = 6 OR x = 7 (every arm)",
         [] { return (Node *) predtest_cmp(OPT_OID_EQ, 5); },
         [] { return (Node *) opt_or({predtest_cmp(OPT_OID_EQ, 6), predtest_cmp(OPT_OID_EQ, 7)}); },
         false, false, true, true},
        {"NOT (x > 5) refutes x > 10: x > 10 implies x > 5",
         [] { return (Node *) make_notclause((Node *) predtest_cmp(OPT_OID_GT, 5)); },
         [] { return (Node *) predtest_cmp(OPT_OID_GT, 10); }, false, false, true, true},
        {"NOT (x > NULL) refutes x > 10 strongly: x > 10 implies x > NULL weakly only",
         [] {
             return (Node *) make_notclause((Node *) opt_op(OPT_OID_GT, predtest_x(), opt_null_oid()));
         },
         [] { return (Node *) predtest_cmp(OPT_OID_GT, 10); }, false, false, true, false},
        {"x > 10 refutes NOT (x > 5)", [] { return (Node *) predtest_cmp(OPT_OID_GT, 10); },
         [] { return (Node *) make_notclause((Node *) predtest_cmp(OPT_OID_GT, 5)); }, false,
         false, true, true},
        {"x > 10 refutes (x > 5) IS FALSE", [] { return (Node *) predtest_cmp(OPT_OID_GT, 10); },
         [] { return (Node *) opt_bool_test(predtest_cmp(OPT_OID_GT, 5), IS_FALSE); }, false,
         false, true, true},
    };
    for (const PredtestCase &c : cases) {
        SCOPED_TRACE(c.name);
        Node *clause = c.clause();
        Node *predicate = c.predicate();
        List *clauses = list_make1(clause);
        List *predicates = list_make1(predicate);
        EXPECT_EQ(predicate_implied_by(predicates, clauses, false), c.implied_strong);
        EXPECT_EQ(predicate_implied_by(predicates, clauses, true), c.implied_weak);
        EXPECT_EQ(predicate_refuted_by(predicates, clauses, false), c.refuted_strong);
        EXPECT_EQ(predicate_refuted_by(predicates, clauses, true), c.refuted_weak);
    }
}

/* Empty lists, implicit ANDs, restriction records and the identical-node rule. */
TEST_F(PredtestTest, ListsAndSpecialInputs)
{
    add_oid_comparisons();
    Node *gt10 = (Node *) predtest_cmp(OPT_OID_GT, 10);
    Node *lt5 = (Node *) predtest_cmp(OPT_OID_LT, 5);

    /* Nothing to prove is proved; nothing to prove it from proves nothing. */
    EXPECT_TRUE(predicate_implied_by(NIL, NIL, false));
    EXPECT_FALSE(predicate_implied_by(list_make1(gt10), NIL, false));
    EXPECT_FALSE(predicate_refuted_by(NIL, list_make1(gt10), false));
    EXPECT_FALSE(predicate_refuted_by(list_make1(gt10), NIL, false));

    /* A longer clause list is an implicit AND. */
    List *clauses = opt_list({predtest_cmp(OPT_OID_GT, 10), predtest_cmp(OPT_OID_LT, 20)});
    EXPECT_TRUE(predicate_implied_by(list_make1(predtest_cmp(OPT_OID_LT, 30)), clauses, false));
    EXPECT_TRUE(predicate_implied_by(opt_list({predtest_cmp(OPT_OID_GT, 5),
                                               predtest_cmp(OPT_OID_LT, 25)}),
                                     clauses, false));

    /* A restriction record on the clause side stands for its clause. */
    RestrictInfo *rinfo = makeNode(RestrictInfo);
    rinfo->clause = gt10;
    EXPECT_TRUE(predicate_implied_by(list_make1(predtest_cmp(OPT_OID_GT, 5)), list_make1(rinfo),
                                     false));
    EXPECT_TRUE(predicate_refuted_by(list_make1(lt5), list_make1(rinfo), false));

    /* A clause never refutes itself, the very same node included. */
    EXPECT_FALSE(predicate_refuted_by(list_make1(gt10), list_make1(gt10), true));
    EXPECT_TRUE(predicate_implied_by(list_make1(gt10), list_make1(gt10), false));
}

/* Without an ordering family the operators mean nothing to the prover. */
TEST_F(PredtestTest, OperatorsOutsideOrderingFamiliesProveNothing)
{
    add_oid_comparisons(false);
    List *clauses = list_make1(predtest_cmp(OPT_OID_GT, 10));
    EXPECT_FALSE(predicate_implied_by(list_make1(predtest_cmp(OPT_OID_GT, 5)), clauses, false));
    EXPECT_FALSE(predicate_refuted_by(list_make1(predtest_cmp(OPT_OID_LT, 5)), clauses, false));
    /* The identical operator on identical arguments needs no family. */
    EXPECT_TRUE(predicate_implied_by(list_make1(predtest_cmp(OPT_OID_GT, 10)), clauses, false));
}

/*
 * The cache of test operators is filled from the families once, and forgotten when
 * membership changes: a proof impossible before a member existed becomes possible after.
 */
TEST_F(PredtestTest, ProofCacheFollowsFamilyMembership)
{
    add_type(OIDOID, 4, true);
    for (Oid function : {716u, 717u, 184u, 1639u, 1638u, 185u})
        add_function({function, 'i', true, true});
    add_operator(OPT_OID_LE, 717, OPT_OID_GT, OPT_OID_GE);
    add_operator(OPT_OID_GT, 1638, OPT_OID_LE, OPT_OID_LT);
    add_btree_family();
    add_family_member(OPT_OID_GT, 5);

    List *clauses = list_make1(predtest_cmp(OPT_OID_GT, 10));
    List *predicates = list_make1(predtest_cmp(OPT_OID_GT, 5));
    /* The test operator (<=) is no member yet. */
    EXPECT_FALSE(predicate_implied_by(predicates, clauses, false));
    EXPECT_FALSE(predicate_implied_by(predicates, clauses, false));

    add_family_member(OPT_OID_LE, 2);
    CallSyscacheCallbacks(CACHE_AMOP_BY_OPERATOR, 0);
    EXPECT_TRUE(predicate_implied_by(predicates, clauses, false));
}

/*
 * A lookup that fails while the cache entry is being filled leaves the entry unfilled: the
 * next proof, once the catalog is complete, asks the families again instead of trusting a
 * half-made answer.
 */
TEST_F(PredtestTest, FailedCacheFillIsRetried)
{
    add_type(OIDOID, 4, true);
    for (Oid function : {717u, 1638u})
        add_function({function, 'i', true, true});
    add_operator(OPT_OID_LE, 717, OPT_OID_GT, OPT_OID_GE);
    add_operator(OPT_OID_GT, 1638, OPT_OID_LE, OPT_OID_LT);
    FormData_qz_am method = {};
    method.oid = OPT_BTREE;
    namestrcpy(&method.amname, "btree");
    method.amhandler = 330;
    method.amtype = 'i';
    catalogs().add_row(AM_LAYOUT, &method, sizeof(method));
    /* Members of a family whose own row is missing. */
    (void) catalogs().catalog(OPFAMILY_LAYOUT);
    add_family_member(OPT_OID_GT, 5);
    add_family_member(OPT_OID_LE, 2);

    List *clauses = list_make1(predtest_cmp(OPT_OID_GT, 10));
    List *predicates = list_make1(predtest_cmp(OPT_OID_GT, 5));
    ErrorData *error = capture_error([&] { (void) predicate_implied_by(predicates, clauses, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cache lookup failed for operator family 88501");

    FormData_qz_opfamily family = {};
    family.oid = OPT_OID_FAMILY;
    family.opfmethod = OPT_BTREE;
    namestrcpy(&family.opfname, "oid_ops");
    catalogs().add_row(OPFAMILY_LAYOUT, &family, sizeof(family));
    EXPECT_TRUE(predicate_implied_by(predicates, clauses, false));
}

/*
 * A test operator whose function fails to run raises the ERROR; the memory it was given is
 * gone with it and the next proof works.
 */
TEST_F(PredtestTest, FailingTestOperatorLeavesNothingBehind)
{
    /* <= is implemented by a function the server cannot call. */
    add_oid_comparisons(true, 88199);
    List *clauses = list_make1(predtest_cmp(OPT_OID_GT, 10));
    ErrorData *error = capture_error(
        [&] { (void) predicate_implied_by(list_make1(predtest_cmp(OPT_OID_GT, 5)), clauses, false); });
    ASSERT_NE(error, nullptr);
    for (MemoryContext child = CurrentMemoryContext->first_child; child != nullptr;
         child = child->next_sibling)
        EXPECT_STRNE(child->name, "predicate test");

    List *equal_five = list_make1(predtest_cmp(OPT_OID_EQ, 5));
    EXPECT_TRUE(predicate_refuted_by(list_make1(predtest_cmp(OPT_OID_EQ, 6)), equal_five, false));
}

} // namespace
