/*
 * lsyscache_test.cpp
 *    The catalog lookup functions: width estimates of types by their maximum size, and the
 *    properties of operators, functions and operator classes read through the system caches,
 *    with the neutral answer or the error each gives for a missing row.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <memory>

#include "catalog_test_support.h"
#include "catalog/qz_type.h"
#include "error_capture.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"

namespace {

constexpr Oid BPCHAR = 1042;
constexpr Oid VARCHAR = 1043;

class LookupTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "lsyscache test", MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
        session_ = std::make_unique<CatalogSession>();
    }

    void TearDown() override
    {
        session_.reset();
        placeholder_catalog_clear();
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
    }

    CatalogFixture &catalogs() { return session_->catalogs(); }

    void add_type(Oid oid, int16 length)
    {
        PlaceholderTypeRow row = {};
        row.oid = oid;
        row.name = "t";
        row.typlen = length;
        placeholder_catalog_add_type(&row);
    }

    MemoryContext context_;
    MemoryContext saved_;
    std::unique_ptr<CatalogSession> session_;
};

/* A fixed length is the answer; a bounded variable-width type is assumed half full past 32. */
TEST_F(LookupTest, TypeWidthEstimates)
{
    add_type(INT4OID, 4);
    add_type(VARCHAR, -1);
    add_type(BPCHAR, -1);
    struct Case
    {
        const char *shows;
        Oid type;
        int32 typmod;
        int32 width;
    };
    /* varchar(n) has typmod n + 4 and takes at most n + 4 bytes in a one-byte encoding. */
    const Case cases[] = {
        {"a fixed-length type", INT4OID, -1, 4},
        {"at most 100 bytes", VARCHAR, 100, 66},
        {"at most 20 bytes, taken whole", VARCHAR, 20, 20},
        {"at most 5,000 bytes", VARCHAR, 5000, 516},
        {"no known maximum", VARCHAR, -1, 32},
        {"blank-padded, its maximum whatever it is", BPCHAR, 5000, 5000},
        {"a type that does not exist counts as variable-width", 99999, -1, 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shows);
        EXPECT_EQ(get_typavgwidth(c.type, c.typmod), c.width);
    }
}

/* Operator and function properties, and what a missing row gives. */
TEST_F(LookupTest, OperatorsAndFunctions)
{
    FormData_qz_proc function = {};
    function.oid = 65;
    function.prorettype = BOOLOID;
    function.proisstrict = true;
    function.provolatile = 'i';
    function.proparallel = 's';
    function.prokind = 'f';
    function.pronargs = 2;
    function.proargtypes.ndim = 1;
    function.proargtypes.dim1 = 0;
    function.proargtypes.elemtype = OIDOID;
    SET_VARSIZE(&function.proargtypes, sizeof(oidvector));
    catalogs().add_row(PROC_LAYOUT, &function, sizeof(function));

    FormData_qz_operator equal = {};
    equal.oid = 96;
    equal.oprleft = INT4OID;
    equal.oprright = INT4OID;
    equal.oprresult = BOOLOID;
    equal.oprcom = 96;
    equal.oprnegate = 518;
    equal.oprcode = 65;
    catalogs().add_row(OPERATOR_LAYOUT, &equal, sizeof(equal));
    FormData_qz_operator shell = {};
    shell.oid = 600;
    catalogs().add_row(OPERATOR_LAYOUT, &shell, sizeof(shell));

    EXPECT_EQ(get_op_rettype(96), BOOLOID);
    EXPECT_EQ(get_commutator(96), 96u);
    EXPECT_EQ(get_negator(96), 518u);
    EXPECT_EQ(get_negator(12345), InvalidOid);
    Oid left, right;
    op_input_types(96, &left, &right);
    EXPECT_EQ(left, INT4OID);
    EXPECT_EQ(right, INT4OID);
    EXPECT_TRUE(op_strict(96));
    EXPECT_EQ(op_volatile(96), 'i');

    EXPECT_EQ(get_func_rettype(65), BOOLOID);
    EXPECT_EQ(get_func_nargs(65), 2);
    EXPECT_EQ(func_parallel(65), 's');
    EXPECT_EQ(get_func_namespace(12345), InvalidOid);

    struct Failure
    {
        const char *message;
        void (*call)();
    };
    const Failure failures[] = {
        {"cache lookup failed for operator 12345",
         [] {
             Oid l, r;
             op_input_types(12345, &l, &r);
         }},
        {"operator 600 does not exist", [] { op_strict(600); }},
        {"operator 12345 does not exist", [] { op_volatile(12345); }},
        {"cache lookup failed for function 12345", [] { get_func_rettype(12345); }},
        {"cache lookup failed for opclass 12345", [] { get_opclass_family(12345); }},
    };
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.message);
        ErrorData *error = capture_error(f.call);
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, f.message);
    }
}

TEST_F(LookupTest, OperatorClasses)
{
    FormData_qz_opclass opclass = {};
    opclass.oid = 1978;
    opclass.opcmethod = 403;
    opclass.opcfamily = 1976;
    opclass.opcintype = INT4OID;
    catalogs().add_row(OPCLASS_LAYOUT, &opclass, sizeof(opclass));

    EXPECT_EQ(get_opclass_family(1978), 1976u);
    EXPECT_EQ(get_opclass_input_type(1978), INT4OID);
    EXPECT_EQ(get_opclass_method(1978), 403u);
    Oid family = 1, input = 1;
    EXPECT_TRUE(get_opclass_opfamily_and_input_type(1978, &family, &input));
    EXPECT_EQ(family, 1976u);
    EXPECT_FALSE(get_opclass_opfamily_and_input_type(1979, &family, &input));
}

} // namespace
