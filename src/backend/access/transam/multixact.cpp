/*
 * multixact.cpp
 *    Multixacts: sets of transactions locking one row version. Assignment of ids and
 *    member space under the wrap-around limits, recording and reading sets in the offsets
 *    and members logs, the per-process oldest-member and oldest-visible entries, the
 *    per-transaction cache, and the limits, truncation and start-up of both logs.
 *
 * Relies on the status-log cache (slru.cpp) for the two logs ("multixact_offset" in
 * "qz_multixact/offsets", "multixact_member" in "qz_multixact/members").
 *
 * Invariants:
 *  - the members of multixact m are the member slots from start(m) up to start(m + 1);
 *    the creator writes its successor's start together with its own, inside the critical
 *    section that follows assignment, so a reader never waits for it;
 *  - offset 0 never starts a multixact: after the member offset wraps, the slot is skipped
 *    and left with transaction id 0, which readers skip;
 *  - assignment zeroes every new page while holding "MultiXactGen", so pages are zeroed in
 *    id order, and before the counters move: a failure before the critical section leaves
 *    the counters unchanged;
 *  - truncation never removes anything it could not find the bounds of.
 */
#include "norvex.h"

#include "access/multixact.h"
#include "access/xlogreader.h"
#include "access/slru.h"
#include "access/twophase.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "access/xlogutils.h"
#include "commands/dbcommands.h"
#include "funcapi.h"
#include "lib/ilist.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "storage/pmsignal.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/shmem.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/guc_hooks.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/varlena.h"
#include "access/htup_details.h"
#include "executor/executor.h"

/* The offsets log: one 32-bit start offset per multixact. */
#define MULTIXACT_OFFSETS_PER_PAGE (BLCKSZ / sizeof(MultiXactOffset))

static inline int64
MultiXactIdToOffsetPage(MultiXactId multi)
{
    return multi / (int64) MULTIXACT_OFFSETS_PER_PAGE;
}

static inline int
MultiXactIdToOffsetEntry(MultiXactId multi)
{
    return multi % MULTIXACT_OFFSETS_PER_PAGE;
}

static inline int64
MultiXactIdToOffsetSegment(MultiXactId multi)
{
    return MultiXactIdToOffsetPage(multi) / SLRU_PAGES_PER_SEGMENT;
}

/*
 * The members log: groups of 4 members, 4 flag bytes then 4 transaction ids; 409 groups a
 * page (the last 12 bytes unused).
 */
#define MXACT_MEMBER_BITS_PER_XACT 8
#define MXACT_MEMBER_FLAGS_PER_BYTE 1
#define MULTIXACT_FLAGBYTES_PER_GROUP 4
#define MULTIXACT_MEMBERS_PER_MEMBERGROUP (MULTIXACT_FLAGBYTES_PER_GROUP * MXACT_MEMBER_FLAGS_PER_BYTE)
#define MULTIXACT_MEMBERGROUP_SIZE \
    (sizeof(TransactionId) * MULTIXACT_MEMBERS_PER_MEMBERGROUP + MULTIXACT_FLAGBYTES_PER_GROUP)
#define MULTIXACT_MEMBERGROUPS_PER_PAGE (BLCKSZ / MULTIXACT_MEMBERGROUP_SIZE)
#define MULTIXACT_MEMBERS_PER_PAGE \
    (MULTIXACT_MEMBERGROUPS_PER_PAGE * MULTIXACT_MEMBERS_PER_MEMBERGROUP)
#define MaxMultiXactOffset ((MultiXactOffset) 0xFFFFFFFF)
#define MULTIXACT_MEMBERS_PER_SEGMENT (MULTIXACT_MEMBERS_PER_PAGE * SLRU_PAGES_PER_SEGMENT)
/* The last page of the member space holds only this many members. */
#define MAX_MEMBERS_IN_LAST_MEMBERS_PAGE \
    ((uint32) ((((uint64) MaxMultiXactOffset + 1) % MULTIXACT_MEMBERS_PER_PAGE)))
#define MaxMultiXactMemberSegment ((int64) (MaxMultiXactOffset / MULTIXACT_MEMBERS_PER_SEGMENT))

/* Member-space thresholds: half and three quarters of the space in use. */
#define MULTIXACT_MEMBER_SAFE_THRESHOLD (MaxMultiXactOffset / 2)
#define MULTIXACT_MEMBER_DANGER_THRESHOLD (MaxMultiXactOffset - MaxMultiXactOffset / 4)

static inline int64
MXOffsetToMemberPage(MultiXactOffset offset)
{
    return offset / (int64) MULTIXACT_MEMBERS_PER_PAGE;
}

static inline int64
MXOffsetToMemberSegment(MultiXactOffset offset)
{
    return MXOffsetToMemberPage(offset) / SLRU_PAGES_PER_SEGMENT;
}

static inline int
MXOffsetToFlagsOffset(MultiXactOffset offset)
{
    MultiXactOffset group =
        (offset / MULTIXACT_MEMBERS_PER_MEMBERGROUP) % (MultiXactOffset) MULTIXACT_MEMBERGROUPS_PER_PAGE;
    return (int) (group * MULTIXACT_MEMBERGROUP_SIZE);
}

static inline int
MXOffsetToFlagsBitShift(MultiXactOffset offset)
{
    return (int) ((offset % MULTIXACT_MEMBERS_PER_MEMBERGROUP) * MXACT_MEMBER_BITS_PER_XACT);
}

static inline int
MXOffsetToMemberOffset(MultiXactOffset offset)
{
    int member_in_group = offset % MULTIXACT_MEMBERS_PER_MEMBERGROUP;
    return MXOffsetToFlagsOffset(offset) + MULTIXACT_FLAGBYTES_PER_GROUP +
           member_in_group * (int) sizeof(TransactionId);
}

/* The members log's warning window: 20 segments. */
#define MULTIXACT_MEMBER_WARN_WINDOW (20 * MULTIXACT_MEMBERS_PER_SEGMENT)

static SlruCtlData MultiXactOffsetCtlData;
static SlruCtlData MultiXactMemberCtlData;
#define MultiXactOffsetCtl (&MultiXactOffsetCtlData)
#define MultiXactMemberCtl (&MultiXactMemberCtlData)

/* "Shared MultiXact State", under "MultiXactGen", followed by the two per-process arrays. */
typedef struct MultiXactStateData
{
    MultiXactId nextMXact;
    MultiXactOffset nextOffset;
    bool finishedStartup;

    MultiXactId oldestMultiXactId;
    Oid oldestMultiXactDB;
    MultiXactOffset oldestOffset;
    bool oldestOffsetKnown;

    MultiXactId multiVacLimit;
    MultiXactId multiWarnLimit;
    MultiXactId multiStopLimit;
    MultiXactId multiWrapLimit;
    MultiXactOffset offsetStopLimit;

    /* OldestMemberMXactId[MaxOldestSlot], then OldestVisibleMXactId[MaxOldestSlot]. */
    MultiXactId perBackendXactIds[];
} MultiXactStateData;

#define MaxOldestSlot (MaxBackends + max_prepared_xacts)

static MultiXactStateData *MultiXactState;
static MultiXactId *OldestMemberMXactId;
static MultiXactId *OldestVisibleMXactId;

/* The per-transaction cache, most recently used first. */
typedef struct mXactCacheEnt
{
    MultiXactId multi;
    int nmembers;
    dring_node node;
    MultiXactMember members[];
} mXactCacheEnt;

#define MAX_CACHE_ENTRIES 256
static dring_counted_head MXactCache;
static bool MXactCacheInitialized = false;
static MemoryContext MXactContext = nullptr;
static bool MXactContextOwned = false; /* created under TopMemoryContext */

/* An offsets page zeroed during replay before its zero-page record arrives. */
static int64 pre_initialized_offsets_page = -1;

/* Statistics and diagnostics. */
static MultiXactId GetNewMultiXactId(int nmembers, MultiXactOffset *offset);
static void RecordNewMultiXact(MultiXactId multi, MultiXactOffset offset, int nmembers,
                               MultiXactMember *members);
static MultiXactId mXactCacheGetBySet(int nmembers, MultiXactMember *members);
static int mXactCacheGetById(MultiXactId multi, MultiXactMember **members);
static void mXactCachePut(MultiXactId multi, int nmembers, MultiXactMember *members);
static void MultiXactIdSetOldestVisible(void);
static bool MultiXactOffsetPagePrecedes(int64 page1, int64 page2);
static bool MultiXactMemberPagePrecedes(int64 page1, int64 page2);
static bool MultiXactOffsetWouldWrap(MultiXactOffset boundary, MultiXactOffset start,
                                     uint32 distance);
static bool SetOffsetVacuumLimit(bool is_startup);
static bool find_multixact_start(MultiXactId multi, MultiXactOffset *result);
static void WriteMZeroPageXlogRec(int64 pageno, uint8 info);
static void WriteMTruncateXlogRec(Oid oldestMultiDB, MultiXactId startTruncOff,
                                  MultiXactId endTruncOff, MultiXactOffset startTruncMemb,
                                  MultiXactOffset endTruncMemb);

/* ----------------------------------------------------------------
 * Order and small helpers
 * ----------------------------------------------------------------
 */

bool
MultiXactIdPrecedes(MultiXactId multi1, MultiXactId multi2)
{
    return (int32) (multi1 - multi2) < 0;
}

bool
MultiXactIdPrecedesOrEquals(MultiXactId multi1, MultiXactId multi2)
{
    return (int32) (multi1 - multi2) <= 0;
}

static inline MultiXactId
NextMultiXactId(MultiXactId multi)
{
    return multi == MaxMultiXactId ? FirstMultiXactId : multi + 1;
}

static inline MultiXactId
PreviousMultiXactId(MultiXactId multi)
{
    return multi == FirstMultiXactId ? MaxMultiXactId : multi - 1;
}

static const char *
mxstatus_to_string(MultiXactStatus status)
{
    switch (status) {
        case MultiXactStatusForKeyShare:
            return "keysh";
        case MultiXactStatusForShare:
            return "sh";
        case MultiXactStatusForNoKeyUpdate:
            return "fornokeyupd";
        case MultiXactStatusForUpdate:
            return "forupd";
        case MultiXactStatusNoKeyUpdate:
            return "nokeyupd";
        case MultiXactStatusUpdate:
            return "upd";
    }
    elog(ERROR, "unrecognized multixact status %d", (int) status);
    return "";
}

char *
mxid_to_string(MultiXactId multi, int nmembers, MultiXactMember *members)
{
    static char *str = nullptr;

    if (str != nullptr)
        pfree(str);

    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "%u %d[%u (%s)", multi, nmembers, members[0].xid,
                     mxstatus_to_string(members[0].status));
    for (int i = 1; i < nmembers; i++)
        appendStringInfo(&buf, ", %u (%s)", members[i].xid, mxstatus_to_string(members[i].status));
    appendStringInfoChar(&buf, ']');
    str = MemoryContextStrdup(TopMemoryContext, buf.data);
    pfree(buf.data);
    return str;
}

/* Signals the overhold to start the autovacuum launcher; a standalone process has none. */
static void
request_autovacuum(void)
{
    if (IsUnderOverhold)
        SendOverholdSignal(OH_START_AUTOVAC_LAUNCHER);
}

/* ----------------------------------------------------------------
 * Creating and expanding
 * ----------------------------------------------------------------
 */

MultiXactId
MultiXactIdCreate(TransactionId xid1, MultiXactStatus status1, TransactionId xid2,
                  MultiXactStatus status2)
{
    Assert(TransactionIdIsValid(xid1) && TransactionIdIsValid(xid2));
    Assert(!TransactionIdEquals(xid1, xid2) || status1 != status2);

    MultiXactMember members[2] = {{xid1, status1}, {xid2, status2}};
    return MultiXactIdCreateFromMembers(2, members);
}

static int
mxactMemberComparator(const void *arg1, const void *arg2)
{
    const MultiXactMember *member1 = (const MultiXactMember *) arg1;
    const MultiXactMember *member2 = (const MultiXactMember *) arg2;

    if (member1->xid != member2->xid)
        return member1->xid > member2->xid ? 1 : -1;
    if (member1->status != member2->status)
        return member1->status > member2->status ? 1 : -1;
    return 0;
}

MultiXactId
MultiXactIdCreateFromMembers(int nmembers, MultiXactMember *members)
{
    Assert(nmembers > 0);

    /* Sorted, so that a set is found in the cache whatever order it was given in. */
    qsort(members, nmembers, sizeof(MultiXactMember), mxactMemberComparator);

    MultiXactId multi = mXactCacheGetBySet(nmembers, members);
    if (MultiXactIdIsValid(multi))
        return multi;

    bool has_update = false;
    for (int i = 0; i < nmembers; i++) {
        if (ISUPDATE_from_mxstatus(members[i].status)) {
            if (has_update)
                elog(ERROR, "new multixact has more than one updating member: %s",
                     mxid_to_string(InvalidMultiXactId, nmembers, members));
            has_update = true;
        }
    }

    MultiXactOffset offset;
    multi = GetNewMultiXactId(nmembers, &offset);

    /* Inside the critical section that assignment entered. */
    xl_multixact_create xlrec;
    xlrec.mid = multi;
    xlrec.moff = offset;
    xlrec.nmembers = nmembers;
    XLogBeginInsert();
    XLogRegisterData(&xlrec, SizeOfMultiXactCreate);
    XLogRegisterData(members, nmembers * sizeof(MultiXactMember));
    (void) XLogInsert(RM_MULTIXACT_ID, XLOG_MULTIXACT_CREATE_ID);

    RecordNewMultiXact(multi, offset, nmembers, members);
    END_CRIT_SECTION();

    mXactCachePut(multi, nmembers, members);
    return multi;
}

MultiXactId
MultiXactIdExpand(MultiXactId multi, TransactionId xid, MultiXactStatus status)
{
    Assert(MultiXactIdIsValid(multi) && TransactionIdIsValid(xid));

    MultiXactIdSetOldestMember();

    MultiXactMember *members;
    int nmembers = GetMultiXactIdMembers(multi, &members, false, false);
    if (nmembers < 0) {
        MultiXactMember member = {xid, status};
        return MultiXactIdCreateFromMembers(1, &member);
    }

    for (int i = 0; i < nmembers; i++)
        if (TransactionIdEquals(members[i].xid, xid) && members[i].status == status) {
            pfree(members);
            return multi;
        }

    /* Keep the members still running, and an update that committed. */
    MultiXactMember *newMembers =
        (MultiXactMember *) palloc(sizeof(MultiXactMember) * (nmembers + 1));
    int j = 0;
    for (int i = 0; i < nmembers; i++) {
        if (TransactionIdIsInProgress(members[i].xid) ||
            (ISUPDATE_from_mxstatus(members[i].status) && TransactionIdDidCommit(members[i].xid)))
            newMembers[j++] = members[i];
    }
    newMembers[j].xid = xid;
    newMembers[j++].status = status;

    MultiXactId newMulti = MultiXactIdCreateFromMembers(j, newMembers);
    pfree(members);
    pfree(newMembers);
    return newMulti;
}

bool
MultiXactIdIsRunning(MultiXactId multi, bool isLockOnly)
{
    MultiXactMember *members;
    int nmembers = GetMultiXactIdMembers(multi, &members, false, isLockOnly);
    if (nmembers <= 0)
        return false;

    bool running = false;
    for (int i = 0; i < nmembers && !running; i++)
        running = TransactionIdIsCurrentTransactionId(members[i].xid);
    for (int i = 0; i < nmembers && !running; i++)
        running = TransactionIdIsInProgress(members[i].xid);
    pfree(members);
    return running;
}

/* ----------------------------------------------------------------
 * Assignment
 * ----------------------------------------------------------------
 */

static void
check_multixact_id_limits(MultiXactId multi)
{
    MultiXactId multiWarnLimit = MultiXactState->multiWarnLimit;
    MultiXactId multiStopLimit = MultiXactState->multiStopLimit;
    MultiXactId multiWrapLimit = MultiXactState->multiWrapLimit;
    Oid oldest_datoid = MultiXactState->oldestMultiXactDB;
    LWLockRelease(MultiXactGenLock);

    static const char *const hint =
        "Execute a database-wide VACUUM in that database.\n"
        "You might also need to commit or roll back old prepared transactions, or drop stale "
        "replication slots.";

    if (IsUnderOverhold && !MultiXactIdPrecedes(multi, multiStopLimit)) {
        request_autovacuum();
        char *oldest_datname = get_database_name(oldest_datoid);
        if (oldest_datname != nullptr)
            ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("database is not accepting commands that assign new MultiXactIds to "
                           "avoid wraparound data loss in database \"%s\"",
                           oldest_datname),
                    errhint("%s", hint));
        else
            ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("database is not accepting commands that assign new MultiXactIds to "
                           "avoid wraparound data loss in database with OID %u",
                           oldest_datoid),
                    errhint("%s", hint));
    }

    if (IsUnderOverhold && (multi % 65536) == 0)
        request_autovacuum();

    if (!MultiXactIdPrecedes(multi, multiWarnLimit)) {
        uint32 remaining = multiWrapLimit - multi;
        char *oldest_datname = get_database_name(oldest_datoid);
        static const char *const warn_hint =
            "To avoid MultiXactId assignment failures, execute a database-wide VACUUM in that "
            "database.\nYou might also need to commit or roll back old prepared transactions, or "
            "drop stale replication slots.";
        if (oldest_datname != nullptr)
            ereport(WARNING,
                    errmsg_plural("database \"%s\" must be vacuumed before %u more MultiXactId is used",
                                  "database \"%s\" must be vacuumed before %u more MultiXactIds are used",
                                  remaining, oldest_datname, remaining),
                    errhint("%s", warn_hint));
        else
            ereport(WARNING,
                    errmsg_plural("database with OID %u must be vacuumed before %u more MultiXactId is used",
                                  "database with OID %u must be vacuumed before %u more MultiXactIds are used",
                                  remaining, oldest_datoid, remaining),
                    errhint("%s", warn_hint));
    }

    LWLockAcquire(MultiXactGenLock, LWMODE_EXCLUSIVE);
}

/* Zeroes the offsets page of the successor when it starts a page (under MultiXactGen). */
static void
ExtendMultiXactOffset(MultiXactId multi)
{
    if (MultiXactIdToOffsetEntry(multi) != 0 && multi != FirstMultiXactId)
        return;
    int64 pageno = MultiXactIdToOffsetPage(multi);
    LWLock *lock = SimpleLruGetBankLock(MultiXactOffsetCtl, pageno);
    LWLockAcquire(lock, LWMODE_EXCLUSIVE);
    SimpleLruZeroPage(MultiXactOffsetCtl, pageno);
    WriteMZeroPageXlogRec(pageno, XLOG_MULTIXACT_ZERO_OFF_PAGE);
    LWLockRelease(lock);
}

/* Zeroes every members page that the nmembers slots from offset start. */
static void
ExtendMultiXactMember(MultiXactOffset offset, int nmembers)
{
    while (nmembers > 0) {
        /* Only the first member of a page's first group starts a page. */
        int flagsoff = MXOffsetToFlagsOffset(offset);
        int flagsbit = MXOffsetToFlagsBitShift(offset);
        if (flagsoff == 0 && flagsbit == 0) {
            int64 pageno = MXOffsetToMemberPage(offset);
            LWLock *lock = SimpleLruGetBankLock(MultiXactMemberCtl, pageno);
            LWLockAcquire(lock, LWMODE_EXCLUSIVE);
            SimpleLruZeroPage(MultiXactMemberCtl, pageno);
            WriteMZeroPageXlogRec(pageno, XLOG_MULTIXACT_ZERO_MEM_PAGE);
            LWLockRelease(lock);
        }

        /* To the start of the next page; the last page of the space is shorter. */
        uint32 difference;
        if (offset + MAX_MEMBERS_IN_LAST_MEMBERS_PAGE < offset)
            difference = MaxMultiXactOffset - offset + 1;
        else
            difference = MULTIXACT_MEMBERS_PER_PAGE - offset % MULTIXACT_MEMBERS_PER_PAGE;

        nmembers -= (int) Min(difference, (uint32) nmembers);
        offset += difference;
    }
}

static MultiXactId
GetNewMultiXactId(int nmembers, MultiXactOffset *offset)
{
    Assert(nmembers > 0);

    if (RecoveryInProgress())
        elog(ERROR, "cannot assign MultiXactIds during recovery");

    LWLockAcquire(MultiXactGenLock, LWMODE_EXCLUSIVE);

    if (MultiXactState->nextMXact < FirstMultiXactId)
        MultiXactState->nextMXact = FirstMultiXactId;
    MultiXactId result = MultiXactState->nextMXact;

    if (!MultiXactIdPrecedes(result, MultiXactState->multiVacLimit)) {
        check_multixact_id_limits(result);
        result = MultiXactState->nextMXact;
        if (result < FirstMultiXactId)
            result = FirstMultiXactId;
    }

    /* The successor's offset is written with this one: its page must exist. */
    ExtendMultiXactOffset(NextMultiXactId(result));

    MultiXactOffset nextOffset = MultiXactState->nextOffset;
    if (nextOffset == 0) {
        /* Offset 0 never starts a multixact: skip its slot. */
        *offset = 1;
        nmembers++;
    } else
        *offset = nextOffset;

    if (MultiXactState->oldestOffsetKnown &&
        MultiXactOffsetWouldWrap(MultiXactState->offsetStopLimit, nextOffset, nmembers)) {
        Oid oldestDB = MultiXactState->oldestMultiXactDB;
        uint32 remaining = MultiXactState->offsetStopLimit - nextOffset - 1;
        LWLockRelease(MultiXactGenLock);
        request_autovacuum();
        ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg("multixact \"members\" limit exceeded"),
                errdetail_plural("This command would create a multixact with %u members, but the "
                                 "remaining space is only enough for %u member.",
                                 "This command would create a multixact with %u members, but the "
                                 "remaining space is only enough for %u members.",
                                 remaining, nmembers, remaining),
                errhint("Execute a database-wide VACUUM in database with OID %u with reduced "
                        "\"vacuum_multixact_freeze_min_age\" and "
                        "\"vacuum_multixact_freeze_table_age\" settings.",
                        oldestDB));
    }

    /* Rate-limited: once per member segment crossed while the space is filling up. */
    if ((!MultiXactState->oldestOffsetKnown ||
         (nextOffset - MultiXactState->oldestOffset > MULTIXACT_MEMBER_SAFE_THRESHOLD)) &&
        MXOffsetToMemberSegment(nextOffset) != MXOffsetToMemberSegment(nextOffset + nmembers))
        request_autovacuum();

    if (MultiXactState->oldestOffsetKnown &&
        MultiXactOffsetWouldWrap(MultiXactState->offsetStopLimit, nextOffset,
                                 nmembers + MULTIXACT_MEMBER_WARN_WINDOW)) {
        int remaining = (int) (MultiXactState->offsetStopLimit - nextOffset + nmembers);
        ereport(WARNING, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                errmsg_plural("database with OID %u must be vacuumed before %d more multixact member is used",
                              "database with OID %u must be vacuumed before %d more multixact members are used",
                              remaining, MultiXactState->oldestMultiXactDB, remaining),
                errhint("Execute a database-wide VACUUM in that database with reduced "
                        "\"vacuum_multixact_freeze_min_age\" and "
                        "\"vacuum_multixact_freeze_table_age\" settings."));
    }

    ExtendMultiXactMember(nextOffset, nmembers);

    /* From here on a failure is a PANIC: the counters move and the set must be recorded. */
    START_CRIT_SECTION();
    MultiXactState->nextMXact++;
    MultiXactState->nextOffset += nmembers;
    LWLockRelease(MultiXactGenLock);
    return result;
}

/* Whether the range of distance members from start reaches boundary (modulo 2^32). */
static bool
MultiXactOffsetWouldWrap(MultiXactOffset boundary, MultiXactOffset start, uint32 distance)
{
    MultiXactOffset finish = start + distance;
    if (finish < start)
        finish++; /* offset 0 is skipped */

    if (start < boundary)
        return finish >= boundary || finish < start;
    return finish >= boundary && finish < start;
}

/* ----------------------------------------------------------------
 * Recording and reading sets
 * ----------------------------------------------------------------
 */

static void
RecordNewMultiXact(MultiXactId multi, MultiXactOffset offset, int nmembers,
                   MultiXactMember *members)
{
    MultiXactId next = NextMultiXactId(multi);
    int64 pageno = MultiXactIdToOffsetPage(multi);
    int64 next_pageno = MultiXactIdToOffsetPage(next);

    /* In replay the successor's page may not have been zeroed yet: do it now. */
    if (InRecovery && next_pageno != pageno &&
        (int64) __atomic_load_n(&MultiXactOffsetCtl->shared->latest_page_number,
                                __ATOMIC_RELAXED) == pageno) {
        ereport(DEBUG1, errmsg_internal("next offsets page is not initialized, initializing it now"));
        LWLock *lock = SimpleLruGetBankLock(MultiXactOffsetCtl, next_pageno);
        LWLockAcquire(lock, LWMODE_EXCLUSIVE);
        int slotno = SimpleLruZeroPage(MultiXactOffsetCtl, next_pageno);
        SimpleLruWritePage(MultiXactOffsetCtl, slotno);
        LWLockRelease(lock);
        pre_initialized_offsets_page = next_pageno;
    }

    LWLock *lock = SimpleLruGetBankLock(MultiXactOffsetCtl, pageno);
    LWLockAcquire(lock, LWMODE_EXCLUSIVE);
    int slotno = SimpleLruReadPage(MultiXactOffsetCtl, pageno, true, multi);
    MultiXactOffset *offptr =
        (MultiXactOffset *) MultiXactOffsetCtl->shared->page_buffer[slotno] +
        MultiXactIdToOffsetEntry(multi);
    if (*offptr != offset) {
        *offptr = offset;
        MultiXactOffsetCtl->shared->page_dirty[slotno] = true;
    }

    /* The successor's start ends this set; written now, so readers never wait for it. */
    if (next_pageno != pageno) {
        LWLock *next_lock = SimpleLruGetBankLock(MultiXactOffsetCtl, next_pageno);
        if (next_lock != lock) {
            LWLockRelease(lock);
            LWLockAcquire(next_lock, LWMODE_EXCLUSIVE);
            lock = next_lock;
        }
        slotno = SimpleLruReadPage(MultiXactOffsetCtl, next_pageno, true, next);
    }
    MultiXactOffset next_offset = offset + nmembers;
    if (next_offset == 0)
        next_offset = 1;
    offptr = (MultiXactOffset *) MultiXactOffsetCtl->shared->page_buffer[slotno] +
             MultiXactIdToOffsetEntry(next);
    if (*offptr != next_offset) {
        *offptr = next_offset;
        MultiXactOffsetCtl->shared->page_dirty[slotno] = true;
    }
    LWLockRelease(lock);

    int64 prev_pageno = -1;
    lock = nullptr;
    for (int i = 0; i < nmembers; i++, offset++) {
        int64 member_pageno = MXOffsetToMemberPage(offset);
        if (member_pageno != prev_pageno) {
            LWLock *member_lock = SimpleLruGetBankLock(MultiXactMemberCtl, member_pageno);
            if (member_lock != lock) {
                if (lock != nullptr)
                    LWLockRelease(lock);
                LWLockAcquire(member_lock, LWMODE_EXCLUSIVE);
                lock = member_lock;
            }
            slotno = SimpleLruReadPage(MultiXactMemberCtl, member_pageno, true, members[i].xid);
            prev_pageno = member_pageno;
        }
        char *page = MultiXactMemberCtl->shared->page_buffer[slotno];
        memcpy(page + MXOffsetToMemberOffset(offset), &members[i].xid, sizeof(TransactionId));
        page[MXOffsetToFlagsOffset(offset) + offset % MULTIXACT_MEMBERS_PER_MEMBERGROUP] =
            (char) members[i].status;
        MultiXactMemberCtl->shared->page_dirty[slotno] = true;
    }
    if (lock != nullptr)
        LWLockRelease(lock);
}

int
GetMultiXactIdMembers(MultiXactId multi, MultiXactMember **members, bool from_pgupgrade,
                      bool isLockOnly)
{
    *members = nullptr;
    if (!MultiXactIdIsValid(multi) || from_pgupgrade)
        return -1;

    int length = mXactCacheGetById(multi, members);
    if (length >= 0)
        return length;

    MultiXactIdSetOldestVisible();

    /* A lock-only multixact older than anything we may see cannot matter any more. */
    if (isLockOnly && MultiXactIdPrecedes(multi, OldestVisibleMXactId[MyProcNumber]))
        return -1;

    LWLockAcquire(MultiXactGenLock, LWMODE_SHARED);
    MultiXactId oldestMXact = MultiXactState->oldestMultiXactId;
    MultiXactId nextMXact = MultiXactState->nextMXact;
    MultiXactOffset nextOffset = MultiXactState->nextOffset;
    LWLockRelease(MultiXactGenLock);
    if (nextMXact < FirstMultiXactId)
        nextMXact = FirstMultiXactId;

    if (MultiXactIdPrecedes(multi, oldestMXact))
        ereport(ERROR, errcode(ERRCODE_INTERNAL_ERROR),
                errmsg("MultiXactId %u does no longer exist -- apparent wraparound", multi));
    if (!MultiXactIdPrecedes(multi, nextMXact))
        ereport(ERROR, errcode(ERRCODE_INTERNAL_ERROR),
                errmsg("MultiXactId %u has not been created yet -- apparent wraparound", multi));

    int64 pageno = MultiXactIdToOffsetPage(multi);
    LWLock *lock = SimpleLruGetBankLock(MultiXactOffsetCtl, pageno);
    LWLockAcquire(lock, LWMODE_EXCLUSIVE);
    int slotno = SimpleLruReadPage(MultiXactOffsetCtl, pageno, true, multi);
    MultiXactOffset offset = *((MultiXactOffset *) MultiXactOffsetCtl->shared->page_buffer[slotno] +
                               MultiXactIdToOffsetEntry(multi));

    MultiXactId tmpMXact = NextMultiXactId(multi);
    MultiXactOffset nextMXOffset;
    if (tmpMXact == nextMXact)
        nextMXOffset = nextOffset;
    else {
        int64 next_pageno = MultiXactIdToOffsetPage(tmpMXact);
        if (next_pageno != pageno) {
            LWLock *next_lock = SimpleLruGetBankLock(MultiXactOffsetCtl, next_pageno);
            if (next_lock != lock) {
                LWLockRelease(lock);
                LWLockAcquire(next_lock, LWMODE_EXCLUSIVE);
                lock = next_lock;
            }
            slotno = SimpleLruReadPage(MultiXactOffsetCtl, next_pageno, true, tmpMXact);
        }
        nextMXOffset = *((MultiXactOffset *) MultiXactOffsetCtl->shared->page_buffer[slotno] +
                         MultiXactIdToOffsetEntry(tmpMXact));
        if (nextMXOffset == 0) {
            LWLockRelease(lock);
            ereport(ERROR, errcode(ERRCODE_DATA_CORRUPTED),
                    errmsg("MultiXact %u has invalid next offset", multi));
        }
    }
    LWLockRelease(lock);

    length = (int) (nextMXOffset - offset);
    MultiXactMember *ptr = (MultiXactMember *) palloc(length * sizeof(MultiXactMember));

    int truelength = 0;
    int64 prev_pageno = -1;
    lock = nullptr;
    for (int i = 0; i < length; i++, offset++) {
        int64 member_pageno = MXOffsetToMemberPage(offset);
        if (member_pageno != prev_pageno) {
            LWLock *member_lock = SimpleLruGetBankLock(MultiXactMemberCtl, member_pageno);
            if (member_lock != lock) {
                if (lock != nullptr)
                    LWLockRelease(lock);
                LWLockAcquire(member_lock, LWMODE_EXCLUSIVE);
                lock = member_lock;
            }
            slotno = SimpleLruReadPage(MultiXactMemberCtl, member_pageno, true, multi);
            prev_pageno = member_pageno;
        }
        const char *page = MultiXactMemberCtl->shared->page_buffer[slotno];
        TransactionId xid;
        memcpy(&xid, page + MXOffsetToMemberOffset(offset), sizeof(xid));
        /* The unused slot after the member offset wrapped. */
        if (!TransactionIdIsValid(xid))
            continue;
        ptr[truelength].xid = xid;
        ptr[truelength].status = (MultiXactStatus) (uint8)
            page[MXOffsetToFlagsOffset(offset) + offset % MULTIXACT_MEMBERS_PER_MEMBERGROUP];
        truelength++;
    }
    if (lock != nullptr)
        LWLockRelease(lock);

    mXactCachePut(multi, truelength, ptr);
    *members = ptr;
    return truelength;
}

/* ----------------------------------------------------------------
 * Oldest-member and oldest-visible entries
 * ----------------------------------------------------------------
 */

void
MultiXactIdSetOldestMember(void)
{
    /* Only regular processes have slots; the rest never create or join multixacts. */
    Assert(MyProcNumber >= 0 && MyProcNumber < MaxBackends);
    if (MultiXactIdIsValid(OldestMemberMXactId[MyProcNumber]))
        return;

    /* Only this process writes its own entry: the shared lock suffices. */
    LWLockAcquire(MultiXactGenLock, LWMODE_SHARED);
    MultiXactId nextMXact = MultiXactState->nextMXact;
    if (nextMXact < FirstMultiXactId)
        nextMXact = FirstMultiXactId;
    OldestMemberMXactId[MyProcNumber] = nextMXact;
    LWLockRelease(MultiXactGenLock);
}

static void
MultiXactIdSetOldestVisible(void)
{
    Assert(MyProcNumber >= 0 && MyProcNumber < MaxBackends);
    if (MultiXactIdIsValid(OldestVisibleMXactId[MyProcNumber]))
        return;

    LWLockAcquire(MultiXactGenLock, LWMODE_EXCLUSIVE);
    MultiXactId oldestMXact = MultiXactState->nextMXact;
    if (oldestMXact < FirstMultiXactId)
        oldestMXact = FirstMultiXactId;
    for (int i = 0; i < MaxOldestSlot; i++) {
        MultiXactId thisoldest = OldestMemberMXactId[i];
        if (MultiXactIdIsValid(thisoldest) && MultiXactIdPrecedes(thisoldest, oldestMXact))
            oldestMXact = thisoldest;
    }
    OldestVisibleMXactId[MyProcNumber] = oldestMXact;
    LWLockRelease(MultiXactGenLock);
}

MultiXactId
GetOldestMultiXactId(void)
{
    LWLockAcquire(MultiXactGenLock, LWMODE_SHARED);
    MultiXactId oldestMXact = MultiXactState->nextMXact;
    if (oldestMXact < FirstMultiXactId)
        oldestMXact = FirstMultiXactId;
    for (int i = 0; i < MaxOldestSlot; i++) {
        MultiXactId member = OldestMemberMXactId[i];
        if (MultiXactIdIsValid(member) && MultiXactIdPrecedes(member, oldestMXact))
            oldestMXact = member;
        MultiXactId visible = OldestVisibleMXactId[i];
        if (MultiXactIdIsValid(visible) && MultiXactIdPrecedes(visible, oldestMXact))
            oldestMXact = visible;
    }
    LWLockRelease(MultiXactGenLock);
    return oldestMXact;
}

MultiXactId
ReadNextMultiXactId(void)
{
    LWLockAcquire(MultiXactGenLock, LWMODE_SHARED);
    MultiXactId mxid = MultiXactState->nextMXact;
    LWLockRelease(MultiXactGenLock);
    return mxid < FirstMultiXactId ? FirstMultiXactId : mxid;
}

void
ReadMultiXactIdRange(MultiXactId *oldest, MultiXactId *next)
{
    LWLockAcquire(MultiXactGenLock, LWMODE_SHARED);
    *oldest = MultiXactState->oldestMultiXactId;
    *next = MultiXactState->nextMXact;
    LWLockRelease(MultiXactGenLock);
    if (*oldest < FirstMultiXactId)
        *oldest = FirstMultiXactId;
    if (*next < FirstMultiXactId)
        *next = FirstMultiXactId;
}

/* ----------------------------------------------------------------
 * The per-transaction cache
 * ----------------------------------------------------------------
 */

static void
mXactCacheEnsure(void)
{
    if (!MXactCacheInitialized) {
        dring_counted_init(&MXactCache);
        MXactCacheInitialized = true;
    }
}

static MultiXactId
mXactCacheGetBySet(int nmembers, MultiXactMember *members)
{
    mXactCacheEnsure();
    dring_iter iter;
    dring_counted_foreach(iter, &MXactCache)
    {
        mXactCacheEnt *entry = dring_container(mXactCacheEnt, node, iter.cur);
        if (entry->nmembers != nmembers)
            continue;
        if (memcmp(members, entry->members, nmembers * sizeof(MultiXactMember)) != 0)
            continue;
        dring_counted_move_to_front(&MXactCache, &entry->node);
        return entry->multi;
    }
    return InvalidMultiXactId;
}

static int
mXactCacheGetById(MultiXactId multi, MultiXactMember **members)
{
    mXactCacheEnsure();
    dring_iter iter;
    dring_counted_foreach(iter, &MXactCache)
    {
        mXactCacheEnt *entry = dring_container(mXactCacheEnt, node, iter.cur);
        if (entry->multi != multi)
            continue;
        Size size = sizeof(MultiXactMember) * entry->nmembers;
        MultiXactMember *ptr = (MultiXactMember *) palloc(Max(size, (Size) 1));
        memcpy(ptr, entry->members, size);
        dring_counted_move_to_front(&MXactCache, &entry->node);
        *members = ptr;
        return entry->nmembers;
    }
    return -1;
}

static void
mXactCachePut(MultiXactId multi, int nmembers, MultiXactMember *members)
{
    mXactCacheEnsure();
    if (MXactContext == nullptr) {
        /* Outside a transaction (start-up, tests) the cache lives until it is forgotten. */
        MXactContextOwned = TopTransactionContext == nullptr;
        MemoryContext parent = MXactContextOwned ? TopMemoryContext : TopTransactionContext;
        MXactContext = AllocSetContextCreate(parent, "MultiXact cache context", MEMCTX_SIZES_SMALL);
    }

    mXactCacheEnt *entry = (mXactCacheEnt *) MemoryContextAlloc(
        MXactContext, offsetof(mXactCacheEnt, members) + nmembers * sizeof(MultiXactMember));
    entry->multi = multi;
    entry->nmembers = nmembers;
    memcpy(entry->members, members, nmembers * sizeof(MultiXactMember));
    /* Sorted like the sets being created, so that a lookup by set can find it. */
    qsort(entry->members, nmembers, sizeof(MultiXactMember), mxactMemberComparator);

    dring_counted_insert_first(&MXactCache, &entry->node);
    if (dring_counted_count(&MXactCache) > MAX_CACHE_ENTRIES) {
        dring_node *last = dring_counted_last(&MXactCache);
        dring_counted_unlink(&MXactCache, last);
        pfree(dring_container(mXactCacheEnt, node, last));
    }
}

/* Forgets the cache; its memory goes with the transaction context, or is deleted here. */
static void
mXactCacheForget(void)
{
    if (MXactContext != nullptr && MXactContextOwned)
        MemoryContextDelete(MXactContext);
    MXactContext = nullptr;
    dring_counted_init(&MXactCache);
    MXactCacheInitialized = true;
}

/* ----------------------------------------------------------------
 * Transaction hooks and two-phase callbacks
 * ----------------------------------------------------------------
 */

void
AtEOXact_MultiXact(void)
{
    OldestMemberMXactId[MyProcNumber] = InvalidMultiXactId;
    OldestVisibleMXactId[MyProcNumber] = InvalidMultiXactId;
    mXactCacheForget();
}

void
AtPrepare_MultiXact(void)
{
    MultiXactId myOldestMember = OldestMemberMXactId[MyProcNumber];
    if (MultiXactIdIsValid(myOldestMember))
        RegisterTwoPhaseRecord(TWOPHASE_RM_MULTIXACT_ID, 0, &myOldestMember, sizeof(MultiXactId));
}

/* The slot of a prepared transaction's dummy process in the two arrays. */
static int
prepared_xact_slot(TransactionId xid)
{
    ProcNumber dummy = TwoPhaseGetDummyProcNumber(xid, false);
    int first_dummy = MaxBackends + NUM_AUXILIARY_PROCS;
    return MaxBackends + (dummy - first_dummy);
}

void
PostPrepare_MultiXact(TransactionId xid)
{
    MultiXactId myOldestMember = OldestMemberMXactId[MyProcNumber];
    if (MultiXactIdIsValid(myOldestMember)) {
        int slot = prepared_xact_slot(xid);
        LWLockAcquire(MultiXactGenLock, LWMODE_EXCLUSIVE);
        OldestMemberMXactId[slot] = myOldestMember;
        OldestMemberMXactId[MyProcNumber] = InvalidMultiXactId;
        LWLockRelease(MultiXactGenLock);
    }
    OldestVisibleMXactId[MyProcNumber] = InvalidMultiXactId;
    mXactCacheForget();
}

void
multixact_twophase_recover(TransactionId xid, uint16 info, void *recdata, uint32 len)
{
    Assert(len == sizeof(MultiXactId));
    MultiXactId oldestMember;
    memcpy(&oldestMember, recdata, sizeof(oldestMember));
    OldestMemberMXactId[prepared_xact_slot(xid)] = oldestMember;
}

void
multixact_twophase_postcommit(TransactionId xid, uint16 info, void *recdata, uint32 len)
{
    Assert(len == sizeof(MultiXactId));
    OldestMemberMXactId[prepared_xact_slot(xid)] = InvalidMultiXactId;
}

void
multixact_twophase_postabort(TransactionId xid, uint16 info, void *recdata, uint32 len)
{
    multixact_twophase_postcommit(xid, info, recdata, len);
}

/* ----------------------------------------------------------------
 * Shared memory and settings
 * ----------------------------------------------------------------
 */

static Size
MultiXactSharedStateSize(void)
{
    return add_size(offsetof(MultiXactStateData, perBackendXactIds),
                    mul_size(sizeof(MultiXactId) * 2, MaxOldestSlot));
}

Size
MultiXactShmemSize(void)
{
    Size size = MultiXactSharedStateSize();
    size = add_size(size, SimpleLruShmemSize(multixact_offset_buffers, 0));
    return add_size(size, SimpleLruShmemSize(multixact_member_buffers, 0));
}

void
MultiXactShmemInit(void)
{
    MultiXactOffsetCtl->PagePrecedes = MultiXactOffsetPagePrecedes;
    MultiXactMemberCtl->PagePrecedes = MultiXactMemberPagePrecedes;

    SimpleLruInit(MultiXactOffsetCtl, "multixact_offset", multixact_offset_buffers, 0,
                  "qz_multixact/offsets", LWTRANCHE_MULTI_XACT_OFFSET_BUFFER,
                  LWTRANCHE_MULTI_XACT_OFFSET_SLRU, SYNC_HANDLER_MULTIXACT_OFFSET, false);
    SimpleLruInit(MultiXactMemberCtl, "multixact_member", multixact_member_buffers, 0,
                  "qz_multixact/members", LWTRANCHE_MULTI_XACT_MEMBER_BUFFER,
                  LWTRANCHE_MULTI_XACT_MEMBER_SLRU, SYNC_HANDLER_MULTIXACT_MEMBER, false);

    bool found;
    MultiXactState = (MultiXactStateData *) ShmemInitStruct("Shared MultiXact State",
                                                            MultiXactSharedStateSize(), &found);
    if (!found)
        memset(MultiXactState, 0, MultiXactSharedStateSize());

    OldestMemberMXactId = MultiXactState->perBackendXactIds;
    OldestVisibleMXactId = OldestMemberMXactId + MaxOldestSlot;
}

bool
check_multixact_offset_buffers(int *newval, void **extra, GucSource source)
{
    return check_slru_buffers("multixact_offset_buffers", newval);
}

bool
check_multixact_member_buffers(int *newval, void **extra, GucSource source)
{
    return check_slru_buffers("multixact_member_buffers", newval);
}

/* ----------------------------------------------------------------
 * Start-up, checkpoints and the counters
 * ----------------------------------------------------------------
 */

void
BootStrapMultiXact(void)
{
    LWLock *lock = SimpleLruGetBankLock(MultiXactOffsetCtl, 0);
    LWLockAcquire(lock, LWMODE_EXCLUSIVE);
    int slotno = SimpleLruZeroPage(MultiXactOffsetCtl, 0);
    SimpleLruWritePage(MultiXactOffsetCtl, slotno);
    LWLockRelease(lock);

    lock = SimpleLruGetBankLock(MultiXactMemberCtl, 0);
    LWLockAcquire(lock, LWMODE_EXCLUSIVE);
    slotno = SimpleLruZeroPage(MultiXactMemberCtl, 0);
    SimpleLruWritePage(MultiXactMemberCtl, slotno);
    LWLockRelease(lock);
}

/* Zeroes and writes the offsets page of multi unless its file already has it. */
static void
MaybeExtendOffsetSlru(void)
{
    int64 pageno = MultiXactIdToOffsetPage(MultiXactState->nextMXact);
    LWLock *lock = SimpleLruGetBankLock(MultiXactOffsetCtl, pageno);
    LWLockAcquire(lock, LWMODE_EXCLUSIVE);
    if (!SimpleLruDoesPhysicalPageExist(MultiXactOffsetCtl, pageno)) {
        int slotno = SimpleLruZeroPage(MultiXactOffsetCtl, pageno);
        SimpleLruWritePage(MultiXactOffsetCtl, slotno);
    }
    LWLockRelease(lock);
}

void
MultiXactSetNextMXact(MultiXactId nextMulti, MultiXactOffset nextMultiOffset)
{
    ereport(DEBUG2, errmsg_internal("MultiXact: setting next multi to %u offset %u", nextMulti,
                                    nextMultiOffset));
    LWLockAcquire(MultiXactGenLock, LWMODE_EXCLUSIVE);
    MultiXactState->nextMXact = nextMulti;
    MultiXactState->nextOffset = nextMultiOffset;
    LWLockRelease(MultiXactGenLock);

    if (IsBinaryUpgrade)
        MaybeExtendOffsetSlru();
}

void
StartupMultiXact(void)
{
    SimpleLruSetLatestPage(MultiXactOffsetCtl, MultiXactIdToOffsetPage(MultiXactState->nextMXact));
    SimpleLruSetLatestPage(MultiXactMemberCtl, MXOffsetToMemberPage(MultiXactState->nextOffset));
}

void
TrimMultiXact(void)
{
    LWLockAcquire(MultiXactGenLock, LWMODE_SHARED);
    MultiXactId nextMXact = MultiXactState->nextMXact;
    MultiXactOffset offset = MultiXactState->nextOffset;
    MultiXactId oldestMXact = MultiXactState->oldestMultiXactId;
    Oid oldestMXactDB = MultiXactState->oldestMultiXactDB;
    LWLockRelease(MultiXactGenLock);

    /* The offsets page of the next id: its entry holds the next offset, later ones zero. */
    int64 pageno = MultiXactIdToOffsetPage(nextMXact);
    SimpleLruSetLatestPage(MultiXactOffsetCtl, pageno);
    LWLock *lock = SimpleLruGetBankLock(MultiXactOffsetCtl, pageno);
    LWLockAcquire(lock, LWMODE_EXCLUSIVE);
    int entryno = MultiXactIdToOffsetEntry(nextMXact);
    int slotno = entryno == 0 ? SimpleLruZeroPage(MultiXactOffsetCtl, pageno)
                              : SimpleLruReadPage(MultiXactOffsetCtl, pageno, true, nextMXact);
    MultiXactOffset *offptr =
        (MultiXactOffset *) MultiXactOffsetCtl->shared->page_buffer[slotno] + entryno;
    *offptr = offset;
    if (entryno != 0)
        memset(offptr + 1, 0, BLCKSZ - (entryno + 1) * sizeof(MultiXactOffset));
    MultiXactOffsetCtl->shared->page_dirty[slotno] = true;
    LWLockRelease(lock);

    /* The rest of the members page after the next offset's slot. */
    pageno = MXOffsetToMemberPage(offset);
    SimpleLruSetLatestPage(MultiXactMemberCtl, pageno);
    int flagsoff = MXOffsetToFlagsOffset(offset);
    if (flagsoff != 0) {
        lock = SimpleLruGetBankLock(MultiXactMemberCtl, pageno);
        LWLockAcquire(lock, LWMODE_EXCLUSIVE);
        slotno = SimpleLruReadPage(MultiXactMemberCtl, pageno, true, offset);
        int memberoff = MXOffsetToMemberOffset(offset);
        char *xidptr = MultiXactMemberCtl->shared->page_buffer[slotno] + memberoff;
        memset(xidptr, 0, BLCKSZ - memberoff);
        MultiXactMemberCtl->shared->page_dirty[slotno] = true;
        LWLockRelease(lock);
    }

    LWLockAcquire(MultiXactGenLock, LWMODE_EXCLUSIVE);
    MultiXactState->finishedStartup = true;
    LWLockRelease(MultiXactGenLock);

    SetMultiXactIdLimit(oldestMXact, oldestMXactDB, true);
}

void
MultiXactGetCheckptMulti(bool is_shutdown, MultiXactId *nextMulti,
                         MultiXactOffset *nextMultiOffset, MultiXactId *oldestMulti,
                         Oid *oldestMultiDB)
{
    LWLockAcquire(MultiXactGenLock, LWMODE_SHARED);
    *nextMulti = MultiXactState->nextMXact;
    *nextMultiOffset = MultiXactState->nextOffset;
    *oldestMulti = MultiXactState->oldestMultiXactId;
    *oldestMultiDB = MultiXactState->oldestMultiXactDB;
    LWLockRelease(MultiXactGenLock);
}

void
CheckPointMultiXact(void)
{
    SimpleLruWriteAll(MultiXactOffsetCtl, true);
    SimpleLruWriteAll(MultiXactMemberCtl, true);
}

void
MultiXactAdvanceNextMXact(MultiXactId minMulti, MultiXactOffset minMultiOffset)
{
    LWLockAcquire(MultiXactGenLock, LWMODE_EXCLUSIVE);
    if (MultiXactIdPrecedes(MultiXactState->nextMXact, minMulti))
        MultiXactState->nextMXact = minMulti;
    if (MultiXactIdPrecedes(MultiXactState->nextOffset, minMultiOffset))
        MultiXactState->nextOffset = minMultiOffset;
    LWLockRelease(MultiXactGenLock);
}

void
MultiXactAdvanceOldest(MultiXactId oldestMulti, Oid oldestMultiDB)
{
    Assert(InRecovery);
    if (MultiXactIdPrecedes(MultiXactState->oldestMultiXactId, oldestMulti))
        SetMultiXactIdLimit(oldestMulti, oldestMultiDB, false);
}

/* ----------------------------------------------------------------
 * Limits
 * ----------------------------------------------------------------
 */

void
SetMultiXactIdLimit(MultiXactId oldest_datminmxid, Oid oldest_datoid, bool is_startup)
{
    Assert(MultiXactIdIsValid(oldest_datminmxid));

    MultiXactId multiWrapLimit = oldest_datminmxid + (MaxMultiXactId >> 1);
    if (multiWrapLimit < FirstMultiXactId)
        multiWrapLimit += FirstMultiXactId;
    MultiXactId multiStopLimit = multiWrapLimit - 3000000;
    if (multiStopLimit < FirstMultiXactId)
        multiStopLimit -= FirstMultiXactId;
    MultiXactId multiWarnLimit = multiWrapLimit - 40000000;
    if (multiWarnLimit < FirstMultiXactId)
        multiWarnLimit -= FirstMultiXactId;
    MultiXactId multiVacLimit = oldest_datminmxid + autovacuum_multixact_freeze_max_age;
    if (multiVacLimit < FirstMultiXactId)
        multiVacLimit += FirstMultiXactId;

    LWLockAcquire(MultiXactGenLock, LWMODE_EXCLUSIVE);
    MultiXactState->oldestMultiXactId = oldest_datminmxid;
    MultiXactState->oldestMultiXactDB = oldest_datoid;
    MultiXactState->multiVacLimit = multiVacLimit;
    MultiXactState->multiWarnLimit = multiWarnLimit;
    MultiXactState->multiStopLimit = multiStopLimit;
    MultiXactState->multiWrapLimit = multiWrapLimit;
    MultiXactId curMulti = MultiXactState->nextMXact;
    LWLockRelease(MultiXactGenLock);

    ereport(DEBUG1, errmsg_internal("MultiXactId wrap limit is %u, limited by database with OID %u",
                                    multiWrapLimit, oldest_datoid));

    if (!MultiXactState->finishedStartup)
        return;

    bool needs_offset_vacuum = SetOffsetVacuumLimit(is_startup);

    if ((MultiXactIdPrecedes(multiVacLimit, curMulti) || needs_offset_vacuum) && IsUnderOverhold)
        request_autovacuum();

    if (MultiXactIdPrecedes(multiWarnLimit, curMulti)) {
        uint32 remaining = multiWrapLimit - curMulti;
        char *oldest_datname = IsTransactionState() ? get_database_name(oldest_datoid) : nullptr;
        static const char *const hint =
            "To avoid MultiXactId assignment failures, execute a database-wide VACUUM in that "
            "database.\nYou might also need to commit or roll back old prepared transactions, or "
            "drop stale replication slots.";
        if (oldest_datname != nullptr)
            ereport(WARNING,
                    errmsg_plural("database \"%s\" must be vacuumed before %u more MultiXactId is used",
                                  "database \"%s\" must be vacuumed before %u more MultiXactIds are used",
                                  remaining, oldest_datname, remaining),
                    errhint("%s", hint));
        else
            ereport(WARNING,
                    errmsg_plural("database with OID %u must be vacuumed before %u more MultiXactId is used",
                                  "database with OID %u must be vacuumed before %u more MultiXactIds are used",
                                  remaining, oldest_datoid, remaining),
                    errhint("%s", hint));
    }
}

/*
 * Recomputes the member stop limit from the start of the oldest multixact; true when an
 * emergency vacuum is needed (the start is unknown, or more than half the space is used).
 */
static bool
SetOffsetVacuumLimit(bool is_startup)
{
    LWLockAcquire(MultiXactTruncationLock, LWMODE_SHARED);

    LWLockAcquire(MultiXactGenLock, LWMODE_SHARED);
    MultiXactId oldestMultiXactId = MultiXactState->oldestMultiXactId;
    MultiXactId nextMXact = MultiXactState->nextMXact;
    MultiXactOffset nextOffset = MultiXactState->nextOffset;
    bool prevOldestOffsetKnown = MultiXactState->oldestOffsetKnown;
    MultiXactOffset prevOldestOffset = MultiXactState->oldestOffset;
    MultiXactOffset prevOffsetStopLimit = MultiXactState->offsetStopLimit;
    LWLockRelease(MultiXactGenLock);

    MultiXactOffset oldestOffset = 0;
    bool oldestOffsetKnown = false;
    if (oldestMultiXactId == nextMXact) {
        oldestOffset = nextOffset;
        oldestOffsetKnown = true;
    } else {
        oldestOffsetKnown = find_multixact_start(oldestMultiXactId, &oldestOffset);
        if (oldestOffsetKnown)
            ereport(DEBUG1, errmsg_internal("oldest MultiXactId member is at offset %u", oldestOffset));
        else
            ereport(LOG, errmsg("MultiXact member wraparound protections are disabled because "
                                "oldest checkpointed MultiXact %u does not exist on disk",
                                oldestMultiXactId));
    }

    LWLockRelease(MultiXactTruncationLock);

    MultiXactOffset offsetStopLimit = 0;
    if (oldestOffsetKnown) {
        offsetStopLimit = oldestOffset - (oldestOffset % MULTIXACT_MEMBERS_PER_SEGMENT);
        offsetStopLimit -= MULTIXACT_MEMBERS_PER_SEGMENT;
        if (!prevOldestOffsetKnown && !is_startup)
            ereport(LOG, errmsg("MultiXact member wraparound protections are now enabled"));
        ereport(DEBUG1, errmsg_internal("MultiXact member stop limit is now %u based on MultiXact %u",
                                        offsetStopLimit, oldestMultiXactId));
    } else if (prevOldestOffsetKnown) {
        /* Keep what an earlier computation found. */
        oldestOffset = prevOldestOffset;
        oldestOffsetKnown = true;
        offsetStopLimit = prevOffsetStopLimit;
    }

    LWLockAcquire(MultiXactGenLock, LWMODE_EXCLUSIVE);
    MultiXactState->oldestOffset = oldestOffset;
    MultiXactState->oldestOffsetKnown = oldestOffsetKnown;
    MultiXactState->offsetStopLimit = offsetStopLimit;
    LWLockRelease(MultiXactGenLock);

    return !oldestOffsetKnown || (nextOffset - oldestOffset > MULTIXACT_MEMBER_SAFE_THRESHOLD);
}

/* The start offset of multi, when its offsets page exists on disk. */
static bool
find_multixact_start(MultiXactId multi, MultiXactOffset *result)
{
    int64 pageno = MultiXactIdToOffsetPage(multi);
    int entryno = MultiXactIdToOffsetEntry(multi);

    /* Written first, so that the existence check sees every page the cache holds. */
    SimpleLruWriteAll(MultiXactOffsetCtl, true);
    SimpleLruWriteAll(MultiXactMemberCtl, true);

    if (!SimpleLruDoesPhysicalPageExist(MultiXactOffsetCtl, pageno))
        return false;

    int slotno = SimpleLruReadPage_ReadOnly(MultiXactOffsetCtl, pageno, multi);
    *result = *((MultiXactOffset *) MultiXactOffsetCtl->shared->page_buffer[slotno] + entryno);
    LWLockRelease(SimpleLruGetBankLock(MultiXactOffsetCtl, pageno));
    return true;
}

int
MultiXactMemberFreezeThreshold(void)
{
    LWLockAcquire(MultiXactGenLock, LWMODE_SHARED);
    MultiXactOffset nextOffset = MultiXactState->nextOffset;
    MultiXactOffset oldestOffset = MultiXactState->oldestOffset;
    bool oldestOffsetKnown = MultiXactState->oldestOffsetKnown;
    MultiXactId nextMultiXactId = MultiXactState->nextMXact;
    MultiXactId oldestMultiXactId = MultiXactState->oldestMultiXactId;
    LWLockRelease(MultiXactGenLock);

    if (!oldestOffsetKnown)
        return 0;

    MultiXactOffset members = nextOffset - oldestOffset;
    if (members <= MULTIXACT_MEMBER_SAFE_THRESHOLD)
        return autovacuum_multixact_freeze_max_age;

    double fraction = (double) (members - MULTIXACT_MEMBER_SAFE_THRESHOLD) /
                      (MULTIXACT_MEMBER_DANGER_THRESHOLD - MULTIXACT_MEMBER_SAFE_THRESHOLD);
    uint32 multixacts = nextMultiXactId - oldestMultiXactId;
    uint32 victim_multixacts = (uint32) (multixacts * fraction);

    if (victim_multixacts > multixacts)
        return 0;
    return (int) Min((uint32) (multixacts - victim_multixacts),
                     (uint32) autovacuum_multixact_freeze_max_age);
}

/* ----------------------------------------------------------------
 * Truncation
 * ----------------------------------------------------------------
 */

typedef struct mxtruncinfo
{
    int64 earliestExistingPage;
} mxtruncinfo;

static bool
SlruScanDirCbFindEarliest(SlruCtl ctl, char *filename, int64 segpage, void *data)
{
    mxtruncinfo *trunc = (mxtruncinfo *) data;
    if (trunc->earliestExistingPage == -1 || ctl->PagePrecedes(segpage, trunc->earliestExistingPage))
        trunc->earliestExistingPage = segpage;
    return false;
}

/* Deletes the member segments from that of oldest up to, not including, that of new. */
static void
PerformMembersTruncation(MultiXactOffset oldestOffset, MultiXactOffset newOldestOffset)
{
    int64 startsegment = MXOffsetToMemberSegment(oldestOffset);
    int64 endsegment = MXOffsetToMemberSegment(newOldestOffset);
    int64 segment = startsegment;

    while (segment != endsegment) {
        ereport(DEBUG2, errmsg_internal("truncating multixact members segment %llx",
                                        (unsigned long long) segment));
        SlruDeleteSegment(MultiXactMemberCtl, segment);
        segment = segment == MaxMultiXactMemberSegment ? 0 : segment + 1;
    }
}

static void
PerformOffsetsTruncation(MultiXactId oldestMulti, MultiXactId newOldestMulti)
{
    /* The page of the id before the new oldest stays: it holds nothing older than needed. */
    SimpleLruTruncate(MultiXactOffsetCtl,
                      MultiXactIdToOffsetPage(PreviousMultiXactId(newOldestMulti)));
}

void
TruncateMultiXact(MultiXactId newOldestMulti, Oid newOldestMultiDB)
{
    Assert(!RecoveryInProgress());
    Assert(MultiXactState->finishedStartup);

    LWLockAcquire(MultiXactTruncationLock, LWMODE_EXCLUSIVE);

    LWLockAcquire(MultiXactGenLock, LWMODE_SHARED);
    MultiXactId nextMulti = MultiXactState->nextMXact;
    MultiXactOffset nextOffset = MultiXactState->nextOffset;
    MultiXactId oldestMulti = MultiXactState->oldestMultiXactId;
    LWLockRelease(MultiXactGenLock);

    if (MultiXactIdPrecedesOrEquals(newOldestMulti, oldestMulti)) {
        LWLockRelease(MultiXactTruncationLock);
        return;
    }

    mxtruncinfo trunc;
    trunc.earliestExistingPage = -1;
    SlruScanDirectory(MultiXactOffsetCtl, SlruScanDirCbFindEarliest, &trunc);
    MultiXactId earliest = (MultiXactId) (trunc.earliestExistingPage * MULTIXACT_OFFSETS_PER_PAGE);
    if (earliest < FirstMultiXactId)
        earliest = FirstMultiXactId;

    if (MultiXactIdPrecedes(oldestMulti, earliest)) {
        LWLockRelease(MultiXactTruncationLock);
        return;
    }

    MultiXactOffset oldestOffset;
    if (oldestMulti == nextMulti)
        oldestOffset = nextOffset;
    else if (!find_multixact_start(oldestMulti, &oldestOffset)) {
        ereport(LOG, errmsg("oldest MultiXact %u not found, earliest MultiXact %u, skipping truncation",
                            oldestMulti, earliest));
        LWLockRelease(MultiXactTruncationLock);
        return;
    }

    MultiXactOffset newOldestOffset;
    if (newOldestMulti == nextMulti)
        newOldestOffset = nextOffset;
    else if (!find_multixact_start(newOldestMulti, &newOldestOffset)) {
        ereport(LOG, errmsg("cannot truncate up to MultiXact %u because it does not exist on disk, "
                            "skipping truncation",
                            newOldestMulti));
        LWLockRelease(MultiXactTruncationLock);
        return;
    }
    if (newOldestOffset == 0) {
        ereport(LOG, errmsg("cannot truncate up to MultiXact %u because it has invalid offset, "
                            "skipping truncation",
                            newOldestMulti));
        LWLockRelease(MultiXactTruncationLock);
        return;
    }

    ereport(DEBUG1,
            errmsg_internal("performing multixact truncation: offsets [%u, %u), offsets segments "
                            "[%llx, %llx), members [%u, %u), members segments [%llx, %llx)",
                            oldestMulti, newOldestMulti,
                            (unsigned long long) MultiXactIdToOffsetSegment(oldestMulti),
                            (unsigned long long) MultiXactIdToOffsetSegment(newOldestMulti),
                            oldestOffset, newOldestOffset,
                            (unsigned long long) MXOffsetToMemberSegment(oldestOffset),
                            (unsigned long long) MXOffsetToMemberSegment(newOldestOffset)));

    /* A checkpoint must not start between the record and the removal of the files. */
    START_CRIT_SECTION();
    if (MyProc != nullptr)
        MyProc->checkpointDelayFlags |= DELAY_CHKPT_START;

    WriteMTruncateXlogRec(newOldestMultiDB, oldestMulti, newOldestMulti, oldestOffset,
                          newOldestOffset);

    LWLockAcquire(MultiXactGenLock, LWMODE_EXCLUSIVE);
    MultiXactState->oldestMultiXactId = newOldestMulti;
    MultiXactState->oldestMultiXactDB = newOldestMultiDB;
    LWLockRelease(MultiXactGenLock);

    PerformMembersTruncation(oldestOffset, newOldestOffset);
    PerformOffsetsTruncation(oldestMulti, newOldestMulti);

    if (MyProc != nullptr)
        MyProc->checkpointDelayFlags &= ~DELAY_CHKPT_START;
    END_CRIT_SECTION();
    LWLockRelease(MultiXactTruncationLock);
}

static bool
MultiXactOffsetPagePrecedes(int64 page1, int64 page2)
{
    MultiXactId multi1 = (MultiXactId) (page1 * MULTIXACT_OFFSETS_PER_PAGE);
    MultiXactId multi2 = (MultiXactId) (page2 * MULTIXACT_OFFSETS_PER_PAGE);
    int32 diff = (int32) (multi1 - multi2);
    return diff < 0 && (int32) (diff - (int32) (MULTIXACT_OFFSETS_PER_PAGE - 1)) < 0;
}

static bool
MultiXactMemberPagePrecedes(int64 page1, int64 page2)
{
    MultiXactOffset offset1 = (MultiXactOffset) (page1 * MULTIXACT_MEMBERS_PER_PAGE);
    MultiXactOffset offset2 = (MultiXactOffset) (page2 * MULTIXACT_MEMBERS_PER_PAGE);
    int32 diff = (int32) (offset1 - offset2);
    return diff < 0 && (int32) (diff - (int32) (MULTIXACT_MEMBERS_PER_PAGE - 1)) < 0;
}

/* ----------------------------------------------------------------
 * Log records and their replay
 * ----------------------------------------------------------------
 */

static void
WriteMZeroPageXlogRec(int64 pageno, uint8 info)
{
    XLogBeginInsert();
    XLogRegisterData(&pageno, sizeof(pageno));
    (void) XLogInsert(RM_MULTIXACT_ID, info);
}

static void
WriteMTruncateXlogRec(Oid oldestMultiDB, MultiXactId startTruncOff, MultiXactId endTruncOff,
                      MultiXactOffset startTruncMemb, MultiXactOffset endTruncMemb)
{
    xl_multixact_truncate xlrec;
    xlrec.oldestMultiDB = oldestMultiDB;
    xlrec.startTruncOff = startTruncOff;
    xlrec.endTruncOff = endTruncOff;
    xlrec.startTruncMemb = startTruncMemb;
    xlrec.endTruncMemb = endTruncMemb;
    XLogBeginInsert();
    XLogRegisterData(&xlrec, SizeOfMultiXactTruncate);
    XLogRecPtr recptr = XLogInsert(RM_MULTIXACT_ID, XLOG_MULTIXACT_TRUNCATE_ID);
    XLogFlush(recptr);
}

static void
redo_zero_page(SlruCtl ctl, int64 pageno)
{
    LWLock *lock = SimpleLruGetBankLock(ctl, pageno);
    LWLockAcquire(lock, LWMODE_EXCLUSIVE);
    int slotno = SimpleLruZeroPage(ctl, pageno);
    SimpleLruWritePage(ctl, slotno);
    LWLockRelease(lock);
}

void
multixact_redo_record(uint8 info, const char *data, TransactionId record_xid)
{
    info &= 0xF0;
    if (info == XLOG_MULTIXACT_ZERO_OFF_PAGE) {
        int64 pageno;
        memcpy(&pageno, data, sizeof(pageno));
        if (pageno == pre_initialized_offsets_page)
            ereport(DEBUG1, errmsg_internal("skipping initialization of offsets page %lld because "
                                            "it was already initialized on multixid creation",
                                            (long long) pageno));
        else
            redo_zero_page(MultiXactOffsetCtl, pageno);
        pre_initialized_offsets_page = -1;
    } else if (info == XLOG_MULTIXACT_ZERO_MEM_PAGE) {
        int64 pageno;
        memcpy(&pageno, data, sizeof(pageno));
        redo_zero_page(MultiXactMemberCtl, pageno);
    } else if (info == XLOG_MULTIXACT_CREATE_ID) {
        xl_multixact_create xlrec;
        memcpy(&xlrec, data, SizeOfMultiXactCreate);
        MultiXactMember *members = (MultiXactMember *) palloc(
            Max(xlrec.nmembers, 1) * sizeof(MultiXactMember));
        memcpy(members, data + SizeOfMultiXactCreate, xlrec.nmembers * sizeof(MultiXactMember));

        if (pre_initialized_offsets_page != -1) {
            ereport(LOG, errmsg("expected to see an XLOG_MULTIXACT_ZERO_OFF_PAGE record for page "
                                "%lld that was implicitly initialized earlier",
                                (long long) pre_initialized_offsets_page));
            pre_initialized_offsets_page = -1;
        }

        RecordNewMultiXact(xlrec.mid, xlrec.moff, xlrec.nmembers, members);
        MultiXactAdvanceNextMXact(NextMultiXactId(xlrec.mid), xlrec.moff + xlrec.nmembers);

        TransactionId max_xid = record_xid;
        for (int i = 0; i < xlrec.nmembers; i++)
            if (TransactionIdPrecedes(max_xid, members[i].xid))
                max_xid = members[i].xid;
        AdvanceNextFullTransactionIdPastXid(max_xid);
        pfree(members);
    } else if (info == XLOG_MULTIXACT_TRUNCATE_ID) {
        xl_multixact_truncate xlrec;
        memcpy(&xlrec, data, SizeOfMultiXactTruncate);
        ereport(DEBUG1,
                errmsg_internal("replaying multixact truncation: offsets [%u, %u), offsets segments "
                                "[%llx, %llx), members [%u, %u), members segments [%llx, %llx)",
                                xlrec.startTruncOff, xlrec.endTruncOff,
                                (unsigned long long) MultiXactIdToOffsetSegment(xlrec.startTruncOff),
                                (unsigned long long) MultiXactIdToOffsetSegment(xlrec.endTruncOff),
                                xlrec.startTruncMemb, xlrec.endTruncMemb,
                                (unsigned long long) MXOffsetToMemberSegment(xlrec.startTruncMemb),
                                (unsigned long long) MXOffsetToMemberSegment(xlrec.endTruncMemb)));
        LWLockAcquire(MultiXactTruncationLock, LWMODE_EXCLUSIVE);
        SetMultiXactIdLimit(xlrec.endTruncOff, xlrec.oldestMultiDB, false);
        PerformMembersTruncation(xlrec.startTruncMemb, xlrec.endTruncMemb);
        PerformOffsetsTruncation(xlrec.startTruncOff, xlrec.endTruncOff);
        LWLockRelease(MultiXactTruncationLock);
    } else
        elog(PANIC, "multixact_redo: unknown op code %u", info);
}

int
multixactoffsetssyncfiletag(const FileTag *ftag, char *path)
{
    return SlruSyncFileTag(MultiXactOffsetCtl, ftag, path);
}

int
multixactmemberssyncfiletag(const FileTag *ftag, char *path)
{
    return SlruSyncFileTag(MultiXactMemberCtl, ftag, path);
}

/* ----------------------------------------------------------------
 * SQL-callable
 * ----------------------------------------------------------------
 */

typedef struct mxact
{
    int nmembers;
    int iter;
    MultiXactMember *members;
} mxact;

Datum
qz_get_multixact_members(QZ_FUNCTION_ARGS)
{
    MultiXactId mxid = DatumGetUInt32(QZ_GETARG_DATUM(0));

    if (mxid < FirstMultiXactId)
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("invalid MultiXactId: %u", mxid));

    MultiCallState *funccxt;
    if (SRF_IS_FIRSTCALL()) {
        funccxt = SRF_FIRSTCALL_INIT();
        MemoryContext oldcxt = MemoryContextSwitchTo(funccxt->multi_call_context);

        mxact *multi = (mxact *) palloc(sizeof(mxact));
        multi->iter = 0;
        multi->nmembers = GetMultiXactIdMembers(mxid, &multi->members, false, false);

        TupleDesc tupdesc;
        if (get_call_result_type(fcinfo, nullptr, &tupdesc) != RESULT_COMPOSITE)
            elog(ERROR, "return type must be a row type");
        funccxt->result_desc = BlessTupleDesc(tupdesc);
        funccxt->user_state = multi;
        MemoryContextSwitchTo(oldcxt);
    }

    funccxt = SRF_PERCALL_SETUP();
    mxact *multi = (mxact *) funccxt->user_state;

    while (multi->iter < multi->nmembers) {
        Datum values[2];
        bool nulls[2] = {false, false};
        values[0] = UInt32GetDatum(multi->members[multi->iter].xid);
        values[1] = CStringGetTextDatum(mxstatus_to_string(multi->members[multi->iter].status));
        multi->iter++;
        HeapTuple tuple = heap_form_tuple(funccxt->result_desc, values, nulls);
        SRF_RETURN_NEXT(funccxt, HeapTupleGetDatum(tuple));
    }
    SRF_RETURN_DONE(funccxt);
}

void
multixact_redo(XLogReaderState *record)
{
    multixact_redo_record(XLogRecGetInfo(record), XLogRecGetData(record), XLogRecGetXid(record));
}
