/*
 * inherits_rows_test.cpp
 *    Inheritance rows and the partition questions answered from them: children in OID
 *    order, all descendants of a diamond once with their parent counts, children dropped
 *    meanwhile left out, detach-pending links, and the default partition.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "../support/error_capture.h"
#include "catalog_writer_support.h"
#include "catalog/heap.h"
#include "catalog/partition.h"
#include "catalog/qz_inherits.h"
#include "catalog/qz_partitioned_table.h"
#include "storage/lmgr.h"
#include "utils/syscache.h"
#include "utils/lsyscache.h"

namespace {

constexpr Oid kTop = 50001;
constexpr Oid kLeft = 50002;
constexpr Oid kRight = 50003;
constexpr Oid kBottom = 50004;
constexpr Oid kGone = 50005;

class InheritsRowsTest : public CatalogWriterTest
{
protected:
    void SetUp() override
    {
        CatalogWriterTest::SetUp();
        begin_own_transaction();
        writer_catalog(WRITER_INHERITS_LAYOUT);
    }

    void link(Oid child, Oid parent, int32 seqno, bool detach_pending = false)
    {
        insert_row(WRITER_INHERITS_LAYOUT,
                   {ObjectIdGetDatum(child), ObjectIdGetDatum(parent), Int32GetDatum(seqno),
                    BoolGetDatum(detach_pending)});
    }

    /* The diamond: bottom inherits from left and right, both from top. */
    void make_diamond()
    {
        add_table(kTop, "top", {"a"}, RELKIND_RELATION, true);
        add_table(kLeft, "left", {"a"}, RELKIND_RELATION, true);
        add_table(kRight, "right", {"a"}, RELKIND_RELATION, true);
        add_table(kBottom, "bottom", {"a"});
        /* Stored out of OID order, so that only sorting puts them in order. */
        link(kRight, kTop, 1);
        link(kBottom, kRight, 2);
        link(kLeft, kTop, 1);
        link(kBottom, kLeft, 1);
        CommandCounterIncrement();
    }

    static std::vector<Oid> oids(List *list)
    {
        std::vector<Oid> result;
        ListCell *lc;
        foreach (lc, list)
            result.push_back(lfirst_oid(lc));
        return result;
    }

    static std::vector<int> ints(List *list)
    {
        std::vector<int> result;
        ListCell *lc;
        foreach (lc, list)
            result.push_back(lfirst_int(lc));
        return result;
    }
};

TEST_F(InheritsRowsTest, DiamondDescendantsOnceWithTheirParentCounts)
{
    make_diamond();
    EXPECT_EQ(oids(find_inheritance_children(kTop, NoLock)),
              (std::vector<Oid>{kLeft, kRight}));

    List *numparents = NIL;
    List *all = find_all_inheritors(kTop, AccessShareLock, &numparents);
    EXPECT_EQ(oids(all), (std::vector<Oid>{kTop, kLeft, kRight, kBottom}));
    EXPECT_EQ(ints(numparents), (std::vector<int>{0, 1, 1, 2}));
    /* Each found child is locked. */
    EXPECT_TRUE(CheckRelationOidLockedByMe(kBottom, AccessShareLock, false));

    EXPECT_EQ(oids(find_all_inheritors(kBottom, NoLock, nullptr)), (std::vector<Oid>{kBottom}));
    EXPECT_TRUE(has_superclass(kBottom));
    EXPECT_FALSE(has_superclass(kTop));
    EXPECT_TRUE(has_subclass(kTop));
}

TEST_F(InheritsRowsTest, ChildrenGoneOrUnflaggedAreNotReturned)
{
    make_diamond();
    /* A link to a child whose class row is gone, as after a drop that won the lock race. */
    link(kGone, kLeft, 1);
    /* Stale rows under a parent whose has-subclass flag is off are never read. */
    link(kTop, kBottom, 1);
    CommandCounterIncrement();

    EXPECT_EQ(oids(find_inheritance_children(kLeft, AccessShareLock)),
              (std::vector<Oid>{kBottom}));
    /* The lock taken on the vanished child was given back. */
    EXPECT_FALSE(CheckRelationOidLockedByMe(kGone, AccessShareLock, true));
    /* Without locking there is no check either. */
    EXPECT_EQ(oids(find_inheritance_children(kLeft, NoLock)),
              (std::vector<Oid>{kBottom, kGone}));
    EXPECT_EQ(find_inheritance_children(kBottom, AccessShareLock), NIL);
}

TEST_F(InheritsRowsTest, PartitionParentsAndDetachPendingLinks)
{
    add_table(kTop, "top", {"a"}, RELKIND_PARTITIONED_TABLE, true);
    add_table(kLeft, "part", {"a"}, RELKIND_PARTITIONED_TABLE, true);
    add_table(kRight, "leaf", {"a"});
    add_table(kBottom, "detaching", {"a"});
    link(kLeft, kTop, 1);
    link(kRight, kLeft, 1);
    link(kBottom, kTop, 1, true);
    CommandCounterIncrement();

    EXPECT_EQ(get_partition_parent(kRight, false), kLeft);
    EXPECT_EQ(oids(get_partition_ancestors(kRight)), (std::vector<Oid>{kLeft, kTop}));
    EXPECT_EQ(get_partition_ancestors(kTop), NIL);
    /* A link being detached ends the chain. */
    EXPECT_EQ(get_partition_ancestors(kBottom), NIL);
    EXPECT_EQ(get_partition_parent(kBottom, true), kTop);

    struct ErrorCase
    {
        std::function<void()> call;
        const char *message;
    };
    const ErrorCase errors[] = {
        {[] { get_partition_parent(kBottom, false); },
         "relation 50004 has no parent because it's being detached"},
        {[] { get_partition_parent(kTop, false); },
         "could not find tuple for parent of relation 50001"},
        {[] { DeleteInheritsTuple(kBottom, kTop, false, "detaching"); },
         "cannot detach partition \"detaching\""},
        {[] { DeleteInheritsTuple(kRight, kLeft, true, nullptr); },
         "cannot complete detaching partition \"unknown relation\""},
        {[] { PartitionHasPendingDetach(kTop); }, "relation 50001 is not a partition"},
    };
    for (const ErrorCase &c : errors) {
        ErrorData *error = capture_error(c.call);
        ASSERT_NE(error, nullptr) << c.message;
        EXPECT_STREQ(error->message, c.message);
    }

    EXPECT_TRUE(PartitionHasPendingDetach(kBottom));
    EXPECT_TRUE(DeleteInheritsTuple(kBottom, kTop, true, "detaching"));
    CommandCounterIncrement();
    EXPECT_FALSE(DeleteInheritsTuple(kBottom, InvalidOid, false, nullptr));
}

TEST_F(InheritsRowsTest, DefaultPartitionOfAPartitionedTable)
{
    add_table(kTop, "top", {"a"}, RELKIND_PARTITIONED_TABLE, true);
    int16 key = 1;
    Oid opclass = 1978;
    Oid collation = InvalidOid;
    insert_row(WRITER_PARTITIONED_LAYOUT,
               {ObjectIdGetDatum(kTop), CharGetDatum('l'), Int16GetDatum(1),
                ObjectIdGetDatum(InvalidOid), PointerGetDatum(buildint2vector(&key, 1)),
                PointerGetDatum(buildoidvector(&opclass, 1)),
                PointerGetDatum(buildoidvector(&collation, 1))});
    CommandCounterIncrement();

    EXPECT_EQ(get_default_partition_oid(kTop), InvalidOid);
    /* A table without a key row has none either. */
    EXPECT_EQ(get_default_partition_oid(kLeft), InvalidOid);

    update_default_partition_oid(kTop, kRight);
    CommandCounterIncrement();
    EXPECT_EQ(get_default_partition_oid(kTop), kRight);

    ErrorData *error = capture_error([] { update_default_partition_oid(kLeft, kRight); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cache lookup failed for partition key of relation 50002");
}

/*
 * Dropping a table removes its inheritance and column rows with its class row; dropping
 * the partition that is its parent's default clears the parent's default; a table this
 * session still has open is refused and left whole.
 */
TEST_F(InheritsRowsTest, DroppingATableRemovesItsRowsAndItsPlaceAsDefaultPartition)
{
    add_table(kTop, "top", {"a"}, RELKIND_PARTITIONED_TABLE, true);
    int16 key = 1;
    Oid opclass = 1978;
    Oid collation = InvalidOid;
    insert_row(WRITER_PARTITIONED_LAYOUT,
               {ObjectIdGetDatum(kTop), CharGetDatum('l'), Int16GetDatum(1),
                ObjectIdGetDatum(kRight), PointerGetDatum(buildint2vector(&key, 1)),
                PointerGetDatum(buildoidvector(&opclass, 1)),
                PointerGetDatum(buildoidvector(&collation, 1))});
    Relation right = add_table(kRight, "right", {"a"}, RELKIND_RELATION, false, true);
    Relation left = add_table(kLeft, "left", {"a"}, RELKIND_RELATION, false, true);
    link(kRight, kTop, 1);
    link(kLeft, kTop, 1);
    CommandCounterIncrement();
    ASSERT_EQ(get_default_partition_oid(kTop), kRight);

    /* Still open here (the fixture holds a reference): refused, nothing removed. */
    ErrorData *error = capture_error([] { heap_drop_with_catalog(kLeft); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cannot DROP TABLE \"left\" because it is being used by "
                                 "active queries in this session");
    EXPECT_EQ(oids(find_inheritance_children(kTop, NoLock)),
              (std::vector<Oid>{kLeft, kRight}));

    /* Closed: the drop goes through. */
    right->ref_count = 0;
    heap_drop_with_catalog(kRight);
    CommandCounterIncrement();
    EXPECT_EQ(get_default_partition_oid(kTop), InvalidOid);
    EXPECT_EQ(oids(find_inheritance_children(kTop, NoLock)), (std::vector<Oid>{kLeft}));
    EXPECT_FALSE(SearchSysCacheExists1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(kRight)));
    EXPECT_EQ(get_attnum(kRight, "a"), InvalidAttrNumber);
    (void) left;
}

} // namespace
