/*
 * typcache_test.cpp
 *    The type cache over in-memory catalogs: equality, ordering and hashing of base types,
 *    arrays, the record pseudo-type and composites (dropped columns ignored), the effect of
 *    operator-class invalidation, enum order with values added later, domain constraints in
 *    their order, and the record type registry, locally and shared between two processes.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <memory>

#include "catalog_test_support.h"
#include "error_capture.h"
#include "forked_child.h"
#include "access/session.h"
#include "catalog/qz_constraint.h"
#include "catalog/qz_enum.h"
#include "catalog/qz_range.h"
#include "catalog/qz_type.h"
#include "lib/dshash.h"
#include "nodes/makefuncs.h"
#include "utils/dsa.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/typcache.h"

namespace {

/* Types of the fixture. */
constexpr Oid TC_INT = 70001;      /* ordered and hashable */
constexpr Oid TC_HASHONLY = 70002; /* only a hash class */
constexpr Oid TC_OPAQUE = 70003;   /* no classes at all */
constexpr Oid TC_INT_ARRAY = 70004;
constexpr Oid TC_OPAQUE_ARRAY = 70005;
constexpr Oid TC_COMPOSITE = 70006;
constexpr Oid TC_COMPOSITE_REL = 70106;
constexpr Oid TC_ENUM = 70007;
constexpr Oid TC_DOMAIN = 70008;
constexpr Oid TC_DERIVED_DOMAIN = 70009;
constexpr Oid TC_PLAIN_DOMAIN = 70010;
constexpr Oid TC_RANGE = 70011;
constexpr Oid TC_MULTIRANGE = 70012;
constexpr Oid TC_ROW_DOMAIN = 70013;

/* Operators and functions. */
constexpr Oid TC_INT_EQ = 71001, TC_INT_LT = 71002, TC_INT_GT = 71003;
constexpr Oid TC_INT_CMP = 351 /* a built-in comparison */, TC_INT_HASH = 71102, TC_INT_HASH_EXT = 71103;
constexpr Oid TC_HASHONLY_EQ = 71004, TC_HASHONLY_BTREE_EQ = 71005;
constexpr Oid TC_HASHONLY_HASH = 71104;
constexpr Oid ARRAY_EQ = 1070, ARRAY_LT = 1072, RECORD_EQ = 2988, RECORD_LT = 2990;
constexpr Oid BTARRAYCMP = 382, HASH_ARRAY = 626, BTRECORDCMP = 2987, HASH_RECORD = 6192;

constexpr Oid BTREE = 403, HASH = 405;

/* The message of the ERROR the body raises, or "" when it raises none. */
template <typename Body>
std::string
typcache_error_of(Body body)
{
    ErrorData *error = capture_error(body);
    return error != nullptr ? error->message : "";
}

class TypeCacheTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "typcache test", MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
        session_ = std::make_unique<CatalogSession>();
        build_fixture();
    }

    void TearDown() override
    {
        /* The cache outlives the test: make it forget what pointed into the test's memory. */
        InvalidateSystemCaches();
        session_.reset();
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
    }

    CatalogFixture &catalogs() { return session_->catalogs(); }

    void add_type(Oid oid, const char *name, char kind, int16 length, Oid element = InvalidOid,
                  Oid relid = InvalidOid, Oid base = InvalidOid, bool not_null = false)
    {
        FormData_qz_type row = {};
        row.oid = oid;
        namestrcpy(&row.typname, name);
        row.typlen = length;
        row.typbyval = length > 0 && length <= 8;
        row.typtype = kind;
        row.typisdefined = true;
        row.typdelim = ',';
        row.typrelid = relid;
        row.typelem = element;
        row.typsubscript = OidIsValid(element) ? 6179 : InvalidOid;
        row.typalign = 'i';
        row.typstorage = length == -1 ? 'x' : 'p';
        row.typnotnull = not_null;
        row.typbasetype = base;
        row.typtypmod = -1;
        add_struct_prefix(TYPE_LAYOUT, &row, sizeof(row), 29);
    }

    void add_struct_prefix(const CatalogLayout &layout, const void *row, Size size, int columns,
                           int text_column = 0, const char *text = nullptr)
    {
        std::map<int, const char *> texts;
        if (text_column > 0)
            texts[text_column] = text;
        catalogs().add_partial_row(layout, row, size, columns, texts);
    }

    void add_opclass(Oid oid, Oid method, Oid family, Oid input, bool announce = true)
    {
        FormData_qz_opclass row = {};
        row.oid = oid;
        row.opcmethod = method;
        snprintf(NameStr(row.opcname), NAMEDATALEN, "class%u", oid);
        row.opcfamily = family;
        row.opcintype = input;
        row.opcdefault = true;
        catalogs().add_row(OPCLASS_LAYOUT, &row, sizeof(row), announce);
    }

    void add_member(Oid family, Oid method, Oid type, int16 strategy, Oid op, bool announce = true)
    {
        FormData_qz_amop row = {};
        row.oid = ++next_row_oid_;
        row.amopfamily = family;
        row.amoplefttype = type;
        row.amoprighttype = type;
        row.amopstrategy = strategy;
        row.amoppurpose = 's';
        row.amopopr = op;
        row.amopmethod = method;
        catalogs().add_row(AMOP_LAYOUT, &row, sizeof(row), announce);
    }

    void add_support(Oid family, Oid type, int16 number, Oid function)
    {
        FormData_qz_amproc row = {};
        row.oid = ++next_row_oid_;
        row.amprocfamily = family;
        row.amproclefttype = type;
        row.amprocrighttype = type;
        row.amprocnum = number;
        row.amproc = function;
        catalogs().add_row(AMPROC_LAYOUT, &row, sizeof(row));
    }

    /* An ordered family (btree) and a hashing family (hash) over one input type. */
    void add_btree(Oid opclass, Oid family, Oid input, Oid eq, Oid lt, Oid gt, Oid cmp)
    {
        add_opclass(opclass, BTREE, family, input);
        add_member(family, BTREE, input, 1, lt);
        add_member(family, BTREE, input, 3, eq);
        add_member(family, BTREE, input, 5, gt);
        add_support(family, input, 1, cmp);
    }

    void add_hash(Oid opclass, Oid family, Oid input, Oid eq, Oid hash, Oid hash_extended)
    {
        add_opclass(opclass, HASH, family, input);
        add_member(family, HASH, input, 1, eq);
        add_support(family, input, 1, hash);
        if (OidIsValid(hash_extended))
            add_support(family, input, 2, hash_extended);
    }

    void add_operator(Oid oid, Oid function)
    {
        FormData_qz_operator row = {};
        row.oid = oid;
        row.oprcode = function;
        catalogs().add_row(OPERATOR_LAYOUT, &row, sizeof(row));
    }

    void build_fixture()
    {
        add_type(TC_INT, "tcint", 'b', 4);
        add_type(TC_HASHONLY, "tchashonly", 'b', 4);
        add_type(TC_OPAQUE, "tcopaque", 'b', 4);
        add_type(TC_INT_ARRAY, "_tcint", 'b', -1, TC_INT);
        add_type(TC_OPAQUE_ARRAY, "_tcopaque", 'b', -1, TC_OPAQUE);
        add_type(TC_COMPOSITE, "tcrow", 'c', -1, InvalidOid, TC_COMPOSITE_REL);
        add_type(RECORDOID, "record", 'p', -1);
        add_type(TC_ENUM, "tcenum", 'e', 4);

        add_btree(72001, 73001, TC_INT, TC_INT_EQ, TC_INT_LT, TC_INT_GT, TC_INT_CMP);
        add_hash(72002, 73002, TC_INT, TC_INT_EQ, TC_INT_HASH, TC_INT_HASH_EXT);
        add_hash(72003, 73003, TC_HASHONLY, TC_HASHONLY_EQ, TC_HASHONLY_HASH, InvalidOid);
        add_btree(72004, 73004, ANYARRAYOID, ARRAY_EQ, ARRAY_LT, 1073, BTARRAYCMP);
        add_hash(72005, 73005, ANYARRAYOID, ARRAY_EQ, HASH_ARRAY, InvalidOid);
        add_btree(72006, 73006, RECORDOID, RECORD_EQ, RECORD_LT, 2991, BTRECORDCMP);
        add_hash(72007, 73007, RECORDOID, RECORD_EQ, HASH_RECORD, InvalidOid);

        /* The composite's second column is of a type without equality, but dropped. */
        Relation composite = make_relation(TC_COMPOSITE_REL, "tcrow", RELKIND_COMPOSITE_TYPE,
                                           {KIND_INT4, KIND_INT4});
        TupleDescAttr(composite->rd_att, 0)->atttypid = TC_INT;
        TupleDescAttr(composite->rd_att, 1)->atttypid = TC_OPAQUE;
        TupleDescAttr(composite->rd_att, 1)->attisdropped = true;
        composite->rd_att->row_type = TC_COMPOSITE;
        composite->rd_att->reference_count = 1; /* the relation cache's own count */
        placeholder_relcache_add(composite);
        composite_ = composite;
    }

    Relation composite_ = nullptr;
    Oid next_row_oid_ = 79000;
    MemoryContext context_;
    MemoryContext saved_;
    std::unique_ptr<CatalogSession> session_;
};

/* What each kind of type gets for equality, ordering and hashing. */
TEST_F(TypeCacheTest, OperatorsAndSupportByKindOfType)
{
    struct Case
    {
        const char *shows;
        Oid type;
        Oid eq, lt, cmp, hash;
    };
    const Case cases[] = {
        {"an ordered, hashable base type", TC_INT, TC_INT_EQ, TC_INT_LT, TC_INT_CMP,
         TC_INT_HASH},
        {"only a hash class: equality from the hash family", TC_HASHONLY, TC_HASHONLY_EQ,
         InvalidOid, InvalidOid, TC_HASHONLY_HASH},
        {"no class at all", TC_OPAQUE, InvalidOid, InvalidOid, InvalidOid, InvalidOid},
        {"an array of an ordered, hashable element", TC_INT_ARRAY, ARRAY_EQ, ARRAY_LT,
         BTARRAYCMP, HASH_ARRAY},
        {"an array whose element has no equality gets none", TC_OPAQUE_ARRAY, InvalidOid,
         InvalidOid, InvalidOid, InvalidOid},
        {"record: equality and comparison, no hashing", RECORDOID, RECORD_EQ, RECORD_LT,
         BTRECORDCMP, InvalidOid},
        {"a composite ignores its dropped column", TC_COMPOSITE, RECORD_EQ, RECORD_LT,
         BTRECORDCMP, HASH_RECORD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shows);
        TypeCacheRecord *entry = lookup_type_cache(
            c.type, TCR_EQ_OPERATOR | TCR_LT_OPERATOR | TCR_CMP_FUNCTION | TCR_HASH_FUNCTION);
        EXPECT_EQ(entry->type_oid, c.type);
        EXPECT_EQ(entry->eq_operator, c.eq);
        EXPECT_EQ(entry->lt_operator, c.lt);
        EXPECT_EQ(entry->cmp_function, c.cmp);
        EXPECT_EQ(entry->hash_function, c.hash);
        /* A second lookup gives the same entry, at the same address. */
        EXPECT_EQ(lookup_type_cache(c.type, TCR_EQ_OPERATOR), entry);
    }
}

/* A B-tree class added later changes nothing until an operator-class invalidation. */
TEST_F(TypeCacheTest, BtreeClassAddedLaterCountsOnlyAfterInvalidation)
{
    TypeCacheRecord *entry = lookup_type_cache(TC_HASHONLY, TCR_EQ_OPERATOR);
    ASSERT_EQ(entry->eq_operator, TC_HASHONLY_EQ);

    add_opclass(72008, BTREE, 73008, TC_HASHONLY, false);
    add_member(73008, BTREE, TC_HASHONLY, 3, TC_HASHONLY_BTREE_EQ, false);
    ResetCatalogCaches(); /* the rows are visible to lookups, the type cache is not told */
    EXPECT_EQ(lookup_type_cache(TC_HASHONLY, TCR_EQ_OPERATOR)->eq_operator, TC_HASHONLY_EQ);

    CallSyscacheCallbacks(CACHE_OPCLASS_BY_OID, 0);
    EXPECT_EQ(lookup_type_cache(TC_HASHONLY, TCR_EQ_OPERATOR)->eq_operator,
              TC_HASHONLY_BTREE_EQ);
    /* The hash function no longer matches the new equality operator. */
    EXPECT_EQ(lookup_type_cache(TC_HASHONLY, TCR_HASH_FUNCTION)->hash_function, InvalidOid);
}

/* Lookup errors, and an entry that survives a failed lookup. */
TEST_F(TypeCacheTest, MissingAndShellTypes)
{
    FormData_qz_type shell = {};
    shell.oid = 70020;
    namestrcpy(&shell.typname, "tcshell");
    shell.typtype = 'p';
    add_struct_prefix(TYPE_LAYOUT, &shell, sizeof(shell), 29);
    EXPECT_EQ(typcache_error_of([] { lookup_type_cache(70099, 0); }),
              "type with OID 70099 does not exist");
    EXPECT_EQ(typcache_error_of([] { lookup_type_cache(70020, 0); }),
              "type \"tcshell\" is only a shell");
    AtEOXact_TypeCache();
    EXPECT_EQ(lookup_type_cache(TC_INT, TCR_EQ_OPERATOR)->eq_operator, TC_INT_EQ);
}

/* A composite's descriptor is dropped by a relation invalidation and loaded again. */
TEST_F(TypeCacheTest, CompositeDescriptorFollowsRelationInvalidation)
{
    TypeCacheRecord *entry = lookup_type_cache(TC_COMPOSITE, TCR_ROW_DESC | TCR_EQ_OPERATOR);
    ASSERT_EQ(entry->row_desc, composite_->rd_att);
    uint64 first_id = entry->row_desc_id;
    EXPECT_GE(first_id, 2u);
    EXPECT_EQ(composite_->rd_att->reference_count, 2);

    FormData_qz_class class_row = {};
    class_row.oid = TC_COMPOSITE_REL;
    namestrcpy(&class_row.relname, "tcrow");
    class_row.reltype = TC_COMPOSITE;
    class_row.relkind = RELKIND_COMPOSITE_TYPE;
    catalogs().add_row(CLASS_LAYOUT, &class_row, sizeof(class_row));
    CacheInvalidateRelcacheByRelid(TC_COMPOSITE_REL);
    CommandCounterIncrement();
    EXPECT_EQ(entry->row_desc, nullptr);
    EXPECT_EQ(entry->row_desc_id, 0u);
    EXPECT_EQ(composite_->rd_att->reference_count, 1);
    EXPECT_EQ(entry->status & TCS_EQ_DONE, 0);

    lookup_type_cache(TC_COMPOSITE, TCR_ROW_DESC);
    EXPECT_EQ(entry->row_desc, composite_->rd_att);
    EXPECT_GT(entry->row_desc_id, first_id);
    EXPECT_EQ(assign_record_type_identifier(TC_COMPOSITE, -1), entry->row_desc_id);
}

/* Enum order: by OID where members were made in order, by sort position otherwise. */
TEST_F(TypeCacheTest, EnumOrderWithValuesAddedLater)
{
    auto add_label = [&](Oid oid, float4 order, const char *label) {
        FormData_qz_enum row = {};
        row.oid = oid;
        row.enumtypid = TC_ENUM;
        row.enumsortorder = order;
        namestrcpy(&row.enumlabel, label);
        catalogs().add_row(ENUM_LAYOUT, &row, sizeof(row));
    };
    add_label(74000, 1, "a");
    add_label(74002, 2, "b");
    add_label(74004, 3, "c");
    TypeCacheRecord *entry = lookup_type_cache(TC_ENUM, 0);

    EXPECT_EQ(compare_values_of_enum(entry, 74002, 74002), 0);
    EXPECT_EQ(entry->enum_order, nullptr) << "equal members need no table";
    EXPECT_EQ(compare_values_of_enum(entry, 74000, 74004), -1);
    EXPECT_EQ(compare_values_of_enum(entry, 74004, 74002), 1);
    ASSERT_NE(entry->enum_order, nullptr);

    /* Added after the table was built, between a and b, with a higher OID. */
    add_label(74010, 1.5f, "ab");
    add_label(73990, 4, "d"); /* a lower OID that sorts last */
    EXPECT_EQ(compare_values_of_enum(entry, 74010, 74002), -1);
    EXPECT_EQ(compare_values_of_enum(entry, 74000, 74010), -1);
    EXPECT_EQ(compare_values_of_enum(entry, 73990, 74004), 1);
    EXPECT_EQ(typcache_error_of([&] { compare_values_of_enum(entry, 74000, 74999); }),
              "enum value 74999 not found in cache for enum 70007");
    EXPECT_EQ(typcache_error_of([] {
                  compare_values_of_enum(lookup_type_cache(TC_INT, 0), 1, 2);
              }),
              "70001 is not an enum");
}

/* Domain constraints: one NOT NULL first, checks by name, base domains' first. */
TEST_F(TypeCacheTest, DomainConstraintOrder)
{
    add_type(TC_DOMAIN, "tcdomain", 'd', 4, InvalidOid, InvalidOid, TC_INT, true);
    add_type(TC_DERIVED_DOMAIN, "tcderived", 'd', 4, InvalidOid, InvalidOid, TC_DOMAIN, true);
    add_type(TC_PLAIN_DOMAIN, "tcplain", 'd', 4, InvalidOid, InvalidOid, TC_INT);
    char *check = nodeToString(makeBoolConst(true, false));
    auto add_check = [&](Oid oid, Oid domain, const char *name, char kind = 'c') {
        FormData_qz_constraint row = {};
        row.oid = oid;
        namestrcpy(&row.conname, name);
        row.contype = kind;
        row.contypid = domain;
        add_struct_prefix(CONSTRAINT_LAYOUT, &row, sizeof(row), 13, 28, check);
    };
    add_check(75001, TC_DOMAIN, "c_base");
    add_check(75002, TC_DOMAIN, "b_base");
    add_check(75003, TC_DERIVED_DOMAIN, "a_derived");
    add_check(75004, TC_DERIVED_DOMAIN, "z_not_a_check", 'n');

    DomainConstraintRef ref;
    MemoryContext refctx = AllocSetContextCreate(context_, "domain ref", MEMCTX_SIZES_SMALL);
    InitDomainConstraintRef(TC_DERIVED_DOMAIN, &ref, refctx, false);
    std::vector<std::string> names;
    ListCell *cell;
    foreach (cell, ref.constraints)
        names.push_back(((DomainConstraintItem *) lfirst(cell))->name);
    EXPECT_EQ(names, (std::vector<std::string>{"NOT NULL", "b_base", "c_base", "a_derived"}));
    EXPECT_EQ(((DomainConstraintItem *) linitial(ref.constraints))->check_expr, nullptr);
    EXPECT_NE(((DomainConstraintItem *) list_nth(ref.constraints, 1))->check_expr, nullptr);

    EXPECT_TRUE(DomainHasConstraints(TC_DOMAIN));
    EXPECT_FALSE(DomainHasConstraints(TC_PLAIN_DOMAIN));
    EXPECT_FALSE(DomainHasConstraints(TC_INT));

    /* A constraint change gives the handle the new set; the old one lives while held. */
    add_check(75005, TC_DERIVED_DOMAIN, "0_first");
    CallSyscacheCallbacks(CACHE_CONSTRAINT_BY_OID, 0);
    UpdateDomainConstraintRef(&ref);
    EXPECT_EQ(list_length(ref.constraints), 5);
    EXPECT_STREQ(((DomainConstraintItem *) list_nth(ref.constraints, 3))->name, "0_first");
    MemoryContextDelete(refctx);
    EXPECT_EQ(ref.dcc, nullptr);

    TypeCacheRecord *entry = lookup_type_cache(TC_DERIVED_DOMAIN, TCR_DOMAIN_BASE_INFO);
    EXPECT_EQ(entry->domain_base_type, TC_INT);
}

/* A range's details come from its range row; a multirange reaches them through its range. */
TEST_F(TypeCacheTest, RangeAndMultirangeDetails)
{
    add_type(TC_RANGE, "tcrange", 'r', -1);
    add_type(TC_MULTIRANGE, "tcmultirange", 'm', -1);
    FormData_qz_range range = {};
    range.rngtypid = TC_RANGE;
    range.rngsubtype = TC_INT;
    range.rngmultitypid = TC_MULTIRANGE;
    range.rngsubopc = 72001;
    catalogs().add_row(RANGE_LAYOUT, &range, sizeof(range));
    add_btree(72009, 73009, ANYRANGEOID, 3882, 3884, 3887, 3870);
    add_hash(72010, 73010, ANYRANGEOID, 3882, 3902, InvalidOid);

    TypeCacheRecord *entry = lookup_type_cache(TC_RANGE, TCR_RANGE_INFO | TCR_HASH_FUNCTION);
    ASSERT_NE(entry->range_element, nullptr);
    EXPECT_EQ(entry->range_element->type_oid, TC_INT);
    EXPECT_EQ(entry->range_family, 73001u);
    EXPECT_EQ(entry->range_cmp_call.function_id, TC_INT_CMP);
    EXPECT_EQ(entry->range_canonical_call.function_id, InvalidOid) << "no canonical function";
    EXPECT_EQ(entry->hash_function, 3902u) << "the subtype hashes, so the range does";

    TypeCacheRecord *multirange = lookup_type_cache(TC_MULTIRANGE, TCR_MULTIRANGE_INFO);
    EXPECT_EQ(multirange->multirange_range, entry);

    add_type(70014, "tcnorange", 'r', -1);
    EXPECT_EQ(typcache_error_of([] { lookup_type_cache(70014, TCR_RANGE_INFO); }),
              "cache lookup failed for range type 70014");
}

/* A domain over a composite type answers through its fields, and forgets on any relation change. */
TEST_F(TypeCacheTest, DomainOverCompositeFollowsRelationChanges)
{
    add_type(TC_ROW_DOMAIN, "tcrowdomain", 'd', -1, InvalidOid, InvalidOid, TC_COMPOSITE);
    TypeCacheRecord *entry = lookup_type_cache(TC_ROW_DOMAIN, TCR_EQ_OPERATOR);
    EXPECT_EQ(entry->eq_operator, RECORD_EQ);
    EXPECT_NE(entry->status & TCS_DOMAIN_BASE_IS_COMPOSITE, 0);

    FormData_qz_class other = {};
    other.oid = 70199;
    namestrcpy(&other.relname, "unrelated");
    other.relkind = RELKIND_RELATION;
    catalogs().add_row(CLASS_LAYOUT, &other, sizeof(other));
    CacheInvalidateRelcacheByRelid(70199);
    CommandCounterIncrement();
    EXPECT_EQ(entry->status & TCS_EQ_DONE, 0) << "any relation change clears the answers";
    EXPECT_EQ(lookup_type_cache(TC_ROW_DOMAIN, TCR_EQ_OPERATOR)->eq_operator, RECORD_EQ);
    TupleDesc desc = lookup_rowtype_tupdesc_domain(TC_ROW_DOMAIN, -1, false);
    EXPECT_EQ(desc, composite_->rd_att);
    ReleaseTupleDesc(desc);
}

/* Errors inside a lookup leave nothing half done: the next request works or retries. */
TEST_F(TypeCacheTest, ErrorsInsideLookupsLeaveTheCacheUsable)
{
    /* A live column of a type that does not exist: field support fails half-way. */
    TupleDescAttr(composite_->rd_att, 1)->attisdropped = false;
    TupleDescAttr(composite_->rd_att, 1)->atttypid = 70098;
    EXPECT_EQ(typcache_error_of([] { lookup_type_cache(TC_COMPOSITE, TCR_EQ_OPERATOR); }),
              "type with OID 70098 does not exist");
    EXPECT_EQ(composite_->rd_att->reference_count, 2) << "the field walk's pin was dropped";
    AtEOXact_TypeCache();
    TupleDescAttr(composite_->rd_att, 1)->atttypid = TC_INT;
    EXPECT_EQ(lookup_type_cache(TC_COMPOSITE, TCR_EQ_OPERATOR)->eq_operator, RECORD_EQ);

    /* A check without its expression fails the load; once repaired, the load is retried. */
    add_type(TC_PLAIN_DOMAIN, "tcplain", 'd', 4, InvalidOid, InvalidOid, TC_INT);
    FormData_qz_constraint broken = {};
    broken.oid = 75101;
    namestrcpy(&broken.conname, "broken");
    broken.contype = 'c';
    broken.contypid = TC_PLAIN_DOMAIN;
    ItemPointerData tid = catalogs().add_partial_row(CONSTRAINT_LAYOUT, &broken, sizeof(broken),
                                                     13);
    EXPECT_EQ(typcache_error_of([] { DomainHasConstraints(TC_PLAIN_DOMAIN); }),
              "domain \"tcplain\" constraint \"broken\" has NULL conbin");
    catalogs().delete_row(CONSTRAINT_LAYOUT, tid);
    EXPECT_FALSE(DomainHasConstraints(TC_PLAIN_DOMAIN));
}

/* ----------------------------------------------------------------
 * Record types
 * ----------------------------------------------------------------
 */

TupleDesc
record_shape(int columns)
{
    std::vector<ColumnKind> kinds(columns, KIND_INT4);
    TupleDesc desc = make_desc(kinds);
    desc->row_type = RECORDOID;
    return desc;
}

TEST_F(TypeCacheTest, RecordTypmodsByShape)
{
    TupleDesc first = record_shape(2);
    TupleDesc same = record_shape(2);
    TupleDesc other = record_shape(3);
    assign_record_type_typmod(first);
    assign_record_type_typmod(same);
    assign_record_type_typmod(other);
    EXPECT_GE(first->row_typmod, 0);
    EXPECT_EQ(same->row_typmod, first->row_typmod);
    EXPECT_NE(other->row_typmod, first->row_typmod);

    TupleDesc found = lookup_rowtype_tupdesc(RECORDOID, first->row_typmod);
    EXPECT_TRUE(equalRowTypes(found, first));
    ReleaseTupleDesc(found);
    EXPECT_EQ(assign_record_type_identifier(RECORDOID, first->row_typmod),
              assign_record_type_identifier(RECORDOID, first->row_typmod));
    EXPECT_NE(assign_record_type_identifier(RECORDOID, -1),
              assign_record_type_identifier(RECORDOID, -1));

    EXPECT_EQ(lookup_rowtype_tupdesc_noerror(RECORDOID, -1, true), nullptr);
    EXPECT_EQ(typcache_error_of([] { lookup_rowtype_tupdesc(RECORDOID, -1); }),
              "record type has not been registered");
    EXPECT_EQ(typcache_error_of([] { lookup_rowtype_tupdesc(TC_INT, -1); }),
              "type 70001 is not composite");
    EXPECT_EQ(lookup_rowtype_tupdesc_domain(TC_INT, -1, true), nullptr);

    /* Past typmod 63 the array grows to 128 slots, and every shape still resolves. */
    std::vector<TupleDesc> shapes;
    for (int columns = 4; columns < 80; columns++) {
        shapes.push_back(record_shape(columns));
        assign_record_type_typmod(shapes.back());
    }
    ASSERT_GT(shapes.back()->row_typmod, 63);
    for (TupleDesc shape : shapes) {
        TupleDesc copy = lookup_rowtype_tupdesc_copy(RECORDOID, shape->row_typmod);
        EXPECT_EQ(copy->attribute_count, shape->attribute_count);
    }
}

/* A typmod registered in the shared registry by one process resolves in another. */
TEST_F(TypeCacheTest, SharedRecordRegistryAcrossProcesses)
{
    InitializeSession();
    /* Registered before the registry exists: shared numbers continue after it. */
    TupleDesc local = record_shape(90);
    assign_record_type_typmod(local);

    ResourceOwner saved_owner = CurrentResourceOwner;
    CurrentResourceOwner = nullptr;
    dsa_area *area = dsa_create_ext(LWTRANCHE_PER_SESSION_DSA, 1048576, DSA_MAX_SEGMENT_SIZE);
    CurrentResourceOwner = saved_owner;
    dsa_relative_pointer registry_pointer = dsa_allocate_extended(
        area, SharedRecordTypmodRegistryEstimate(), 0);
    SharedRecordTypmodRegistry *registry = (SharedRecordTypmodRegistry *) dsa_get_address(
        area, registry_pointer);
    CurrentSession->area = area;
    SharedRecordTypmodRegistryInit(registry, nullptr, area);
    dsa_handle area_handle = dsa_get_handle(area);

    ForkedChild child([&](ForkedChild &parent) {
        become_forked_server_process();
        CurrentResourceOwner = nullptr;
        dsa_area *attached = dsa_attach(area_handle);
        CurrentSession->area = attached;
        CurrentSession->shared_typmod_registry = nullptr;
        SharedRecordTypmodRegistryAttach(
            (SharedRecordTypmodRegistry *) dsa_get_address(attached, registry_pointer));
        /* A shape the leader registered after this process started. */
        TupleDesc leader = lookup_rowtype_tupdesc_noerror(RECORDOID, (int32) parent.receive(),
                                                          true);
        if (leader == nullptr || leader->attribute_count != 92)
            return 1;
        TupleDesc shape = record_shape(91);
        assign_record_type_typmod(shape);
        parent.send((uint64) shape->row_typmod);
        parent.receive();
        return 0;
    });
    TupleDesc leader = record_shape(92);
    assign_record_type_typmod(leader);
    EXPECT_GT(leader->row_typmod, local->row_typmod);
    child.send((uint64) leader->row_typmod);
    int32 child_typmod = (int32) child.receive();
    TupleDesc seen = lookup_rowtype_tupdesc_noerror(RECORDOID, child_typmod, true);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->attribute_count, 91);
    /* The same shape registered here gets the child's typmod. */
    TupleDesc same = record_shape(91);
    assign_record_type_typmod(same);
    EXPECT_EQ(same->row_typmod, child_typmod);
    child.send(0);
    EXPECT_EQ(child.wait(), 0);

    CurrentSession->shared_typmod_registry = nullptr;
    CurrentSession->area = nullptr;
    dsa_detach(area);
}

} // namespace
