/*
 * prepqual_test.cpp
 *    Qual canonicalisation and negation: one table of conditions with their canonical form
 *    under WHERE and CHECK semantics (flattening, constant arms, common OR terms), the
 *    input left unchanged; and the negations through operator negators, De Morgan, and the
 *    flipped null and boolean tests.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <functional>

#include "optimizer/optimizer.h"
#include "optimizer_test_support.h"

namespace {

class PrepqualTest : public OptimizerCatalogTest
{
};

/* Distinct atoms A, B, C, D: x = 1, x = 2 ... (structurally different, never looked up). */
Node *
prepqual_atom(Oid n)
{
    return (Node *) opt_op(OPT_OID_EQ, opt_var(1, 1), opt_oid(n));
}

Node *A() { return prepqual_atom(1); }
Node *B() { return prepqual_atom(2); }
Node *C() { return prepqual_atom(3); }
Node *D() { return prepqual_atom(4); }

Node *
prepqual_and(std::vector<void *> args)
{
    return (Node *) opt_and(std::move(args));
}

Node *
prepqual_or(std::vector<void *> args)
{
    return (Node *) opt_or(std::move(args));
}

Node *
prepqual_bool(bool value)
{
    return (Node *) makeBoolConst(value, false);
}

Node *
prepqual_null()
{
    return (Node *) makeBoolConst(false, true);
}

struct PrepqualCase
{
    const char *name;
    std::function<Node *()> input;
    bool is_check;
    std::function<Node *()> expected;
};

TEST_F(PrepqualTest, CanonicalForms)
{
    const PrepqualCase cases[] = {
        {"WHERE: x OR NULL is x", [] { return prepqual_or({A(), prepqual_null()}); }, false, A},
        {"WHERE: x AND NULL is FALSE", [] { return prepqual_and({A(), prepqual_null()}); }, false,
         [] { return prepqual_bool(false); }},
        {"CHECK: x OR NULL is TRUE", [] { return prepqual_or({A(), prepqual_null()}); }, true,
         [] { return prepqual_bool(true); }},
        {"CHECK: x AND NULL is x", [] { return prepqual_and({A(), prepqual_null()}); }, true, A},
        {"WHERE: x OR TRUE is TRUE", [] { return prepqual_or({A(), prepqual_bool(true)}); }, false,
         [] { return prepqual_bool(true); }},
        {"CHECK: x AND FALSE is FALSE", [] { return prepqual_and({A(), prepqual_bool(false)}); }, true,
         [] { return prepqual_bool(false); }},
        {"an AND of TRUEs is TRUE", [] { return prepqual_and({prepqual_bool(true), prepqual_bool(true)}); },
         false, [] { return prepqual_bool(true); }},
        {"an OR of FALSEs is FALSE",
         [] { return prepqual_or({prepqual_bool(false), prepqual_null()}); }, false,
         [] { return prepqual_bool(false); }},
        {"nested ANDs and ORs are flattened",
         [] { return prepqual_and({A(), prepqual_and({B(), prepqual_and({C(), D()})})}); }, false,
         [] { return prepqual_and({A(), B(), C(), D()}); }},
        {"nested ORs are flattened",
         [] { return prepqual_or({prepqual_or({A(), B()}), prepqual_or({C(), D()})}); }, false,
         [] { return prepqual_or({A(), B(), C(), D()}); }},
        {"(A AND B) OR (A AND C) is A AND (B OR C)",
         [] { return prepqual_or({prepqual_and({A(), B()}), prepqual_and({A(), C()})}); }, false,
         [] { return prepqual_and({A(), prepqual_or({B(), C()})}); }},
        {"(A AND B) OR A is A", [] { return prepqual_or({prepqual_and({A(), B()}), A()}); }, false, A},
        {"(A AND B) OR (A AND B AND C) is A AND B",
         [] { return prepqual_or({prepqual_and({A(), B()}), prepqual_and({A(), B(), C()})}); }, false,
         [] { return prepqual_and({A(), B()}); }},
        {"(A AND B) OR (C AND D) stays the same OR",
         [] { return prepqual_or({prepqual_and({A(), B()}), prepqual_and({C(), D()})}); }, false,
         [] { return prepqual_or({prepqual_and({A(), B()}), prepqual_and({C(), D()})}); }},
        {"a clause repeated in one arm: (A AND A AND B) OR (A AND C)",
         [] { return prepqual_or({prepqual_and({A(), A(), B()}), prepqual_and({A(), C()})}); }, false,
         [] { return prepqual_and({A(), prepqual_or({B(), C()})}); }},
        {"remaining arms of several clauses stay ANDs",
         [] {
             return prepqual_or({prepqual_and({A(), B(), C()}), prepqual_and({A(), D()})});
         },
         false, [] { return prepqual_and({A(), prepqual_or({prepqual_and({B(), C()}), D()})}); }},
        {"factoring inside an AND, and constants dropped first",
         [] {
             return prepqual_and({D(), prepqual_or({prepqual_and({A(), B()}), prepqual_bool(false),
                                                    prepqual_and({A(), C()})})});
         },
         false, [] { return prepqual_and({D(), A(), prepqual_or({B(), C()})}); }},
        {"NOT is not looked into", [] { return (Node *) make_notclause(prepqual_and({A(), prepqual_bool(true)})); },
         false, [] { return (Node *) make_notclause(prepqual_and({A(), prepqual_bool(true)})); }},
    };
    for (const PrepqualCase &c : cases) {
        SCOPED_TRACE(c.name);
        Node *input = c.input();
        Node *saved = (Node *) copyObject(input);
        Node *result = (Node *) canonicalize_qual((Expr *) input, c.is_check);
        EXPECT_TRUE(equal(result, c.expected())) << nodeToString(result);
        EXPECT_TRUE(equal(input, saved)) << "the input was changed";
    }
    EXPECT_EQ(canonicalize_qual(nullptr, false), nullptr);
}

TEST_F(PrepqualTest, Negations)
{
    add_oid_comparisons(false);
    Var *x = opt_var(1, 1);

    /* An operator with a negator is replaced by it, its arguments shared. */
    OpExpr *less = opt_op(OPT_OID_LT, x, opt_oid(5));
    less->location = 12;
    OpExpr *negated = (OpExpr *) negate_clause((Expr *) less);
    ASSERT_TRUE(IsA(negated, OpExpr));
    EXPECT_EQ(negated->opno, OPT_OID_GE);
    EXPECT_EQ(negated->opfuncid, InvalidOid);
    EXPECT_EQ(negated->args, less->args);
    EXPECT_EQ(negated->location, 12);

    /* x = ANY (array) becomes x <> ALL (array). */
    ScalarArrayOpExpr *any = opt_saop(OPT_OID_EQ, x, opt_oid_array({1, 2}));
    ScalarArrayOpExpr *all = (ScalarArrayOpExpr *) negate_clause((Expr *) any);
    ASSERT_TRUE(IsA(all, ScalarArrayOpExpr));
    EXPECT_EQ(all->opno, OPT_OID_NE);
    EXPECT_FALSE(all->useOr);

    /* Without a negator, a NOT. */
    OpExpr *unknown = opt_op(88699, x, opt_oid(5));
    Node *wrapped = (Node *) negate_clause((Expr *) unknown);
    EXPECT_TRUE(equal(wrapped, make_notclause((Node *) unknown)));

    const struct
    {
        const char *name;
        Node *input;
        Node *expected;
    } cases[] = {
        {"NOT TRUE", prepqual_bool(true), prepqual_bool(false)},
        {"NOT NULL is NULL", prepqual_null(), prepqual_null()},
        {"NOT NOT x is x", (Node *) make_notclause((Node *) x), (Node *) x},
        {"De Morgan on AND",
         prepqual_and({opt_op(OPT_OID_LT, x, opt_oid(5)), opt_op(OPT_OID_EQ, x, opt_oid(7))}),
         prepqual_or({opt_op(OPT_OID_GE, x, opt_oid(5)), opt_op(OPT_OID_NE, x, opt_oid(7))})},
        {"De Morgan on OR is not flattened again",
         prepqual_or({prepqual_or({opt_op(OPT_OID_LT, x, opt_oid(5))}), unknown}),
         prepqual_and({prepqual_and({opt_op(OPT_OID_GE, x, opt_oid(5))}),
                       make_notclause((Node *) unknown)})},
        {"IS NULL becomes IS NOT NULL", (Node *) opt_null_test(x, IS_NULL),
         (Node *) opt_null_test(x, IS_NOT_NULL)},
        {"a row IS NULL stays under a NOT", (Node *) opt_null_test(x, IS_NULL, true),
         (Node *) make_notclause((Node *) opt_null_test(x, IS_NULL, true))},
        {"IS TRUE becomes IS NOT TRUE", (Node *) opt_bool_test(x, IS_TRUE),
         (Node *) opt_bool_test(x, IS_NOT_TRUE)},
        {"IS NOT FALSE becomes IS FALSE", (Node *) opt_bool_test(x, IS_NOT_FALSE),
         (Node *) opt_bool_test(x, IS_FALSE)},
        {"IS UNKNOWN becomes IS NOT UNKNOWN", (Node *) opt_bool_test(x, IS_UNKNOWN),
         (Node *) opt_bool_test(x, IS_NOT_UNKNOWN)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(equal(negate_clause((Expr *) c.input), c.expected));
    }

    BooleanTest *bogus_test = opt_bool_test(x, IS_TRUE);
    bogus_test->booltesttype = (BoolTestKind) 9;
    BoolExpr *bogus_bool = opt_and({x});
    bogus_bool->boolop = (BoolOpKind) 7;
    const struct
    {
        Node *input;
        const char *message;
    } failures[] = {
        {nullptr, "can't negate an empty subexpression"},
        {(Node *) bogus_test, "unrecognized booltesttype: 9"},
        {(Node *) bogus_bool, "unrecognized boolop: 7"},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.message);
        ErrorData *error = capture_error([&] { (void) negate_clause((Expr *) f.input); });
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, f.message);
    }
}

} // namespace
