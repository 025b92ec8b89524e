/*
 * combocid_test.cpp
 *    Combo command ids inside a real transaction: the same (cmin, cmax) pair always gets the
 *    same id, ids stay valid when the table grows, rows of other transactions keep their
 *    plain command id, the table is forgotten at transaction end, and a worker restoring
 *    the serialised table numbers the pairs exactly as the leader did.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <vector>

#include "../../access/xact_test_support.h"
#include "access/htup_details.h"
#include "error_capture.h"
#include "utils/combocid.h"

namespace {

class ComboCidTest : public testing::Test
{
protected:
    void SetUp() override
    {
        session_ = std::make_unique<TransactionSession>(true);
        StartTransactionCommand();
        xid_ = GetTopTransactionId();
    }

    void TearDown() override
    {
        AbortOutOfAnyTransaction();
        MemoryContextSwitchTo(TopMemoryContext);
        session_.reset();
    }

    /* A row header inserted by xmin with command cmin. */
    static HeapTupleHeaderData row(TransactionId xmin, CommandId cmin, uint16 infomask = 0)
    {
        HeapTupleHeaderData header = {};
        header.xmin = xmin;
        header.cid = cmin;
        header.infomask = infomask;
        return header;
    }

    /* What a delete by command cmax stores in the row. */
    static HeapTupleHeaderData deleted(HeapTupleHeaderData header, CommandId cmax)
    {
        bool iscombo;
        HeapTupleHeaderAdjustCmax(&header, &cmax, &iscombo);
        header.cid = cmax;
        if (iscombo)
            header.infomask |= HEAP_COMBOCID;
        return header;
    }

    std::unique_ptr<TransactionSession> session_;
    TransactionId xid_;
};

TEST_F(ComboCidTest, OwnRowsGetCombinedIds)
{
    HeapTupleHeaderData a = deleted(row(xid_, 1), 2);
    HeapTupleHeaderData b = deleted(row(xid_, 1), 3);
    HeapTupleHeaderData c = deleted(row(xid_, 1), 2);
    ASSERT_NE(a.infomask & HEAP_COMBOCID, 0);
    EXPECT_EQ(a.cid, 0u) << "ids count from 0 in order of first use";
    EXPECT_EQ(b.cid, 1u) << "a second delete command makes a second pair";
    EXPECT_EQ(c.cid, a.cid) << "the same pair gets the same id";
    EXPECT_EQ(HeapTupleHeaderGetCmin(&b), 1u);
    EXPECT_EQ(HeapTupleHeaderGetCmax(&b), 3u);

    /* Deleting a row again combines its real cmin, not the combo id. */
    HeapTupleHeaderData again = deleted(a, 5);
    EXPECT_EQ(HeapTupleHeaderGetCmin(&again), 1u);
    EXPECT_EQ(HeapTupleHeaderGetCmax(&again), 5u);
}

TEST_F(ComboCidTest, RowsOfOtherTransactionsKeepThePlainCommandId)
{
    const struct
    {
        const char *name;
        HeapTupleHeaderData header;
    } cases[] = {
        {"another transaction's row", row(xid_ + 100, 1)},
        {"a row known committed", row(xid_, 1, HEAP_XMIN_COMMITTED)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HeapTupleHeaderData header = deleted(c.header, 7);
        EXPECT_EQ(header.infomask & HEAP_COMBOCID, 0);
        EXPECT_EQ(header.cid, 7u);
        EXPECT_EQ(HeapTupleHeaderGetCmax(&header), 7u);
    }
}

TEST_F(ComboCidTest, IdsStayValidWhenTheTableGrows)
{
    std::vector<HeapTupleHeaderData> rows;
    for (CommandId cmin = 0; cmin < 250; cmin++)
        rows.push_back(deleted(row(xid_, cmin), cmin + 1000));
    for (CommandId cmin = 0; cmin < 250; cmin++) {
        ASSERT_EQ(rows[cmin].cid, cmin);
        ASSERT_EQ(HeapTupleHeaderGetCmin(&rows[cmin]), cmin);
        ASSERT_EQ(HeapTupleHeaderGetCmax(&rows[cmin]), cmin + 1000);
    }
}

TEST_F(ComboCidTest, TableIsForgottenAtTransactionEnd)
{
    (void) deleted(row(xid_, 1), 2);
    (void) deleted(row(xid_, 4), 6);
    EXPECT_EQ(EstimateComboCIDStateSpace(), 4u + 2 * 8);
    CommitTransactionCommand();

    StartTransactionCommand();
    EXPECT_EQ(EstimateComboCIDStateSpace(), 4u);
    TransactionId next = GetTopTransactionId();
    HeapTupleHeaderData header = deleted(row(next, 4), 6);
    EXPECT_EQ(header.cid, 0u) << "numbering starts again";
}

TEST_F(ComboCidTest, WorkerRestoresTheLeadersNumbering)
{
    for (CommandId cmin = 0; cmin < 130; cmin++)
        (void) deleted(row(xid_, cmin), cmin + 1);
    Size size = EstimateComboCIDStateSpace();
    ASSERT_EQ(size, 4u + 130 * 8);
    std::vector<char> space(size);

    ErrorData *error = capture_error([&] { SerializeComboCIDState(size - 1, space.data()); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "not enough space to serialize ComboCID state");
    SerializeComboCIDState(size, space.data());

    /* A fresh transaction stands for the worker. */
    AbortCurrentTransaction();
    StartTransactionCommand();
    TransactionId worker_xid = GetTopTransactionId();
    RestoreComboCIDState(space.data());
    EXPECT_EQ(EstimateComboCIDStateSpace(), size);
    HeapTupleHeaderData header = deleted(row(worker_xid, 77), 78);
    EXPECT_EQ(header.cid, 77u) << "the leader's id of the pair";

    /* A table that numbers a pair twice cannot be reproduced. */
    AbortCurrentTransaction();
    StartTransactionCommand();
    int32 broken[] = {2, 1, 2, 1, 2};
    error = capture_error([&] { RestoreComboCIDState((char *) broken); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "unexpected command ID while restoring combo CIDs");
}

} /* namespace */
