/*
 * portalmem_test.cpp
 *    Portal storage: creation and names, the states and their refusals, pinning, dropping
 *    with the portal's resources, and what commit, abort and subtransaction end do to every
 *    portal (holding cursors WITH HOLD, failing and cleaning up the others).
 *
 * The tests play the transaction machinery inside a running transaction: they give it a
 * resource owner of their own, move portals into the states connection handling would, and
 * call the end-of-transaction entries in the order a transaction end calls them.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <map>
#include <string>
#include <vector>

#include "commands/portalcmds.h"
#include "nodes/plan_nodes.h"
#include "utils/memutils.h"
#include "utils/portal.h"

#include "../../access/xact_test_support.h"
#include "error_capture.h"

namespace {

/* Cleanup-hook runs, by portal name. */
std::map<std::string, int> cleanups;

void
counting_cleanup(Portal portal)
{
    cleanups[portal->name]++;
}

/* Warnings raised, by message; kept out of the log. */
std::vector<std::string> warnings;

void
record_warning(ErrorData *edata)
{
    if (edata->level == WARNING) {
        warnings.push_back(edata->message);
        edata->to_server_log = false;
    }
}

/* Releases of the test's resource kind. */
std::vector<std::pair<Datum, bool>> releases;
bool last_release_commit = false;

void
release_item(Datum value)
{
    releases.push_back({value, last_release_commit});
}

const ResourceKindDesc test_item = {"portal test item", RESOURCE_RELEASE_AFTER_LOCKS, 100,
                                    release_item, nullptr};

void
record_phase(ResourceReleasePhase phase, bool is_commit, bool is_top_level, void *arg)
{
    last_release_commit = is_commit;
}

class PortalTest : public testing::Test
{
protected:
    void SetUp() override
    {
        /* Portals belong to the (sub)transaction that is running: one is started here. */
        session_ = std::make_unique<TransactionSession>();
        MemoryContext test_context = CurrentMemoryContext;
        StartTransactionCommand();
        MemoryContextSwitchTo(test_context);
        cleanups.clear();
        warnings.clear();
        releases.clear();
        emit_log_hook = record_warning;
        transaction_owner_ = ResourceOwnerCreate(nullptr, "TopTransaction");
        CurTransactionResourceOwner = transaction_owner_;
        CurrentResourceOwner = transaction_owner_;
        /* Records whether a release is a commit or an abort, just before the items go. */
        RegisterResourceReleaseCallback(record_phase, nullptr);
    }

    void TearDown() override
    {
        for (const std::string &name : names_) {
            Portal portal = GetPortalByName(name.c_str());
            if (portal == nullptr)
                continue;
            portal->pinned = false;
            portal->cleanup_hook = nullptr;
            if (portal->status == PORTAL_ACTIVE)
                portal->status = PORTAL_FAILED;
            PortalDrop(portal, false);
        }
        CurrentResourceOwner = nullptr;
        CurTransactionResourceOwner = nullptr;
        end_transaction_owner(false);
        UnregisterResourceReleaseCallback(record_phase, nullptr);
        emit_log_hook = nullptr;
        session_.reset();
    }

    /* A portal whose cleanup is counted; tracked for the tear-down. */
    Portal create(const char *name, bool allow_dup = false, bool dup_silent = false)
    {
        Portal portal = CreatePortal(name, allow_dup, dup_silent);
        portal->cleanup_hook = counting_cleanup;
        names_.push_back(name);
        return portal;
    }

    /* A portal defined and started, as connection handling leaves it before a fetch. */
    Portal ready(const char *name, int cursor_options = CURSOR_OPT_NO_SCROLL,
                 PortalStrategy strategy = PORTAL_ONE_SELECT)
    {
        Portal portal = create(name);
        PortalDefineQuery(portal, nullptr, "SELECT 1", CMDTAG_SELECT, NIL, nullptr);
        portal->cursor_options = cursor_options;
        portal->strategy = strategy;
        portal->status = PORTAL_READY;
        return portal;
    }

    /* Releases the transaction's owner in its three phases and deletes it. */
    void end_transaction_owner(bool is_commit)
    {
        if (transaction_owner_ == nullptr)
            return;
        for (ResourceReleasePhase phase :
             {RESOURCE_RELEASE_BEFORE_LOCKS, RESOURCE_RELEASE_LOCKS, RESOURCE_RELEASE_AFTER_LOCKS})
            ResourceOwnerRelease(transaction_owner_, phase, is_commit, true);
        CurrentResourceOwner = nullptr;
        CurTransactionResourceOwner = nullptr;
        ResourceOwnerDelete(transaction_owner_);
        transaction_owner_ = nullptr;
    }

    static void remember(Portal portal, Datum value)
    {
        ResourceOwnerEnlarge(portal->owner);
        ResourceOwnerRemember(portal->owner, value, &test_item);
    }

    static bool has_warning(const std::string &message)
    {
        for (const std::string &warning : warnings)
            if (warning == message)
                return true;
        return false;
    }

    ResourceOwner transaction_owner_ = nullptr;
    std::vector<std::string> names_;
    std::unique_ptr<TransactionSession> session_;
};

void
expect_error(ErrorData *error, const char *message, int sqlstate = ERRCODE_INTERNAL_ERROR)
{
    ASSERT_NE(error, nullptr) << "no error raised; expected: " << message;
    EXPECT_STREQ(error->message, message);
    EXPECT_EQ(error->sqlstate, sqlstate) << unpack_sql_state(error->sqlstate);
}

/* Kept first: the counter of generated names starts with the process. */
TEST_F(PortalTest, GeneratedNamesCountUpAndSkipNamesInUse)
{
    Portal first = CreateNewPortal();
    Portal second = CreateNewPortal();
    names_.push_back(first->name);
    names_.push_back(second->name);
    EXPECT_STREQ(first->name, "<unnamed portal 1>");
    EXPECT_STREQ(second->name, "<unnamed portal 2>");

    /* A name that is taken already is passed over. */
    create("<unnamed portal 3>");
    Portal fourth = CreateNewPortal();
    names_.push_back(fourth->name);
    EXPECT_STREQ(fourth->name, "<unnamed portal 4>");
}

TEST_F(PortalTest, CreationDefaults)
{
    Portal portal = CreatePortal("c1", false, false);
    names_.push_back("c1");

    EXPECT_EQ(GetPortalByName("c1"), portal);
    EXPECT_EQ(GetPortalByName("c2"), nullptr);
    EXPECT_EQ(GetPortalByName(nullptr), nullptr);

    EXPECT_STREQ(portal->name, "c1");
    EXPECT_EQ(portal->status, PORTAL_NEW);
    EXPECT_EQ(portal->strategy, PORTAL_MULTI_QUERY);
    EXPECT_EQ(portal->cursor_options, CURSOR_OPT_NO_SCROLL);
    EXPECT_TRUE(portal->at_start);
    EXPECT_TRUE(portal->at_end);
    EXPECT_TRUE(portal->visible);
    EXPECT_FALSE(portal->pinned);
    EXPECT_EQ(portal->position, 0u);
    EXPECT_EQ(portal->cleanup_hook, PortalCleanup);
    EXPECT_EQ(portal->create_subxact, GetCurrentSubTransactionId());
    EXPECT_EQ(portal->active_subxact, GetCurrentSubTransactionId());
    EXPECT_EQ(portal->create_level, GetCurrentTransactionNestLevel());
    EXPECT_EQ(ResourceOwnerGetParent(portal->owner), transaction_owner_);
    EXPECT_STREQ(portal->portal_memory->name, "PortalContext");
    EXPECT_STREQ(portal->portal_memory->identifier, "c1");

    /* The unnamed portal of the protocol. */
    Portal unnamed = create("");
    EXPECT_STREQ(unnamed->portal_memory->identifier, "<unnamed>");

    /* Only the first 63 bytes of a name count. */
    std::string long_name(70, 'x');
    Portal long_portal = create(long_name.c_str());
    EXPECT_EQ(strlen(long_portal->name), 63u);
    EXPECT_EQ(GetPortalByName((std::string(63, 'x') + "yyy").c_str()), long_portal);
}

TEST_F(PortalTest, DuplicateNames)
{
    Portal old_portal = create("c");
    expect_error(capture_error([] { CreatePortal("c", false, false); }),
                 "cursor \"c\" already exists", ERRCODE_DUPLICATE_CURSOR);
    EXPECT_EQ(GetPortalByName("c"), old_portal);

    /* Replaced without a word. */
    Portal silent = CreatePortal("c", true, true);
    EXPECT_NE(GetPortalByName("c"), nullptr);
    EXPECT_EQ(GetPortalByName("c"), silent);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(cleanups["c"], 1); /* the old portal's cleanup ran as it was dropped */

    /* Replaced after a warning. */
    Portal loud = CreatePortal("c", true, false);
    EXPECT_EQ(GetPortalByName("c"), loud);
    EXPECT_TRUE(has_warning("closing existing cursor \"c\""));
}

TEST_F(PortalTest, StatesAndTheirRefusals)
{
    Portal portal = create("p");
    expect_error(capture_error([&] { MarkPortalActive(portal); }), "portal \"p\" cannot be run",
                 ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);

    PortalDefineQuery(portal, "stmt", "SELECT 1", CMDTAG_SELECT, NIL, nullptr);
    EXPECT_EQ(portal->status, PORTAL_DEFINED);
    EXPECT_STREQ(portal->prepared_statement_name, "stmt");
    EXPECT_STREQ(portal->source_text, "SELECT 1");
    EXPECT_EQ(portal->completion.tag, CMDTAG_SELECT);
    EXPECT_EQ(portal->completion.processed_rows, 0u);
    expect_error(capture_error([&] { MarkPortalActive(portal); }), "portal \"p\" cannot be run",
                 ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);

    portal->status = PORTAL_READY;
    MarkPortalActive(portal);
    EXPECT_EQ(portal->status, PORTAL_ACTIVE);
    EXPECT_EQ(portal->active_subxact, GetCurrentSubTransactionId());
    /* Running a portal from inside itself. */
    expect_error(capture_error([&] { MarkPortalActive(portal); }), "portal \"p\" cannot be run",
                 ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);

    MarkPortalDone(portal);
    EXPECT_EQ(portal->status, PORTAL_DONE);
    EXPECT_EQ(cleanups["p"], 1);
    EXPECT_EQ(portal->cleanup_hook, nullptr);

    /* A failed portal's cleanup runs once, not again when it is dropped. */
    Portal failing = ready("f");
    MarkPortalFailed(failing);
    EXPECT_EQ(failing->status, PORTAL_FAILED);
    PortalDrop(failing, false);
    EXPECT_EQ(cleanups["f"], 1);
}

TEST_F(PortalTest, PinnedAndActivePortalsAreNotDropped)
{
    Portal portal = ready("p");
    PinPortal(portal);
    expect_error(capture_error([&] { PinPortal(portal); }), "portal already pinned");
    expect_error(capture_error([&] { PortalDrop(portal, false); }),
                 "cannot drop pinned portal \"p\"", ERRCODE_INVALID_CURSOR_STATE);
    EXPECT_EQ(GetPortalByName("p"), portal);
    EXPECT_EQ(cleanups["p"], 0);

    UnpinPortal(portal);
    expect_error(capture_error([&] { UnpinPortal(portal); }), "portal not pinned");

    MarkPortalActive(portal);
    expect_error(capture_error([&] { PortalDrop(portal, false); }),
                 "cannot drop active portal \"p\"", ERRCODE_INVALID_CURSOR_STATE);
    EXPECT_EQ(GetPortalByName("p"), portal);
    EXPECT_EQ(cleanups["p"], 0);
}

TEST_F(PortalTest, DropReleasesTheOwnerUnlessTopCommitDoes)
{
    /* Closed in the transaction: released as a commit of the portal. */
    Portal closed = ready("closed");
    remember(closed, 1);
    PortalDrop(closed, false);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0], std::make_pair((Datum) 1, true));
    EXPECT_EQ(GetPortalByName("closed"), nullptr);

    /* At top-level commit the transaction's own release takes care of it. */
    releases.clear();
    Portal committed = ready("committed");
    remember(committed, 2);
    PortalDrop(committed, true);
    EXPECT_TRUE(releases.empty());

    /* A failed portal is released as an abort even at commit. */
    Portal failed = ready("failed");
    remember(failed, 3);
    MarkPortalFailed(failed);
    PortalDrop(failed, true);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0], std::make_pair((Datum) 3, false));

    releases.clear();
    end_transaction_owner(true);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].first, (Datum) 2);
}

TEST_F(PortalTest, HoldStoreOutlivesThePortalMemory)
{
    Portal portal = ready("h", CURSOR_OPT_SCROLL | CURSOR_OPT_HOLD);
    PortalCreateHoldStore(portal);
    ASSERT_NE(portal->hold_store, nullptr);
    EXPECT_STREQ(portal->hold_memory->name, "PortalHoldContext");
    /* A sibling of the portal's memory, which an abort empties. */
    EXPECT_EQ(MemoryContextGetParent(portal->hold_memory),
              MemoryContextGetParent(portal->portal_memory));
    EXPECT_STREQ(MemoryContextGetParent(portal->hold_memory)->name, "TopPortalContext");
}

TEST_F(PortalTest, PrimaryStatement)
{
    Portal portal = create("p");
    PlannedStmt *quiet = makeNode(PlannedStmt);
    PlannedStmt *tagged = makeNode(PlannedStmt);
    tagged->canSetTag = true;

    PortalDefineQuery(portal, nullptr, "q", CMDTAG_SELECT, list_make2(quiet, tagged), nullptr);
    EXPECT_EQ(PortalGetPrimaryStmt(portal), tagged);
    portal->statements = list_make1(quiet);
    EXPECT_EQ(PortalGetPrimaryStmt(portal), nullptr);
    portal->statements = NIL;
}

TEST_F(PortalTest, CommitHoldsCursorsWithHoldAndDropsTheRest)
{
    Portal held = ready("held", CURSOR_OPT_HOLD);
    remember(held, 10);
    Portal finished = ready("finished", CURSOR_OPT_HOLD);
    finished->status = PORTAL_DONE;
    Portal plain = ready("plain");

    EXPECT_TRUE(PreCommit_Portals(false));

    ASSERT_EQ(GetPortalByName("held"), held);
    EXPECT_EQ(held->create_subxact, InvalidSubTransactionId);
    EXPECT_EQ(held->active_subxact, InvalidSubTransactionId);
    EXPECT_EQ(held->create_level, 0);
    EXPECT_NE(held->hold_store, nullptr);
    EXPECT_EQ(held->owner, nullptr);
    EXPECT_EQ(held->status, PORTAL_READY);
    EXPECT_EQ(cleanups["held"], 0);

    EXPECT_EQ(GetPortalByName("finished"), nullptr);
    EXPECT_EQ(GetPortalByName("plain"), nullptr);
    EXPECT_EQ(cleanups["finished"], 1);
    EXPECT_EQ(cleanups["plain"], 1);

    /* The transaction's release frees what the held cursor's owner had. */
    end_transaction_owner(true);
    EXPECT_EQ(releases.size(), 1u);

    /* The next transaction leaves the held cursor alone, at commit and at abort. */
    transaction_owner_ = ResourceOwnerCreate(nullptr, "TopTransaction");
    CurTransactionResourceOwner = transaction_owner_;
    CurrentResourceOwner = transaction_owner_;
    EXPECT_FALSE(PreCommit_Portals(false));
    AtAbort_Portals();
    AtCleanup_Portals();
    EXPECT_EQ(GetPortalByName("held"), held);
    EXPECT_EQ(held->status, PORTAL_READY);
}

TEST_F(PortalTest, CommitRefusals)
{
    Portal pinned = ready("pinned");
    PinPortal(pinned);
    expect_error(capture_error([] { PreCommit_Portals(false); }),
                 "cannot commit while a portal is pinned");
    UnpinPortal(pinned);

    ready("held", CURSOR_OPT_HOLD);
    expect_error(capture_error([] { PreCommit_Portals(true); }),
                 "cannot PREPARE a transaction that has created a cursor WITH HOLD",
                 ERRCODE_FEATURE_NOT_SUPPORTED);
    /* The failed commit leaves the cursor for the abort to drop. */
    EXPECT_NE(GetPortalByName("held"), nullptr);
    AtAbort_Portals();
    AtCleanup_Portals();
    EXPECT_EQ(GetPortalByName("held"), nullptr);
}

TEST_F(PortalTest, CommitLeavesTheRunningPortalRunning)
{
    Portal running = ready("running");
    MarkPortalActive(running);
    running->portal_snapshot = (Snapshot) &running; /* any non-null value */

    EXPECT_FALSE(PreCommit_Portals(false));
    EXPECT_EQ(GetPortalByName("running"), running);
    EXPECT_EQ(running->status, PORTAL_ACTIVE);
    EXPECT_EQ(running->owner, nullptr);
    EXPECT_EQ(running->portal_snapshot, nullptr);
}

TEST_F(PortalTest, AbortFailsThePortalsOfTheTransaction)
{
    Portal ready_portal = ready("r");
    remember(ready_portal, 20);
    MemoryContext executor_state =
        AllocSetContextCreate(ready_portal->portal_memory, "ExecutorState", MEMCTX_SIZES_SMALL);
    (void) executor_state;
    Portal running = ready("running");
    MarkPortalActive(running);
    AllocSetContextCreate(running->portal_memory, "ExecutorState", MEMCTX_SIZES_SMALL);

    AtAbort_Portals();

    EXPECT_EQ(ready_portal->status, PORTAL_FAILED);
    EXPECT_EQ(cleanups["r"], 1);
    EXPECT_EQ(ready_portal->owner, nullptr);
    EXPECT_EQ(ready_portal->portal_memory->first_child, nullptr);
    EXPECT_EQ(GetPortalByName("r"), ready_portal); /* the record stays until clean-up */

    /* The portal running the failed command keeps its memory; it is still in use. */
    EXPECT_EQ(running->status, PORTAL_ACTIVE);
    EXPECT_NE(running->portal_memory->first_child, nullptr);

    /* Its resources go with the transaction's release, as an abort. */
    end_transaction_owner(false);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0], std::make_pair((Datum) 20, false));

    AtCleanup_Portals();
    EXPECT_EQ(GetPortalByName("r"), nullptr);
    EXPECT_EQ(cleanups["r"], 1); /* never twice */
    EXPECT_EQ(GetPortalByName("running"), running);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(PortalTest, CleanupRunsNoUserCode)
{
    Portal portal = ready("p");
    PinPortal(portal);

    /* The hook is still set: clean-up skips it with a warning and drops the portal anyway. */
    AtCleanup_Portals();
    EXPECT_EQ(GetPortalByName("p"), nullptr);
    EXPECT_EQ(cleanups["p"], 0);
    EXPECT_TRUE(has_warning("skipping cleanup for portal \"p\""));
}

TEST_F(PortalTest, SubtransactionCommitMovesPortalsToTheParent)
{
    ResourceOwner sub_owner = ResourceOwnerCreate(transaction_owner_, "SubTransaction");
    CurTransactionResourceOwner = sub_owner;
    Portal inner = ready("inner");
    inner->create_subxact = 2;
    inner->active_subxact = 2;
    inner->create_level = 2;
    EXPECT_EQ(ResourceOwnerGetParent(inner->owner), sub_owner);
    Portal outer = ready("outer");
    outer->active_subxact = 2;

    AtSubCommit_Portals(2, 1, 1, transaction_owner_);

    EXPECT_EQ(inner->create_subxact, 1u);
    EXPECT_EQ(inner->active_subxact, 1u);
    EXPECT_EQ(inner->create_level, 1);
    EXPECT_EQ(ResourceOwnerGetParent(inner->owner), transaction_owner_);
    EXPECT_EQ(outer->create_subxact, 1u);
    EXPECT_EQ(outer->active_subxact, 1u);
    CurTransactionResourceOwner = transaction_owner_;
}

TEST_F(PortalTest, SubtransactionAbort)
{
    ResourceOwner sub_owner = ResourceOwnerCreate(transaction_owner_, "SubTransaction");

    /* Declared before the subtransaction, fetched inside it. */
    Portal fetched = ready("fetched");
    fetched->active_subxact = 2;
    /* Declared before, running inside it when the error came. */
    Portal running = ready("running");
    MarkPortalActive(running);
    running->active_subxact = 2;
    remember(running, 30);
    /* Declared inside it. */
    Portal inner = ready("inner");
    inner->create_subxact = 2;
    inner->active_subxact = 2;
    inner->create_level = 2;

    AtSubAbort_Portals(2, 1, sub_owner, transaction_owner_);

    EXPECT_EQ(fetched->status, PORTAL_READY);
    EXPECT_EQ(fetched->active_subxact, 1u);
    EXPECT_NE(fetched->owner, nullptr);
    EXPECT_EQ(cleanups["fetched"], 0);

    EXPECT_EQ(running->status, PORTAL_FAILED);
    EXPECT_EQ(running->active_subxact, 1u);
    EXPECT_EQ(running->owner, nullptr);
    EXPECT_EQ(cleanups["running"], 1);

    EXPECT_EQ(inner->status, PORTAL_FAILED);
    EXPECT_EQ(inner->owner, nullptr);
    EXPECT_EQ(cleanups["inner"], 1);

    /* The running portal's resources now go with the subtransaction's own release. */
    for (ResourceReleasePhase phase :
         {RESOURCE_RELEASE_BEFORE_LOCKS, RESOURCE_RELEASE_LOCKS, RESOURCE_RELEASE_AFTER_LOCKS})
        ResourceOwnerRelease(sub_owner, phase, false, false);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0], std::make_pair((Datum) 30, false));
    ResourceOwnerDelete(sub_owner);

    AtSubCleanup_Portals(2);
    EXPECT_EQ(GetPortalByName("inner"), nullptr);
    EXPECT_EQ(GetPortalByName("fetched"), fetched);
    EXPECT_EQ(GetPortalByName("running"), running);
    EXPECT_EQ(cleanups["inner"], 1);
}

TEST_F(PortalTest, ProcedureCursorLoopsAreAutoHeld)
{
    Portal modifying = ready("modifying", CURSOR_OPT_NO_SCROLL, PORTAL_MULTI_QUERY);
    PinPortal(modifying);
    expect_error(capture_error([] { HoldPinnedPortals(); }),
                 "cannot perform transaction commands inside a cursor loop that is not "
                 "read-only",
                 ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);
    UnpinPortal(modifying);

    Portal running = ready("running");
    PinPortal(running);
    MarkPortalActive(running);
    expect_error(capture_error([] { HoldPinnedPortals(); }),
                 "pinned portal is not ready to be auto-held");
    UnpinPortal(running);
    running->status = PORTAL_DONE;

    Portal loop = ready("loop");
    PinPortal(loop);
    HoldPinnedPortals();
    EXPECT_TRUE(loop->auto_held);
    EXPECT_TRUE(loop->pinned);
    EXPECT_EQ(loop->create_subxact, InvalidSubTransactionId);
    EXPECT_NE(loop->hold_store, nullptr);

    /* The COMMIT of the procedure goes through; the loop's cursor survives it. */
    PreCommit_Portals(false);
    EXPECT_EQ(GetPortalByName("loop"), loop);

    /* An error in the procedure afterwards: the auto-held cursor goes, pin and all. */
    PortalErrorCleanup();
    EXPECT_EQ(GetPortalByName("loop"), nullptr);
}

TEST_F(PortalTest, PortalSnapshotsMustMatchTheActiveOnes)
{
    Portal portal = ready("p");
    ForgetPortalSnapshots(); /* none on either side */

    portal->portal_snapshot = (Snapshot) &portal; /* any non-null value */
    expect_error(capture_error([] { ForgetPortalSnapshots(); }),
                 "portal snapshots (1) did not account for all active snapshots (0)");
    EXPECT_EQ(portal->portal_snapshot, nullptr);
}

TEST_F(PortalTest, ReadyPortalsAndDeleteAll)
{
    Portal defined = create("defined");
    PortalDefineQuery(defined, nullptr, "q", CMDTAG_SELECT, NIL, nullptr);
    EXPECT_TRUE(ThereAreNoReadyPortals());

    Portal a = ready("a");
    EXPECT_FALSE(ThereAreNoReadyPortals());
    ready("b");
    MarkPortalActive(a); /* the one running DISCARD ALL */

    PortalHashTableDeleteAll();
    EXPECT_EQ(GetPortalByName("a"), a);
    EXPECT_EQ(GetPortalByName("b"), nullptr);
    EXPECT_EQ(GetPortalByName("defined"), nullptr);
    EXPECT_EQ(cleanups["b"], 1);
}

} /* namespace */
