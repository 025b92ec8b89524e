/*
 * pquery_test.cpp
 *    Portal execution with the test double's planner and executor (stage_double.h): cursor
 *    fetches in every direction over a twenty-row SELECT (absolute positions reached by
 *    rewinding or by stepping, refetching the current row, MOVE counts, MOVE BACKWARD ALL as
 *    a rewind), the NO SCROLL refusals, result formats, and a portal whose run fails.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <vector>

#include "../access/xact_test_support.h"
#include "error_capture.h"
#include "stage_double.h"
#include "tcop/pquery.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"

namespace {

/* A receiver that keeps the first column of every row. */
struct QpCapture
{
    DestReceiver pub;
    std::vector<int> *rows;
    int startups;
};

bool
qp_receive(TupleTableSlot *slot, DestReceiver *self)
{
    ((QpCapture *) self)->rows->push_back(DatumGetInt32(slot->values[0]));
    return true;
}

void
qp_startup(DestReceiver *self, int operation, TupleDesc typeinfo)
{
    ((QpCapture *) self)->startups++;
}

void
qp_nothing(DestReceiver *self)
{
}

class PortalRunTest : public testing::Test
{
protected:
    void SetUp() override
    {
        session_ = std::make_unique<TransactionSession>();
        StartTransactionCommand();
        stage_double_install();
        capture_ = {{qp_receive, qp_startup, qp_nothing, qp_nothing, dest_debug}, &rows_, 0};
    }
    void TearDown() override
    {
        AbortCurrentTransaction();
        stage_double_uninstall();
        session_.reset();
    }

    /* A started cursor over the statement with the cursor options. */
    Portal open_cursor(const char *text, int options, const char *name = "c")
    {
        List *raw = qz_parse_query(text);
        List *queries = qz_analyze_and_rewrite_fixedparams((RawStmt *) linitial(raw), text,
                                                           nullptr, 0, nullptr);
        List *plans = qz_plan_queries(queries, text, options, nullptr);
        Portal portal = CreatePortal(name, false, false);
        PortalDefineQuery(portal, nullptr, text, CMDTAG_SELECT, plans, nullptr);
        portal->cursor_options = options;
        PortalStart(portal, nullptr, 0, nullptr);
        return portal;
    }

    /* The rows one fetch sends, and the count it returns. */
    std::vector<int> fetch(Portal portal, FetchDirectionKind direction, long count,
                           uint64 *processed = nullptr)
    {
        rows_.clear();
        uint64 result = PortalRunFetch(portal, direction, count, &capture_.pub);
        if (processed != nullptr)
            *processed = result;
        return rows_;
    }

    std::unique_ptr<TransactionSession> session_;
    std::vector<int> rows_;
    QpCapture capture_;
};

using Rows = std::vector<int>;

TEST_F(PortalRunTest, AbsoluteFetchRewindsOrStepsByDistance)
{
    Portal portal = open_cursor("select * from series", CURSOR_OPT_SCROLL);
    EXPECT_EQ(fetch(portal, FETCH_FORWARD, 10), (Rows{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    /* Row 3 is nearer the start than position 10: a rewind and two skipped rows. */
    stage_double_counters = {};
    EXPECT_EQ(fetch(portal, FETCH_ABSOLUTE, 3), (Rows{3}));
    EXPECT_EQ(stage_double_counters.starts, 1);
    EXPECT_EQ(stage_double_counters.rows_sent, 3);
    EXPECT_EQ(portal->position, 3u);

    /* From 12, row 10 is three rows back and one forward, without a rewind. */
    fetch(portal, FETCH_ABSOLUTE, 12);
    stage_double_counters = {};
    EXPECT_EQ(fetch(portal, FETCH_ABSOLUTE, 10), (Rows{10}));
    EXPECT_EQ(stage_double_counters.starts, 0);
    EXPECT_EQ(stage_double_counters.rows_sent, 4);

    struct Case
    {
        FetchDirectionKind direction;
        long count;
        Rows rows;
        uint64 position;
    } cases[] = {
        {FETCH_ABSOLUTE, -1, {20}, 20},   /* the last row */
        {FETCH_ABSOLUTE, -3, {18}, 18},   /* counted from the end */
        {FETCH_RELATIVE, 0, {18}, 18},    /* the current row again */
        {FETCH_RELATIVE, -2, {16}, 16},
        {FETCH_FORWARD, -2, {15, 14}, 14}, /* a negative count turns the direction */
        {FETCH_ABSOLUTE, 25, {}, 20},     /* past the end: no row */
        {FETCH_BACKWARD, 1, {20}, 20},    /* back from after the end */
        {FETCH_ABSOLUTE, 0, {}, 0},       /* before the first row */
        {FETCH_FORWARD, 0, {}, 0},        /* no current row to refetch */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction << " " << c.count);
        capture_.startups = 0;
        EXPECT_EQ(fetch(portal, c.direction, c.count), c.rows);
        EXPECT_EQ(portal->position, c.position);
        EXPECT_GE(capture_.startups, 1) << "the receiver is started even without rows";
    }
}

TEST_F(PortalRunTest, MoveCountsAndMoveBackwardAllRewinds)
{
    Portal portal = open_cursor("select * from series", CURSOR_OPT_SCROLL);
    EXPECT_EQ(PortalRunFetch(portal, FETCH_FORWARD, 0, None_Receiver), 0u) << "at the start";
    EXPECT_EQ(PortalRunFetch(portal, FETCH_FORWARD, 5, None_Receiver), 5u);
    EXPECT_EQ(PortalRunFetch(portal, FETCH_FORWARD, 0, None_Receiver), 1u) << "on a row";
    EXPECT_EQ(fetch(portal, FETCH_RELATIVE, 0), (Rows{5})) << "MOVE 0 did not move";

    stage_double_counters = {};
    EXPECT_EQ(PortalRunFetch(portal, FETCH_BACKWARD, FETCH_ALL, None_Receiver), 4u);
    EXPECT_EQ(stage_double_counters.rows_sent, 0) << "a rewind reads no rows";
    EXPECT_TRUE(portal->at_start);
    EXPECT_EQ(fetch(portal, FETCH_FORWARD, 1), (Rows{1}));

    EXPECT_EQ(PortalRunFetch(portal, FETCH_FORWARD, FETCH_ALL, None_Receiver), 19u);
    EXPECT_EQ(PortalRunFetch(portal, FETCH_FORWARD, 0, None_Receiver), 0u) << "at the end";
    EXPECT_EQ(PortalRunFetch(portal, FETCH_BACKWARD, FETCH_ALL, None_Receiver), 20u);
}

TEST_F(PortalRunTest, NoScrollCursorRefusesBackwardButNotARewindThatDoesNotMove)
{
    Portal portal = open_cursor("select * from three", CURSOR_OPT_NO_SCROLL);
    EXPECT_EQ(fetch(portal, FETCH_ABSOLUTE, 0), Rows{}) << "never moved: nothing to rewind";
    EXPECT_EQ(fetch(portal, FETCH_FORWARD, 2), (Rows{1, 2}));

    struct Case
    {
        FetchDirectionKind direction;
        long count;
    } refused[] = {{FETCH_BACKWARD, 1}, {FETCH_RELATIVE, -1}, {FETCH_ABSOLUTE, 1},
                   {FETCH_FORWARD, -1}};
    for (const Case &c : refused) {
        SCOPED_TRACE(testing::Message() << c.direction << " " << c.count);
        ErrorData *error = capture_error([&] { fetch(portal, c.direction, c.count); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->sqlstate, ERRCODE_FEATURE_NOT_SUPPORTED);
        EXPECT_STREQ(error->message, "cursor can only scan forward");
        EXPECT_STREQ(error->hint, "Declare it with SCROLL option to enable backward scan.");
        /* The portal failed; the next case needs a ready one again. */
        EXPECT_EQ(portal->status, PORTAL_FAILED);
        EXPECT_EQ(ActivePortal, nullptr);
        portal->status = PORTAL_READY;
    }
}

TEST_F(PortalRunTest, ResultFormatsAndAFailingRunLeaveConsistentState)
{
    Portal portal = open_cursor("select * from wide", 0);
    int16 two[] = {0, 1};
    ErrorData *error = capture_error([&] { PortalSetResultFormat(portal, 2, two); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->sqlstate, ERRCODE_PROTOCOL_VIOLATION);
    EXPECT_STREQ(error->message, "bind message has 2 result formats but query has 3 columns");

    int16 one[] = {1};
    PortalSetResultFormat(portal, 1, one);
    EXPECT_EQ(portal->formats[0], 1);
    EXPECT_EQ(portal->formats[2], 1);
    PortalSetResultFormat(portal, 0, nullptr);
    EXPECT_EQ(portal->formats[1], 0);

    Portal broken = open_cursor("select * from broken", 0, "b");
    MemoryContext before = CurrentMemoryContext;
    error = capture_error([&] { fetch(broken, FETCH_FORWARD, 1); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "division by zero");
    EXPECT_EQ(broken->status, PORTAL_FAILED);
    EXPECT_EQ(ActivePortal, nullptr);
    EXPECT_EQ(CurrentMemoryContext, before);
}

TEST(PortalStrategy, ChosenFromTheStatements)
{
    auto planned = [](CmdType type, bool canSetTag, bool returning) {
        PlannedStmt *stmt = makeNode(PlannedStmt);
        stmt->commandType = type;
        stmt->canSetTag = canSetTag;
        stmt->hasReturning = returning;
        if (type == CMD_UTILITY)
            stmt->utilityStmt = (Node *) makeNode(CheckpointStmt);
        return (Node *) stmt;
    };
    struct Case
    {
        const char *what;
        List *stmts;
        PortalStrategy strategy;
    } cases[] = {
        {"one SELECT", list_make1(planned(CMD_SELECT, true, false)), PORTAL_ONE_SELECT},
        {"one INSERT RETURNING", list_make1(planned(CMD_INSERT, true, true)),
         PORTAL_ONE_RETURNING},
        {"RETURNING with a rule's extra statement",
         list_make2(planned(CMD_INSERT, true, true), planned(CMD_UPDATE, false, false)),
         PORTAL_ONE_RETURNING},
        {"INSERT without RETURNING", list_make1(planned(CMD_INSERT, true, false)),
         PORTAL_MULTI_QUERY},
        {"a utility that returns no rows", list_make1(planned(CMD_UTILITY, true, false)),
         PORTAL_MULTI_QUERY},
        {"two tag-setting statements",
         list_make2(planned(CMD_INSERT, true, true), planned(CMD_INSERT, true, true)),
         PORTAL_MULTI_QUERY},
        {"no tag-setting statement", list_make1(planned(CMD_SELECT, false, false)),
         PORTAL_MULTI_QUERY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChoosePortalStrategy(c.stmts), c.strategy);
    }
}

} // namespace
