/*
 * amvalidate_test.cpp
 *    The routines shared by operator-class validators, over catalog rows registered with
 *    the system caches: grouping a family's operators and procedures by type pair (the two
 *    lists merged in one pass, numbers outside 1..63 ignored, unordered lists refused), the
 *    signature checks of support procedures and operators, and the search for a family's
 *    class of a given input type.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <memory>
#include <string>
#include <vector>

#include "access/amapi.h"
#include "access/amvalidate.h"
#include "catalog/qz_amop.h"
#include "catalog/qz_amproc.h"
#include "catalog/qz_opclass.h"
#include "catalog/qz_operator.h"
#include "catalog/qz_proc.h"
#include "catalog/qz_type.h"
#include "../../utils/cache/catalog_test_support.h"
#include "error_capture.h"
#include "utils/catcache.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

namespace {

constexpr Oid FAMILY = 1976;
constexpr Oid OTHER_FAMILY = 1977;

class AmValidateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "amvalidate test", MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
        locks_ = std::make_unique<LockSession>();
        catalogs_ = std::make_unique<CatalogFixture>();
        /* The validators need lists in index order: serve the caches' indexes. */
        catalogs_->add_index(AMOP_LAYOUT, 2653, {2, 3, 4, 5});
        catalogs_->add_index(AMPROC_LAYOUT, 2655, {2, 3, 4, 5});
        catalogs_->add_index(PROC_LAYOUT, 2690, {1});
        catalogs_->add_index(OPERATOR_LAYOUT, 2688, {1});
        catalogs_->add_index(OPCLASS_LAYOUT, 2686, {2, 3, 4});
        /* Binary coercibility reads the types and the casts between them. */
        catalogs_->add_index(TYPE_LAYOUT, 2703, {1});
        catalogs_->add_index(CAST_LAYOUT, 2661, {2, 3});
        IgnoreSystemIndexes = false;
    }

    void TearDown() override
    {
        catalogs_.reset();
        locks_.reset();
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
    }

    /* Members are registered under the family, in the order of the caches' indexes. */
    void add_operator_member(Oid left, Oid right, int16 strategy)
    {
        FormData_qz_amop row = {};
        row.amopfamily = FAMILY;
        row.amoplefttype = left;
        row.amoprighttype = right;
        row.amopstrategy = strategy;
        catalogs_->add_row(AMOP_LAYOUT, &row, sizeof(row));
    }

    void add_procedure_member(Oid left, Oid right, int16 number)
    {
        FormData_qz_amproc row = {};
        row.amprocfamily = FAMILY;
        row.amproclefttype = left;
        row.amprocrighttype = right;
        row.amprocnum = number;
        catalogs_->add_row(AMPROC_LAYOUT, &row, sizeof(row));
    }

    /* The groups of the registered members, as "left/right ops:bits procs:bits". */
    std::vector<std::string> groups()
    {
        CatCacheList *operators = SearchSysCacheList1(CACHE_AMOP_BY_STRATEGY, FAMILY);
        CatCacheList *procedures = SearchSysCacheList1(CACHE_AMPROC_BY_NUMBER, FAMILY);
        List *result = identify_opfamily_groups(operators, procedures);
        ReleaseSysCacheList(operators);
        ReleaseSysCacheList(procedures);

        std::vector<std::string> text;
        ListCell *cell;
        foreach (cell, result) {
            OpFamilyOpFuncGroup *group = (OpFamilyOpFuncGroup *) lfirst(cell);
            text.push_back(std::to_string(group->lefttype) + "/" +
                           std::to_string(group->righttype) + " ops:" +
                           std::to_string(group->operatorset) +
                           " procs:" + std::to_string(group->functionset));
        }
        return text;
    }

    /* Registers a base type with no cast to or from any other. */
    void add_base_type(Oid id)
    {
        FormData_qz_type row = {};
        row.oid = id;
        snprintf(NameStr(row.typname), NAMEDATALEN, "type%u", id);
        row.typlen = 4;
        row.typbyval = true;
        row.typtype = TYPTYPE_BASE;
        row.typcategory = 'N';
        row.typisdefined = true;
        row.typtypmod = -1;
        catalogs_->add_partial_row(TYPE_LAYOUT, &row, sizeof(row), 29);
    }

    /* Registers a function row with the given result and argument types. */
    void add_function(Oid id, Oid result, std::vector<Oid> arguments, bool returns_set = false)
    {
        Size size = sizeof(FormData_qz_proc) + arguments.size() * sizeof(Oid);
        FormData_qz_proc *row = (FormData_qz_proc *) palloc0(size);
        row->oid = id;
        row->prorettype = result;
        row->proretset = returns_set;
        row->pronargs = (int16) arguments.size();
        row->proargtypes.ndim = 1;
        row->proargtypes.elemtype = OIDOID;
        row->proargtypes.dim1 = (int) arguments.size();
        for (size_t i = 0; i < arguments.size(); i++)
            row->proargtypes.values[i] = arguments[i];
        SET_VARSIZE(&row->proargtypes, size - offsetof(FormData_qz_proc, proargtypes));
        catalogs_->add_row(PROC_LAYOUT, row, size);
    }

    void add_operator(Oid id, char kind, Oid left, Oid right, Oid result)
    {
        FormData_qz_operator row = {};
        row.oid = id;
        row.oprkind = kind;
        row.oprleft = left;
        row.oprright = right;
        row.oprresult = result;
        catalogs_->add_row(OPERATOR_LAYOUT, &row, sizeof(row));
    }

    void add_class(Oid id, Oid am_id, Oid family_id, Oid input_type)
    {
        FormData_qz_opclass row = {};
        row.oid = id;
        row.opcmethod = am_id;
        row.opcfamily = family_id;
        row.opcintype = input_type;
        catalogs_->add_row(OPCLASS_LAYOUT, &row, sizeof(row));
    }

    MemoryContext context_;
    MemoryContext saved_;
    std::unique_ptr<LockSession> locks_;
    std::unique_ptr<CatalogFixture> catalogs_;
};

/*
 * Operators and procedures of one type pair share a group; a pair with only procedures
 * (or only operators) still gets one; groups come in type-pair order, and numbers a
 * 64-bit set cannot hold are left out.
 */
TEST_F(AmValidateTest, MembersAreGroupedByTypePair)
{
    EXPECT_TRUE(groups().empty());

    /* In index order: type pairs compare as unsigned numbers (int8 20, int2 21, int4 23). */
    add_operator_member(INT8OID, INT4OID, 0); /* no strategy: ignored, group kept */
    add_operator_member(INT4OID, INT8OID, 1);
    add_operator_member(INT4OID, INT8OID, 3);
    for (int16 strategy = 1; strategy <= 5; strategy++)
        add_operator_member(INT4OID, INT4OID, strategy);
    add_operator_member(INT4OID, INT4OID, 64); /* beyond the set */
    add_procedure_member(INT8OID, INT8OID, 1); /* before every operator pair */
    add_procedure_member(INT2OID, INT2OID, 1); /* between two operator pairs */
    add_procedure_member(INT4OID, INT8OID, 63);
    add_procedure_member(INT4OID, INT4OID, 1);
    add_procedure_member(INT4OID, INT4OID, 2);

    std::vector<std::string> result = groups();
    std::vector<std::string> by_pair = {
        "20/20 ops:0 procs:2",
        "20/23 ops:0 procs:0",
        "21/21 ops:0 procs:2",
        "23/20 ops:10 procs:" + std::to_string(((uint64) 1) << 63),
        "23/23 ops:62 procs:6",
    };
    EXPECT_EQ(result, by_pair);
}

TEST_F(AmValidateTest, UnorderedListsAreRefused)
{
    add_operator_member(INT4OID, INT4OID, 1);
    CatCacheList *operators = SearchSysCacheList1(CACHE_AMOP_BY_STRATEGY, FAMILY);
    CatCacheList *procedures = SearchSysCacheList1(CACHE_AMPROC_BY_NUMBER, FAMILY);
    for (CatCacheList *unordered : {operators, procedures}) {
        unordered->ordered = false;
        ErrorData *error = capture_error([&] { identify_opfamily_groups(operators, procedures); });
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, "cannot validate operator family without ordered data");
        unordered->ordered = true;
    }
    ReleaseSysCacheList(operators);
    ReleaseSysCacheList(procedures);
}

TEST_F(AmValidateTest, SupportProcedureSignatures)
{
    add_function(1, INT4OID, {INT4OID, INT4OID});
    add_function(2, INT4OID, {INT4OID, INT4OID}, true);
    add_function(3, BOOLOID, {INT4OID, INT4OID});
    add_function(4, INT4OID, {INT4OID});
    add_function(5, INT4OID, {INT4OID, INT8OID});
    add_function(6, VOIDOID, {INTERNALOID});
    add_function(7, INT4OID, {INTERNALOID});
    add_function(8, VOIDOID, {INTERNALOID, INTERNALOID});
    add_base_type(INT4OID);
    add_base_type(INT8OID);

    struct Case
    {
        const char *shows;
        Oid function;
        bool exact;
        int min_args;
        int max_args;
        bool expected;
    };
    const Case cases[] = {
        {"result and both arguments match", 1, true, 2, 2, true},
        {"the same by binary coercion", 1, false, 2, 2, true},
        {"a set-returning function never fits", 2, true, 2, 2, false},
        {"another result type", 3, true, 2, 2, false},
        {"fewer arguments than the minimum", 4, true, 2, 2, false},
        {"an optional second argument may be absent", 4, true, 1, 2, true},
        {"more arguments than the maximum", 1, true, 1, 1, false},
        {"a second argument of another type", 5, true, 2, 2, false},
        {"and not binary-coercible either", 5, false, 2, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shows);
        EXPECT_EQ(check_amproc_signature(c.function, INT4OID, c.exact, c.min_args, c.max_args,
                                         (Oid) INT4OID, (Oid) INT4OID),
                  c.expected);
    }

    EXPECT_TRUE(check_amoptsproc_signature(6));
    EXPECT_FALSE(check_amoptsproc_signature(7)); /* must return void */
    EXPECT_FALSE(check_amoptsproc_signature(8)); /* exactly one argument */

    ErrorData *error = capture_error([] { check_amproc_signature(99, INT4OID, true, 0, 0); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cache lookup failed for function 99");
}

TEST_F(AmValidateTest, OperatorSignatures)
{
    add_operator(96, OPRKIND_INFIX, INT4OID, INT4OID, BOOLOID);
    add_operator(97, OPRKIND_PREFIX, InvalidOid, INT4OID, BOOLOID);

    EXPECT_TRUE(check_amop_signature(96, BOOLOID, INT4OID, INT4OID));
    EXPECT_FALSE(check_amop_signature(96, INT4OID, INT4OID, INT4OID));
    EXPECT_FALSE(check_amop_signature(96, BOOLOID, INT8OID, INT4OID));
    EXPECT_FALSE(check_amop_signature(96, BOOLOID, INT4OID, INT8OID));
    /* A prefix operator is never a member, whatever its types. */
    EXPECT_FALSE(check_amop_signature(97, BOOLOID, InvalidOid, INT4OID));

    ErrorData *error = capture_error([] { check_amop_signature(98, BOOLOID, INT4OID, INT4OID); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cache lookup failed for operator 98");
}

TEST_F(AmValidateTest, ClassOfAFamilyForAType)
{
    constexpr Oid HASH_AM = 405;
    add_class(1978, BTREE_AM_OID, FAMILY, INT4OID);
    add_class(1979, BTREE_AM_OID, OTHER_FAMILY, INT8OID);
    add_class(1980, HASH_AM, FAMILY, INT8OID);

    EXPECT_EQ(opclass_for_family_datatype(BTREE_AM_OID, FAMILY, INT4OID), 1978u);
    EXPECT_EQ(opclass_for_family_datatype(BTREE_AM_OID, FAMILY, INT8OID), InvalidOid);
    EXPECT_EQ(opclass_for_family_datatype(HASH_AM, FAMILY, INT8OID), 1980u);

    EXPECT_TRUE(opfamily_can_sort_type(FAMILY, INT4OID));
    EXPECT_TRUE(opfamily_can_sort_type(OTHER_FAMILY, INT8OID));
    /* Only B-tree classes sort: the hash class of the family does not count. */
    EXPECT_FALSE(opfamily_can_sort_type(FAMILY, INT8OID));
}

} // namespace
