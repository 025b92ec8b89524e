/*
 * tupdesc_test.cpp
 *    Row descriptors: their layout, the built-in and catalog column entries, the compact
 *    summary, copies with and without constraints, the equality rules of equalTupleDescs
 *    against equalRowTypes (one table), row-type hashing, defaults, lists, reference
 *    counting through resource owners (leaks and a wrong owner included) and freeing.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <functional>

#include "catalog/qz_type.h"
#include "error_capture.h"
#include "nodes/qz_list.h"
#include "nodes/value.h"
#include "tuple_test_support.h"
#include "utils/lsyscache.h"
#include "utils/resowner.h"

namespace {

class TupleDescTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "tupdesc test", MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
    }
    void TearDown() override
    {
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
        placeholder_catalog_clear();
    }
    MemoryContext context_;
    MemoryContext saved_;
};

/* A descriptor of an int4, a text and an int8 column with a full constraint block. */
TupleDesc
constrained_desc()
{
    TupleDesc desc = make_desc({KIND_INT4, KIND_TEXT, KIND_INT8});
    TupleDescAttr(desc, 0)->attnotnull = true;
    TupleDescAttr(desc, 0)->attidentity = 'a';
    TupleDescAttr(desc, 1)->atthasdef = true;
    TupleDescAttr(desc, 2)->attgenerated = 's';
    TupleDescAttr(desc, 2)->atthasmissing = true;
    for (int i = 0; i < 3; i++)
        populate_compact_attribute(desc, i);

    TupleConstraints *constraints = (TupleConstraints *) palloc0(sizeof(TupleConstraints));
    constraints->has_not_null = true;
    constraints->has_generated_stored = true;
    constraints->defaults = (ColumnDefault *) palloc(sizeof(ColumnDefault));
    constraints->defaults[0] = {2, pstrdup("42")};
    constraints->default_count = 1;
    constraints->checks = (CheckConstraint *) palloc(sizeof(CheckConstraint));
    constraints->checks[0] = {pstrdup("positive"), pstrdup("{EXPR}"), true, true, false};
    constraints->check_count = 1;
    constraints->missing = (AttrMissing *) palloc0(3 * sizeof(AttrMissing));
    constraints->missing[1] = {true, PointerGetDatum(varlena_of("missing text"))};
    constraints->missing[2] = {true, Int64GetDatum(-9)};
    desc->constraints = constraints;
    return desc;
}

TEST_F(TupleDescTest, LayoutAndTemplate)
{
    TupleDesc desc = CreateTemplateTupleDesc(3);
    EXPECT_EQ(desc->attribute_count, 3);
    EXPECT_EQ(desc->row_type, (Oid) RECORDOID);
    EXPECT_EQ(desc->row_typmod, -1);
    EXPECT_EQ(desc->reference_count, -1);
    EXPECT_EQ(desc->constraints, nullptr);
    /* Header, then the compact attributes, then the 100-byte attribute rows. */
    EXPECT_EQ((char *) TupleDescAttr(desc, 0), (char *) &desc->compact_attributes[3]);
    EXPECT_EQ((char *) TupleDescAttr(desc, 2) - (char *) TupleDescAttr(desc, 0), 200);
    EXPECT_EQ(TupleDescSize(desc), offsetof(TupleDescData, compact_attributes) +
                                       3 * (sizeof(compact_attribute) + 100));

    /* No columns: just the header, equal to another such descriptor of the same type. */
    TupleDesc empty = CreateTemplateTupleDesc(0);
    EXPECT_TRUE(equalTupleDescs(empty, CreateTemplateTupleDesc(0)));
    EXPECT_TRUE(equalRowTypes(empty, CreateTemplateTupleDesc(0)));
}

TEST_F(TupleDescTest, BuiltinEntries)
{
    struct Case
    {
        Oid type;
        int16 attlen;
        bool byval;
        char align;
        char storage;
        Oid collation;
    } cases[] = {
        {BOOLOID, 1, true, 'c', 'p', 0}, {INT8OID, 8, true, 'd', 'p', 0},
        {INT4OID, 4, true, 'i', 'p', 0}, {OIDOID, 4, true, 'i', 'p', 0},
        {TEXTOID, -1, false, 'i', 'x', 100}, {TEXTARRAYOID, -1, false, 'i', 'x', 100},
    };
    TupleDesc desc = CreateTemplateTupleDesc(1);
    for (const Case &c : cases) {
        TupleDescInitBuiltinEntry(desc, 1, "col", c.type, 7, 2);
        const FormData_qz_attribute *attribute = TupleDescAttr(desc, 0);
        const compact_attribute *compact = TupleDescCompactAttr(desc, 0);
        SCOPED_TRACE(c.type);
        EXPECT_STREQ(NameStr(attribute->attname), "col");
        EXPECT_EQ(attribute->atttypid, c.type);
        EXPECT_EQ(attribute->attlen, c.attlen);
        EXPECT_EQ(attribute->attbyval, c.byval);
        EXPECT_EQ(attribute->attalign, c.align);
        EXPECT_EQ(attribute->attstorage, c.storage);
        EXPECT_EQ(attribute->attcollation, c.collation);
        EXPECT_EQ(attribute->atttypmod, 7);
        EXPECT_EQ(attribute->attndims, 2);
        EXPECT_EQ(attribute->attnum, 1);
        EXPECT_TRUE(attribute->attislocal);
        EXPECT_EQ(attribute->attcompression, '\0');
        EXPECT_EQ(compact->attlen, c.attlen);
        EXPECT_EQ(compact->packable, c.storage != 'p');
        EXPECT_EQ(compact->cached_offset, -1);
    }
    ErrorData *error = capture_error([&] { TupleDescInitBuiltinEntry(desc, 1, "x", 700, -1, 0); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "unsupported type 700");
}

TEST_F(TupleDescTest, CatalogEntries)
{
    PlaceholderTypeRow point = {.oid = 600, .name = "point", .typlen = 16, .typbyval = false,
                                .typtype = 'b', .typisdefined = true, .typcollation = 0,
                                .typalign = 'd', .typstorage = 'p'};
    PlaceholderTypeRow label = {.oid = 91000, .name = "label", .typlen = -1, .typbyval = false,
                                .typtype = 'b', .typisdefined = true, .typcollation = 950,
                                .typalign = 'i', .typstorage = 'm'};
    placeholder_catalog_add_type(&point);
    placeholder_catalog_add_type(&label);

    TupleDesc desc = CreateTemplateTupleDesc(2);
    TupleDescInitEntry(desc, 1, "p", 600, -1, 0);
    TupleDescInitEntry(desc, 2, nullptr, 91000, 12, 1);
    EXPECT_EQ(TupleDescAttr(desc, 0)->attlen, 16);
    EXPECT_EQ(TupleDescCompactAttr(desc, 0)->align_bytes, 8);
    EXPECT_EQ(TupleDescAttr(desc, 1)->attstorage, 'm');
    EXPECT_EQ(TupleDescAttr(desc, 1)->attcollation, 950u);
    EXPECT_EQ(std::string(NameStr(TupleDescAttr(desc, 1)->attname)), "");
    TupleDescInitEntryCollation(desc, 2, 100);
    EXPECT_EQ(TupleDescAttr(desc, 1)->attcollation, 100u);

    /* An unknown type is an error that leaves the column as it was. */
    ErrorData *error = capture_error([&] { TupleDescInitEntry(desc, 1, "q", 91999, -1, 0); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cache lookup failed for type 91999");
    EXPECT_STREQ(NameStr(TupleDescAttr(desc, 0)->attname), "p");
    EXPECT_EQ(TupleDescAttr(desc, 0)->atttypid, 600u);
}

TEST_F(TupleDescTest, CompactSummary)
{
    TupleDesc desc = make_desc({KIND_INT2, KIND_TEXT, KIND_NAME, KIND_INT8});
    struct Case
    {
        int column;
        Oid attrelid;
        bool notnull;
        char nullability;
    } cases[] = {
        {0, 0, false, 'f'}, {1, 1259, true, 'v'}, {2, 16384, true, 'u'}, {3, 11999, true, 'v'},
        {3, 12000, true, 'u'},
    };
    for (const Case &c : cases) {
        TupleDescAttr(desc, c.column)->attrelid = c.attrelid;
        TupleDescAttr(desc, c.column)->attnotnull = c.notnull;
        populate_compact_attribute(desc, c.column);
        EXPECT_EQ(TupleDescCompactAttr(desc, c.column)->nullability, c.nullability)
            << "relation " << c.attrelid;
    }
    uint8 aligns[] = {2, 4, 1, 8};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(TupleDescCompactAttr(desc, i)->align_bytes, aligns[i]);
    EXPECT_TRUE(TupleDescCompactAttr(desc, 1)->packable);
    EXPECT_FALSE(TupleDescCompactAttr(desc, 2)->packable);

    TupleDescAttr(desc, 0)->attgenerated = 'v';
    TupleDescAttr(desc, 0)->attisdropped = true;
    populate_compact_attribute(desc, 0);
    EXPECT_TRUE(TupleDescCompactAttr(desc, 0)->generated);
    EXPECT_TRUE(TupleDescCompactAttr(desc, 0)->attisdropped);

    TupleDescAttr(desc, 0)->attalign = 'x';
    ErrorData *error = capture_error([&] { populate_compact_attribute(desc, 0); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "invalid attalign value: x");
}

TEST_F(TupleDescTest, CopiesWithAndWithoutConstraints)
{
    TupleDesc desc = constrained_desc();
    desc->row_type = 70000;
    desc->row_typmod = 3;
    TupleDescCompactAttr(desc, 0)->nullability = 'v';

    /* Plain copies: no constraint block, and no column claims one. */
    TupleDesc plain = CreateTupleDescCopy(desc);
    EXPECT_EQ(plain->constraints, nullptr);
    EXPECT_EQ(plain->row_type, 70000u);
    EXPECT_EQ(plain->row_typmod, 3);
    EXPECT_FALSE(TupleDescAttr(plain, 0)->attnotnull);
    EXPECT_EQ(TupleDescAttr(plain, 0)->attidentity, '\0');
    EXPECT_FALSE(TupleDescAttr(plain, 1)->atthasdef);
    EXPECT_EQ(TupleDescAttr(plain, 2)->attgenerated, '\0');
    EXPECT_FALSE(TupleDescCompactAttr(plain, 2)->atthasmissing);
    EXPECT_FALSE(TupleDescCompactAttr(plain, 2)->generated);

    TupleDesc truncated = CreateTupleDescTruncatedCopy(desc, 2);
    EXPECT_EQ(truncated->attribute_count, 2);
    EXPECT_EQ(TupleDescAttr(truncated, 1)->atttypid, TupleDescAttr(desc, 1)->atttypid);

    TupleDesc into = (TupleDesc) palloc(TupleDescSize(desc));
    desc->reference_count = 4;
    TupleDescCopy(into, desc);
    desc->reference_count = -1;
    EXPECT_EQ(into->reference_count, -1);
    EXPECT_EQ(into->constraints, nullptr);
    EXPECT_FALSE(TupleDescAttr(into, 0)->attnotnull);
    EXPECT_TRUE(equalTupleDescs(into, plain));

    TupleDesc one = CreateTemplateTupleDesc(2);
    TupleDescCopyEntry(one, 2, desc, 1);
    EXPECT_EQ(TupleDescAttr(one, 1)->attnum, 2);
    EXPECT_EQ(TupleDescAttr(one, 1)->attidentity, '\0');
    EXPECT_EQ(TupleDescCompactAttr(one, 1)->attlen, 4);

    /* The full copy keeps everything, deeply: it survives the original. */
    TupleDesc full = CreateTupleDescCopyConstr(desc);
    EXPECT_TRUE(equalTupleDescs(full, desc));
    EXPECT_EQ(TupleDescAttr(full, 0)->attidentity, 'a');
    EXPECT_EQ(TupleDescAttr(full, 2)->attgenerated, 's');
    EXPECT_EQ(TupleDescCompactAttr(full, 0)->nullability, 'v');
    EXPECT_NE(full->constraints->defaults[0].expression, desc->constraints->defaults[0].expression);
    FreeTupleDesc(desc);
    EXPECT_EQ(varlena_bytes(DatumGetPointer(full->constraints->missing[1].value)), "missing text");
    EXPECT_EQ(DatumGetInt64(full->constraints->missing[2].value), -9);
    EXPECT_STREQ(full->constraints->checks[0].name, "positive");
    Node *fallback = TupleDescGetDefault(full, 2);
    ASSERT_NE(fallback, nullptr);
    ASSERT_TRUE(IsA(fallback, Integer));
    EXPECT_EQ(((Integer *) fallback)->intval, 42);
    EXPECT_EQ(TupleDescGetDefault(full, 1), nullptr);
    EXPECT_EQ(TupleDescGetDefault(plain, 2), nullptr);
}

/*
 * One change to a copy of a constrained descriptor, and whether the two still count as equal
 * descriptors and as equal row types.
 */
TEST_F(TupleDescTest, EqualityRules)
{
    struct Case
    {
        const char *change;
        std::function<void(TupleDesc)> apply;
        bool equal_descs;
        bool equal_row_types;
    } cases[] = {
        {"nothing", [](TupleDesc) {}, true, true},
        {"row typmod", [](TupleDesc d) { d->row_typmod = 5; }, true, true},
        {"attnum", [](TupleDesc d) { TupleDescAttr(d, 1)->attnum = 9; }, true, true},
        {"attrelid", [](TupleDesc d) { TupleDescAttr(d, 1)->attrelid = 4242; }, true, true},
        {"atthasmissing", [](TupleDesc d) { TupleDescAttr(d, 1)->atthasmissing = true; }, true, true},
        {"row type", [](TupleDesc d) { d->row_type = 1; }, false, false},
        {"name", [](TupleDesc d) { NameStr(TupleDescAttr(d, 1)->attname)[0] = 'z'; }, false, false},
        {"type", [](TupleDesc d) { TupleDescAttr(d, 1)->atttypid = 1; }, false, false},
        {"typmod", [](TupleDesc d) { TupleDescAttr(d, 1)->atttypmod = 8; }, false, false},
        {"collation", [](TupleDesc d) { TupleDescAttr(d, 1)->attcollation = 3; }, false, false},
        {"dropped", [](TupleDesc d) { TupleDescAttr(d, 1)->attisdropped = true; }, false, false},
        {"length", [](TupleDesc d) { TupleDescAttr(d, 0)->attlen = 2; }, false, true},
        {"dimensions", [](TupleDesc d) { TupleDescAttr(d, 0)->attndims = 1; }, false, true},
        {"by value", [](TupleDesc d) { TupleDescAttr(d, 0)->attbyval = false; }, false, true},
        {"alignment", [](TupleDesc d) { TupleDescAttr(d, 0)->attalign = 'd'; }, false, true},
        {"storage", [](TupleDesc d) { TupleDescAttr(d, 1)->attstorage = 'e'; }, false, true},
        {"compression", [](TupleDesc d) { TupleDescAttr(d, 1)->attcompression = 'l'; }, false, true},
        {"not null", [](TupleDesc d) { TupleDescAttr(d, 1)->attnotnull = true; }, false, true},
        {"nullability of a not-null column",
         [](TupleDesc d) { TupleDescCompactAttr(d, 0)->nullability = 'u'; }, false, true},
        {"nullability of a nullable column",
         [](TupleDesc d) { TupleDescCompactAttr(d, 1)->nullability = 'u'; }, true, true},
        {"has default", [](TupleDesc d) { TupleDescAttr(d, 0)->atthasdef = true; }, false, true},
        {"identity", [](TupleDesc d) { TupleDescAttr(d, 0)->attidentity = 'd'; }, false, true},
        {"generated", [](TupleDesc d) { TupleDescAttr(d, 2)->attgenerated = 'v'; }, false, true},
        {"local", [](TupleDesc d) { TupleDescAttr(d, 0)->attislocal = false; }, false, true},
        {"inherited", [](TupleDesc d) { TupleDescAttr(d, 0)->attinhcount = 1; }, false, true},
        {"no constraint block", [](TupleDesc d) { d->constraints = nullptr; }, false, true},
        {"constraint flag", [](TupleDesc d) { d->constraints->has_generated_virtual = true; }, false,
         true},
        {"default column", [](TupleDesc d) { d->constraints->defaults[0].attnum = 3; }, false, true},
        {"default expression",
         [](TupleDesc d) { d->constraints->defaults[0].expression = pstrdup("43"); }, false, true},
        {"no defaults", [](TupleDesc d) { d->constraints->default_count = 0; }, false, true},
        {"missing value",
         [](TupleDesc d) { d->constraints->missing[2].value = Int64GetDatum(-8); }, false, true},
        {"missing text",
         [](TupleDesc d) {
             d->constraints->missing[1].value = PointerGetDatum(varlena_of("missing texT"));
         },
         false, true},
        {"missing absent", [](TupleDesc d) { d->constraints->missing[1].present = false; }, false,
         true},
        {"no missing array", [](TupleDesc d) { d->constraints->missing = nullptr; }, false, true},
        {"check name", [](TupleDesc d) { d->constraints->checks[0].name = pstrdup("other"); },
         false, true},
        {"check expression",
         [](TupleDesc d) { d->constraints->checks[0].expression = pstrdup("{X}"); }, false, true},
        {"check not valid", [](TupleDesc d) { d->constraints->checks[0].valid = false; }, false,
         true},
        {"check not enforced", [](TupleDesc d) { d->constraints->checks[0].enforced = false; },
         false, true},
        {"check no inherit", [](TupleDesc d) { d->constraints->checks[0].no_inherit = true; },
         false, true},
    };
    TupleDesc original = constrained_desc();
    for (const Case &c : cases) {
        TupleDesc changed = CreateTupleDescCopyConstr(original);
        c.apply(changed);
        EXPECT_EQ(equalTupleDescs(original, changed), c.equal_descs) << c.change;
        EXPECT_EQ(equalTupleDescs(changed, original), c.equal_descs) << c.change;
        EXPECT_EQ(equalRowTypes(original, changed), c.equal_row_types) << c.change;
        /* Equal row types always hash equally. */
        if (c.equal_row_types) {
            EXPECT_EQ(hashRowType(original), hashRowType(changed)) << c.change;
        }
    }

    /* An empty constraint block still differs from none. */
    TupleDesc bare = make_desc({KIND_INT4});
    TupleDesc blocked = make_desc({KIND_INT4});
    blocked->constraints = (TupleConstraints *) palloc0(sizeof(TupleConstraints));
    EXPECT_FALSE(equalTupleDescs(bare, blocked));
    EXPECT_TRUE(equalRowTypes(bare, blocked));

    /* The hash sees the column count, the row type and each column's type. */
    EXPECT_NE(hashRowType(make_desc({KIND_INT4})), hashRowType(make_desc({KIND_INT8})));
    EXPECT_NE(hashRowType(make_desc({KIND_INT4})), hashRowType(make_desc({KIND_INT4, KIND_INT4})));
}

TEST_F(TupleDescTest, DescriptorFromLists)
{
    PlaceholderTypeRow int4_row = {.oid = INT4OID, .name = "integer", .typlen = 4,
                                   .typbyval = true, .typtype = 'b', .typisdefined = true,
                                   .typalign = 'i'};
    placeholder_catalog_add_type(&int4_row);

    List *names = list_make3_impl(T_List, list_make_ptr_cell(makeString((char *) "a")),
                                  list_make_ptr_cell(makeString((char *) "b")),
                                  list_make_ptr_cell(makeString((char *) "c")));
    List *types = list_make2_impl(T_ObjectIdList, list_make_oid_cell(INT4OID),
                                  list_make_oid_cell(INT4OID));
    List *typmods = list_make2_impl(T_IntegerList, list_make_int_cell(-1), list_make_int_cell(5));
    List *collations = list_make2_impl(T_ObjectIdList, list_make_oid_cell(0),
                                       list_make_oid_cell(123));

    /* Three names, two of everything else: three columns, two filled. */
    TupleDesc desc = BuildDescFromLists(names, types, typmods, collations);
    ASSERT_EQ(desc->attribute_count, 3);
    EXPECT_STREQ(NameStr(TupleDescAttr(desc, 1)->attname), "b");
    EXPECT_EQ(TupleDescAttr(desc, 1)->atttypmod, 5);
    EXPECT_EQ(TupleDescAttr(desc, 1)->attcollation, 123u);
    EXPECT_EQ(TupleDescAttr(desc, 2)->atttypid, InvalidOid);
    EXPECT_EQ(TupleDescAttr(desc, 2)->attnum, 0);
}

/* ----------------------------------------------------------------
 * Reference counting and freeing
 * ----------------------------------------------------------------
 */

std::vector<std::string> warnings;

void
keep_warning(ErrorData *edata)
{
    if (edata->level == WARNING) {
        warnings.push_back(edata->message);
        edata->to_server_log = false;
    }
}

TEST_F(TupleDescTest, CountedReferencesThroughResourceOwners)
{
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "descriptors");
    ResourceOwner other = ResourceOwnerCreate(nullptr, "other");
    ResourceOwner saved_owner = CurrentResourceOwner;
    emit_log_hook_type saved_hook = emit_log_hook;
    emit_log_hook = keep_warning;
    warnings.clear();
    CurrentResourceOwner = owner;

    /* Freed exactly when the last reference goes; watch its memory through a context. */
    MemoryContext holder = AllocSetContextCreate(CurrentMemoryContext, "holder", MEMCTX_SIZES_SMALL);
    MemoryContext saved = MemoryContextSwitchTo(holder);
    TupleDesc desc = constrained_desc();
    MemoryContextSwitchTo(saved);
    desc->reference_count = 0;
    IncrTupleDescRefCount(desc);
    IncrTupleDescRefCount(desc);
    EXPECT_EQ(desc->reference_count, 2);
    DecrTupleDescRefCount(desc);
    EXPECT_EQ(desc->reference_count, 1);

    /* Giving back a reference another owner does not hold raises and changes nothing. */
    CurrentResourceOwner = other;
    ErrorData *error = capture_error([&] { DecrTupleDescRefCount(desc); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(desc->reference_count, 1);
    CurrentResourceOwner = owner;

    PinTupleDesc(desc);
    ReleaseTupleDesc(desc);
    DecrTupleDescRefCount(desc);
    /* Everything the descriptor owned is gone: the context can take the same again. */
    Size allocated = MemoryContextMemAllocated(holder, false);
    for (int i = 0; i < 100; i++) {
        saved = MemoryContextSwitchTo(holder);
        TupleDesc again = constrained_desc();
        MemoryContextSwitchTo(saved);
        again->reference_count = 0;
        IncrTupleDescRefCount(again);
        DecrTupleDescRefCount(again);
    }
    EXPECT_EQ(MemoryContextMemAllocated(holder, false), allocated);

    /* A reference left behind is reported and released with its owner. */
    TupleDesc leaked = make_desc({KIND_INT4});
    leaked->reference_count = 0;
    leaked->row_type = 71234;
    IncrTupleDescRefCount(leaked);
    CurrentResourceOwner = saved_owner;
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_BEFORE_LOCKS, true, true);
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_LOCKS, true, true);
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_AFTER_LOCKS, true, true);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("TupleDesc "), std::string::npos);
    EXPECT_NE(warnings[0].find(" (71234,-1)"), std::string::npos);

    ResourceOwnerDelete(owner);
    ResourceOwnerDelete(other);
    emit_log_hook = saved_hook;
}

} // namespace
