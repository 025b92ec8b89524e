/*
 * parse_oper_test.cpp
 *    Operator resolution against memory catalogs holding the operators of each case: exact
 *    matches with untyped and domain operands, candidate selection for binary and prefix
 *    operators with their errors, the lookup cache (search path in the key, flushed by
 *    catalog changes), the strict lookup, OpExpr and op ANY/ALL (array) nodes with their
 *    errors, and a type's default sort and group operators.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <functional>

#include "parser/parse_func.h"
#include "parser/parse_oper.h"
#include "resolution_test_support.h"
#include "utils/catcache.h"
#include "utils/lsyscache.h"

namespace {

using namespace resolution;

class ParseOperTest : public ResolutionFixture
{
protected:
    void SetUp() override
    {
        ResolutionFixture::SetUp();
        binary(120001, "=", kInt4, kInt4);
        binary(120002, "=", kInt8, kInt8);
        binary(120003, "+", kInt4, kInt4, kInt4);
        binary(120004, "+", kInt8, kInt8, kInt8);
        binary(120005, "#", kInt4, kInt4, kInt4); /* not boolean, for ANY */
        prefix(120011, "-", kInt4, kInt4);
        prefix(120012, "-", kFloat8, kFloat8);
        prefix(120013, "~", kInt4, kInt4);
        binary(120021, "===", kInt4, kInt4, kBool, kPublic);
        binary(120022, "===", kInt4, kInt4, kBool, kOther);
        /* A shell: declared by name, never defined. */
        add_operator(120031, "<<<", kInt4, kInt4, kBool, InvalidOid);
        add_routine(120041, "gen_op", {kInt4, kInt4}, {.result = kInt4, .retset = true});
        add_operator(120041, "%%", kInt4, kInt4, kInt4, 120041);
    }

    /* An operator with an implementing function of its own (same identifier). */
    void binary(Oid oid, const char *name, Oid left, Oid right, Oid result = kBool,
                Oid nsp = kPublic)
    {
        add_routine(oid, "op_function", {left, right}, {.result = result});
        add_operator(oid, name, left, right, result, oid, nsp);
    }

    void prefix(Oid oid, const char *name, Oid right, Oid result)
    {
        add_routine(oid, "op_function", {right}, {.result = result});
        add_operator(oid, name, InvalidOid, right, result, oid);
    }

    static List *name(const char *text) { return list_make1(makeString(pstrdup(text))); }

    Oid resolve(const char *text, Oid left, Oid right)
    {
        Operator tuple = oper(&pstate_, name(text), left, right, true, kLocation);
        if (tuple == nullptr)
            return InvalidOid;
        Oid result = oprid(tuple);
        ReleaseSysCache(tuple);
        return result;
    }

    Oid resolve_prefix(const char *text, Oid operand)
    {
        Operator tuple = left_oper(&pstate_, name(text), operand, true, kLocation);
        if (tuple == nullptr)
            return InvalidOid;
        Oid result = oprid(tuple);
        ReleaseSysCache(tuple);
        return result;
    }

    static void set_path(const char *path)
    {
        set_config_option("search_path", path, QZC_USERSET, QZC_S_SESSION, ACTION_SET, true,
                          ERROR, false);
    }
};

TEST_F(ParseOperTest, BinaryAndPrefixResolution)
{
    struct Case
    {
        const char *what;
        const char *name;
        Oid left; /* invalid: prefix */
        Oid right;
        Oid expected;
    };
    const Case cases[] = {
        {"an untyped operand takes the other's type", "=", kInt4, kUnknown, 120001},
        {"a domain's base type is tried on both sides", "=", kPosint, kUnknown, 120001},
        {"candidates: both operands convert to int8 only", "=", kInt4, kInt8, 120002},
        {"prefix: an untyped operand prefers float8", "-", InvalidOid, kUnknown, 120012},
        {"prefix: exact", "-", InvalidOid, kInt4, 120011},
        {"prefix: the only candidate still has to take the operand", "~", InvalidOid, kText,
         InvalidOid},
        {"no operator of the name", "!!", kInt4, kInt4, InvalidOid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Oid found = OidIsValid(c.left) || c.expected == 120001 || c.expected == 120002 ||
                            strcmp(c.name, "!!") == 0
                        ? resolve(c.name, c.left, c.right)
                        : resolve_prefix(c.name, c.right);
        EXPECT_EQ(found, c.expected);
    }
}

TEST_F(ParseOperTest, ResolutionErrors)
{
    constexpr int at = kLocation + 1;
    struct Case
    {
        const char *what;
        std::function<void()> body;
        ResolutionError error;
    };
    const Case cases[] = {
        {"two candidates no stage separates",
         [&] { oper(&pstate_, name("+"), kInt2, kInt2, false, kLocation); },
         {"42725", typed("operator is not unique: %t + %t", {kInt2, kInt2}),
          "Could not choose a best candidate operator. You might need to add explicit type "
          "casts.",
          at}},
        {"no binary operator takes the operands",
         [&] { oper(&pstate_, name("="), kText, kInt4, false, kLocation); },
         {"42883", typed("operator does not exist: %t = %t", {kText, kInt4}),
          "No operator matches the given name and argument types. You might need to add "
          "explicit type casts.",
          at}},
        {"a prefix operator on an untyped literal that matches nothing",
         [&] { left_oper(&pstate_, name("!!"), kUnknown, false, kLocation); },
         {"42883", typed("operator does not exist: !! %t", {kUnknown}),
          "No operator matches the given name and argument type. You might need to add an "
          "explicit type cast.",
          at}},
        {"the strict lookup refuses a run-time conversion",
         [&] { compatible_oper(&pstate_, name("="), kInt2, kInt4, false, kLocation); },
         {"42883", typed("operator requires run-time type coercion: %t = %t", {kInt2, kInt4}),
          "", at}},
        {"a shell operator", [&] {
             make_op(&pstate_, name("<<<"), argument(kInt4), argument(kInt4), nullptr,
                     kLocation);
         },
         {"42883", typed("operator is only a shell: %t <<< %t", {kInt4, kInt4}), "", at}},
        {"a postfix operator",
         [&] { make_op(&pstate_, name("-"), argument(kInt4), nullptr, nullptr, kLocation); },
         {"42601", "postfix operators are not supported", "", 0}},
        {"ANY over something that is no array", [&] {
             make_scalar_array_op(&pstate_, name("="), true, argument(kInt4), argument(kInt4),
                                  kLocation);
         },
         {"42809", "op ANY/ALL (array) requires array on right side", "", at}},
        {"ANY with an operator that yields no boolean", [&] {
             make_scalar_array_op(&pstate_, name("#"), true, argument(kInt4),
                                  argument(kInt4Array), kLocation);
         },
         {"42809", "op ANY/ALL (array) requires operator to yield boolean", "", at}},
        {"a set-returning operator in WHERE", [&] {
             pstate_.exprKind = EXPR_KIND_WHERE;
             make_op(&pstate_, name("%%"), argument(kInt4), argument(kInt4), nullptr,
                     kLocation);
         },
         {"0A000", "set-returning functions are not allowed in WHERE", "", at}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error_of(c.body), c.error);
    }
    /* The lookups that only may fail return nothing. */
    EXPECT_EQ(compatible_oper_opid(name("="), kInt2, kInt4, true), InvalidOid);
    EXPECT_EQ(compatible_oper_opid(name("="), kInt4, kInt4, true), 120001u);
}

TEST_F(ParseOperTest, CacheKeysOnSearchPathAndForgetsOnCatalogChange)
{
    set_path("public");
    EXPECT_EQ(resolve("===", kInt4, kInt4), 120021u);
    set_path("other");
    EXPECT_EQ(resolve("===", kInt4, kInt4), 120022u);
    set_path("public");
    EXPECT_EQ(resolve("===", kInt4, kInt4), 120021u);

    /* int2 + int8 goes through the int8 operator until an exact one appears. */
    EXPECT_EQ(resolve("+", kInt2, kInt8), 120004u);
    binary(120051, "+", kInt2, kInt8, kInt8);
    EXPECT_EQ(resolve("+", kInt2, kInt8), 120004u); /* remembered */
    CallSyscacheCallbacks(CACHE_CAST_BY_TYPES, 0);
    EXPECT_EQ(resolve("+", kInt2, kInt8), 120051u);
    EXPECT_EQ(resolve("+", kInt4, kInt8), 120004u);
    binary(120052, "+", kInt4, kInt8, kInt8);
    EXPECT_EQ(resolve("+", kInt4, kInt8), 120004u);
    CallSyscacheCallbacks(CACHE_OPERATOR_BY_NAME, 0);
    EXPECT_EQ(resolve("+", kInt4, kInt8), 120052u);

    /* A search path longer than the key holds still resolves, without caching. */
    std::string path = "public";
    for (int i = 0; i < 16; i++)
        path += ", other";
    set_path(path.c_str());
    EXPECT_EQ(resolve("===", kInt4, kInt4), 120021u);
}

/* References other than the caller's own on the operator's cached row. */
int
oper_row_references(Oid operator_id)
{
    HeapTuple tuple = SearchSysCache1(CACHE_OPERATOR_BY_OID, ObjectIdGetDatum(operator_id));
    const CatCacheEntry *entry =
        (const CatCacheEntry *) ((char *) tuple - offsetof(CatCacheEntry, tuple));
    int others = entry->ref_count - 1;
    ReleaseSysCache(tuple);
    return others;
}

TEST_F(ParseOperTest, FailuresLeaveNoReferenceAndNoCacheEntry)
{
    /* Errors raised after the row was fetched release it. */
    error_of([&] {
        make_op(&pstate_, name("<<<"), argument(kInt4), argument(kInt4), nullptr, kLocation);
    });
    EXPECT_EQ(oper_row_references(120031), 0);
    error_of([&] {
        make_scalar_array_op(&pstate_, name("#"), true, argument(kInt4), argument(kInt4Array),
                             kLocation);
    });
    EXPECT_EQ(oper_row_references(120005), 0);
    pstate_.exprKind = EXPR_KIND_WHERE;
    error_of([&] {
        make_op(&pstate_, name("%%"), argument(kInt4), argument(kInt4), nullptr, kLocation);
    });
    EXPECT_EQ(oper_row_references(120041), 0);

    /* A failed lookup is not remembered: the operator is found once it exists. */
    EXPECT_NE(error_of([&] { oper(&pstate_, name("@@"), kInt4, kInt4, false, kLocation); }),
              ResolutionError{});
    binary(120061, "@@", kInt4, kInt4);
    EXPECT_EQ(resolve("@@", kInt4, kInt4), 120061u);
}

TEST_F(ParseOperTest, OperatorNodes)
{
    /* Operands are converted to the chosen operator's types. */
    OpExpr *sum = (OpExpr *) make_op(&pstate_, name("+"), argument(kInt2), argument(kInt4),
                                     nullptr, kLocation);
    ASSERT_TRUE(IsA(sum, OpExpr));
    EXPECT_EQ(sum->opno, 120003u);
    EXPECT_EQ(sum->opfuncid, 120003u);
    EXPECT_EQ(sum->opresulttype, kInt4);
    EXPECT_EQ(exprType((Node *) linitial(sum->args)), kInt4);

    OpExpr *negated = (OpExpr *) make_op(&pstate_, name("-"), nullptr, argument(kInt4),
                                         nullptr, kLocation);
    EXPECT_EQ(negated->opno, 120011u);
    EXPECT_EQ(list_length(negated->args), 1);

    /* A set-returning operator in the select list is accepted and becomes the last SRF. */
    pstate_.hasTargetSRFs = false;
    Node *generated = make_op(&pstate_, name("%%"), argument(kInt4), argument(kInt4), nullptr,
                              kLocation);
    EXPECT_TRUE(((OpExpr *) generated)->opretset);
    EXPECT_TRUE(pstate_.hasTargetSRFs);
    EXPECT_EQ(pstate_.lastSrf, generated);

    /* x = ANY('{...}'): the literal becomes an array of the operator's right type. */
    Const *literal = (Const *) argument(kUnknown);
    literal->constvalue = CStringGetDatum("{1,2}");
    ScalarArrayOpExpr *any = (ScalarArrayOpExpr *) make_scalar_array_op(
        &pstate_, name("="), true, argument(kInt4), (Node *) literal, kLocation);
    ASSERT_TRUE(IsA(any, ScalarArrayOpExpr));
    EXPECT_EQ(any->opno, 120001u);
    EXPECT_TRUE(any->useOr);
    EXPECT_EQ(any->hashfuncid, InvalidOid);
    EXPECT_EQ(exprType((Node *) list_nth(any->args, 1)), kInt4Array);

    ScalarArrayOpExpr *all = (ScalarArrayOpExpr *) make_scalar_array_op(
        &pstate_, name("="), false, argument(kInt4), argument(kInt8Array), kLocation);
    EXPECT_EQ(all->opno, 120002u);
    EXPECT_FALSE(all->useOr);
    EXPECT_EQ(exprType((Node *) linitial(all->args)), kInt8);
}

TEST_F(ParseOperTest, SortGroupOperatorsOfATypeWithoutOrdering)
{
    /* color has no operator classes at all: each missing operator is reported only when asked. */
    Oid equality = 1;
    bool hashable = true;
    EXPECT_EQ(error_of([&] {
                  get_sort_group_operators(kColor, false, false, false, nullptr, &equality,
                                           nullptr, &hashable);
              }),
              ResolutionError{});
    EXPECT_EQ(equality, InvalidOid);
    EXPECT_FALSE(hashable);
    EXPECT_EQ(error_of([&] {
                  get_sort_group_operators(kColor, true, false, false, nullptr, nullptr,
                                           nullptr, nullptr);
              }),
              (ResolutionError{"42883",
                               typed("could not identify an ordering operator for type %t",
                                     {kColor}),
                               "Use an explicit ordering operator or modify the query.", 0}));
    EXPECT_EQ(error_of([&] {
                  get_sort_group_operators(kColor, false, true, false, nullptr, nullptr,
                                           nullptr, nullptr);
              }),
              (ResolutionError{"42883",
                               typed("could not identify an equality operator for type %t",
                                     {kColor}),
                               "", 0}));
}

} // namespace
