/*
 * snapmgr.cpp
 *    The snapshot manager of a process: the transaction snapshot (one per statement at read
 *    committed, one per transaction at repeatable read and serializable), the latest and
 *    catalog snapshots, the stack of active snapshots, registered snapshots and the xmin this
 *    process advertises for them, exported and imported snapshots, snapshots handed to
 *    parallel workers, historic snapshots, and the in-progress test of an MVCC snapshot.
 *
 * Snapshots are taken into three static records (transaction, secondary, catalog) whose id
 * arrays the snapshot taker allocates once; a snapshot that must outlive the next one taken
 * into its record (pushed, registered, exported) is copied into TopTransactionContext.
 *
 * Invariants:
 *  - The registered heap holds exactly the snapshots whose registered count is above 0,
 *    plus the catalog snapshot while it exists; its first element has the oldest xmin.
 *  - A copy is freed exactly when both its active and registered counts reach 0.
 *  - The advertised xmin only moves forward while snapshots exist, never past the oldest
 *    registered one, and is cleared when none is left and nothing is active.
 *  - An exported snapshot's file exists exactly as long as its transaction (and until the
 *    next server start after a crash); it is written under a temporary name and renamed.
 */
#include "norvex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "access/subtrans.h"
#include "access/xact.h"
#include "lib/pairingheap.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "storage/fd.h"
#include "storage/predicate.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "utils/fmgrprotos.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

SnapshotData SnapshotSelfData = {SNAPSHOT_SELF};
SnapshotData SnapshotAnyData = {SNAPSHOT_ANY};
SnapshotData SnapshotToastData = {SNAPSHOT_TOAST};

static SnapshotData CurrentSnapshotData = {SNAPSHOT_MVCC};
static SnapshotData SecondarySnapshotData = {SNAPSHOT_MVCC};
static SnapshotData CatalogSnapshotData = {SNAPSHOT_MVCC};

static Snapshot CurrentSnapshot = nullptr;
static Snapshot SecondarySnapshot = nullptr;
static Snapshot CatalogSnapshot = nullptr;
static Snapshot HistoricSnapshot = nullptr;
static DynamicHashTable *tuplecid_data = nullptr;

/* The registered copy of the first snapshot, at repeatable read and serializable. */
static Snapshot FirstXactSnapshot = nullptr;
bool FirstSnapshotSet = false;

typedef struct ActiveSnapshotElt
{
    Snapshot as_snap;
    int as_level;
    struct ActiveSnapshotElt *as_next;
} ActiveSnapshotElt;

static ActiveSnapshotElt *ActiveSnapshot = nullptr;

static int
xmin_cmp(const pairingheap_node *a, const pairingheap_node *b, void *arg)
{
    const SnapshotData *asnap = pairingheap_const_container(SnapshotData, ph_node, a);
    const SnapshotData *bsnap = pairingheap_const_container(SnapshotData, ph_node, b);

    /* The heap keeps the largest first: the oldest xmin must compare as the largest. */
    if (TransactionIdPrecedes(asnap->xmin, bsnap->xmin))
        return 1;
    if (TransactionIdFollows(asnap->xmin, bsnap->xmin))
        return -1;
    return 0;
}

static pairingheap RegisteredSnapshots = {&xmin_cmp, nullptr, nullptr};

typedef struct ExportedSnapshot
{
    char *snapfile;
    Snapshot snapshot;
    struct ExportedSnapshot *next;
} ExportedSnapshot;

static ExportedSnapshot *exportedSnapshots = nullptr;
static int exportedSnapshotCount = 0;

static void ResOwnerReleaseSnapshot(Datum res);

static const ResourceKindDesc snapshot_resowner_desc = {
    "snapshot reference", RESOURCE_RELEASE_AFTER_LOCKS, RELEASE_PRIO_SNAPSHOT_REFS,
    ResOwnerReleaseSnapshot, nullptr,
};

static Snapshot CopySnapshot(Snapshot snapshot);
static void FreeSnapshot(Snapshot snapshot);
static void SnapshotResetXmin(void);
static void UnregisterSnapshotNoOwner(Snapshot snapshot);

static bool
heap_is_singular(const pairingheap *heap)
{
    return heap->root != nullptr && heap->root->child == nullptr;
}

/* ----------------------------------------------------------------
 * Taking snapshots
 * ----------------------------------------------------------------
 */
Snapshot
GetTransactionSnapshot(void)
{
    if (HistoricSnapshotActive())
        return HistoricSnapshot;

    if (!FirstSnapshotSet) {
        InvalidateCatalogSnapshot();
        Assert(FirstXactSnapshot == nullptr);
        if (IsInParallelMode())
            elog(ERROR, "cannot take query snapshot during a parallel operation");

        if (IsolationUsesXactSnapshot()) {
            if (IsolationIsSerializable())
                CurrentSnapshot = GetSerializableTransactionSnapshot(&CurrentSnapshotData);
            else
                CurrentSnapshot = GetSnapshotData(&CurrentSnapshotData);
            /* One snapshot for the whole transaction: kept registered so its xmin holds. */
            CurrentSnapshot = CopySnapshot(CurrentSnapshot);
            FirstXactSnapshot = CurrentSnapshot;
            FirstXactSnapshot->regd_count++;
            pairingheap_add(&RegisteredSnapshots, &FirstXactSnapshot->ph_node);
        } else {
            CurrentSnapshot = GetSnapshotData(&CurrentSnapshotData);
        }
        FirstSnapshotSet = true;
        return CurrentSnapshot;
    }

    if (IsolationUsesXactSnapshot())
        return CurrentSnapshot;

    InvalidateCatalogSnapshot();
    CurrentSnapshot = GetSnapshotData(&CurrentSnapshotData);
    return CurrentSnapshot;
}

Snapshot
GetLatestSnapshot(void)
{
    if (IsInParallelMode())
        elog(ERROR, "cannot update SecondarySnapshot during a parallel operation");
    if (!FirstSnapshotSet)
        return GetTransactionSnapshot();
    SecondarySnapshot = GetSnapshotData(&SecondarySnapshotData);
    return SecondarySnapshot;
}

Snapshot
GetCatalogSnapshot(Oid relid)
{
    if (HistoricSnapshotActive())
        return HistoricSnapshot;
    return GetNonHistoricCatalogSnapshot(relid);
}

Snapshot
GetNonHistoricCatalogSnapshot(Oid relid)
{
    /* A catalog no cache watches must be read with a snapshot taken now. */
    if (CatalogSnapshot != nullptr && !RelationInvalidatesSnapshotsOnly(relid) &&
        !RelationHasSysCache(relid))
        InvalidateCatalogSnapshot();

    if (CatalogSnapshot == nullptr) {
        CatalogSnapshot = GetSnapshotData(&CatalogSnapshotData);
        /* In the heap, so that its xmin is advertised, without a registration. */
        pairingheap_add(&RegisteredSnapshots, &CatalogSnapshot->ph_node);
    }
    return CatalogSnapshot;
}

void
InvalidateCatalogSnapshot(void)
{
    if (CatalogSnapshot == nullptr)
        return;
    pairingheap_remove(&RegisteredSnapshots, &CatalogSnapshot->ph_node);
    CatalogSnapshot = nullptr;
    SnapshotResetXmin();
}

void
InvalidateCatalogSnapshotConditionally(void)
{
    if (CatalogSnapshot != nullptr && ActiveSnapshot == nullptr &&
        heap_is_singular(&RegisteredSnapshots))
        InvalidateCatalogSnapshot();
}

void
SnapshotSetCommandId(CommandId curcid)
{
    if (!FirstSnapshotSet)
        return;
    if (CurrentSnapshot != nullptr)
        CurrentSnapshot->curcid = curcid;
    if (SecondarySnapshot != nullptr)
        SecondarySnapshot->curcid = curcid;
}

/* ----------------------------------------------------------------
 * Copies
 * ----------------------------------------------------------------
 */
static bool
subxip_is_kept(Snapshot snapshot)
{
    return snapshot->subxcnt > 0 && (!snapshot->suboverflowed || snapshot->takenDuringRecovery);
}

static Snapshot
CopySnapshot(Snapshot snapshot)
{
    Size subxipoff = sizeof(SnapshotData) + snapshot->xcnt * sizeof(TransactionId);
    Size size = subxipoff;
    if (snapshot->subxcnt > 0)
        size += snapshot->subxcnt * sizeof(TransactionId);

    Snapshot newsnap = (Snapshot) MemoryContextAlloc(TopTransactionContext, size);
    memcpy(newsnap, snapshot, sizeof(SnapshotData));
    newsnap->regd_count = 0;
    newsnap->active_count = 0;
    newsnap->copied = true;
    newsnap->snapXactCompletionCount = 0;

    if (snapshot->xcnt > 0) {
        newsnap->xip = (TransactionId *) (newsnap + 1);
        memcpy(newsnap->xip, snapshot->xip, snapshot->xcnt * sizeof(TransactionId));
    } else {
        newsnap->xip = nullptr;
    }

    if (subxip_is_kept(snapshot)) {
        newsnap->subxip = (TransactionId *) ((char *) newsnap + subxipoff);
        memcpy(newsnap->subxip, snapshot->subxip, snapshot->subxcnt * sizeof(TransactionId));
    } else {
        newsnap->subxip = nullptr;
    }
    return newsnap;
}

static void
FreeSnapshot(Snapshot snapshot)
{
    Assert(snapshot->regd_count == 0 && snapshot->active_count == 0 && snapshot->copied);
    pfree(snapshot);
}

/* ----------------------------------------------------------------
 * The active stack
 * ----------------------------------------------------------------
 */
void
PushActiveSnapshot(Snapshot snapshot)
{
    PushActiveSnapshotWithLevel(snapshot, GetCurrentTransactionNestLevel());
}

void
PushActiveSnapshotWithLevel(Snapshot snapshot, int snap_level)
{
    Assert(snapshot != InvalidSnapshot);
    Assert(ActiveSnapshot == nullptr || snap_level >= ActiveSnapshot->as_level);

    ActiveSnapshotElt *newactive = (ActiveSnapshotElt *) MemoryContextAlloc(
        TopTransactionContext, sizeof(ActiveSnapshotElt));

    /* The static records are overwritten by the next snapshot taken: push a copy. */
    if (snapshot == CurrentSnapshot || snapshot == SecondarySnapshot || !snapshot->copied) {
        QZ_TRY();
        {
            newactive->as_snap = CopySnapshot(snapshot);
        }
        QZ_CATCH();
        {
            pfree(newactive);
            qz_re_throw();
        }
        QZ_END_TRY();
    } else {
        newactive->as_snap = snapshot;
    }
    newactive->as_next = ActiveSnapshot;
    newactive->as_level = snap_level;
    newactive->as_snap->active_count++;
    ActiveSnapshot = newactive;
}

void
PushCopiedSnapshot(Snapshot snapshot)
{
    PushActiveSnapshot(CopySnapshot(snapshot));
}

void
UpdateActiveSnapshotCommandId(void)
{
    Assert(ActiveSnapshot != nullptr);
    Assert(ActiveSnapshot->as_snap->active_count == 1);
    Assert(ActiveSnapshot->as_snap->regd_count == 0);

    CommandId save_curcid = ActiveSnapshot->as_snap->curcid;
    CommandId curcid = GetCurrentCommandId(false);
    if (IsInParallelMode() && save_curcid != curcid)
        elog(ERROR, "cannot modify commandid in active snapshot during a parallel operation");
    ActiveSnapshot->as_snap->curcid = curcid;
}

/* Removes the top entry; the caller recomputes the advertised xmin. */
static void
pop_active_entry(void)
{
    ActiveSnapshotElt *newstack = ActiveSnapshot->as_next;
    Snapshot snapshot = ActiveSnapshot->as_snap;

    Assert(snapshot->active_count > 0);
    snapshot->active_count--;
    if (snapshot->active_count == 0 && snapshot->regd_count == 0)
        FreeSnapshot(snapshot);
    pfree(ActiveSnapshot);
    ActiveSnapshot = newstack;
}

void
PopActiveSnapshot(void)
{
    if (ActiveSnapshot == nullptr)
        elog(ERROR, "no active snapshot is set");
    pop_active_entry();
    SnapshotResetXmin();
}

Snapshot
GetActiveSnapshot(void)
{
    if (ActiveSnapshot == nullptr)
        elog(ERROR, "no active snapshot is set");
    return ActiveSnapshot->as_snap;
}

bool
ActiveSnapshotSet(void)
{
    return ActiveSnapshot != nullptr;
}

/* ----------------------------------------------------------------
 * Registration
 * ----------------------------------------------------------------
 */
Snapshot
RegisterSnapshot(Snapshot snapshot)
{
    if (snapshot == InvalidSnapshot)
        return InvalidSnapshot;
    return RegisterSnapshotOnOwner(snapshot, CurrentResourceOwner);
}

Snapshot
RegisterSnapshotOnOwner(Snapshot snapshot, ResourceOwner owner)
{
    if (snapshot == InvalidSnapshot)
        return InvalidSnapshot;

    /* Everything that may fail comes before the counts change. */
    Snapshot snap = snapshot->copied ? snapshot : CopySnapshot(snapshot);
    QZ_TRY();
    {
        ResourceOwnerEnlarge(owner);
    }
    QZ_CATCH();
    {
        if (snap != snapshot)
            FreeSnapshot(snap);
        qz_re_throw();
    }
    QZ_END_TRY();

    snap->regd_count++;
    ResourceOwnerRemember(owner, PointerGetDatum(snap), &snapshot_resowner_desc);
    if (snap->regd_count == 1)
        pairingheap_add(&RegisteredSnapshots, &snap->ph_node);
    return snap;
}

void
UnregisterSnapshot(Snapshot snapshot)
{
    if (snapshot == nullptr)
        return;
    UnregisterSnapshotFromOwner(snapshot, CurrentResourceOwner);
}

void
UnregisterSnapshotFromOwner(Snapshot snapshot, ResourceOwner owner)
{
    if (snapshot == nullptr)
        return;
    ResourceOwnerForget(owner, PointerGetDatum(snapshot), &snapshot_resowner_desc);
    UnregisterSnapshotNoOwner(snapshot);
}

static void
UnregisterSnapshotNoOwner(Snapshot snapshot)
{
    Assert(snapshot->regd_count > 0);
    Assert(!pairingheap_is_empty(&RegisteredSnapshots));

    snapshot->regd_count--;
    if (snapshot->regd_count == 0)
        pairingheap_remove(&RegisteredSnapshots, &snapshot->ph_node);
    if (snapshot->regd_count == 0 && snapshot->active_count == 0) {
        FreeSnapshot(snapshot);
        SnapshotResetXmin();
    }
}

/* A registration the owner still held at release: dropped as an unregistration would. */
static void
ResOwnerReleaseSnapshot(Datum res)
{
    UnregisterSnapshotNoOwner((Snapshot) DatumGetPointer(res));
}

bool
HaveRegisteredOrActiveSnapshot(void)
{
    if (ActiveSnapshot != nullptr)
        return true;
    /* The catalog snapshot alone does not count: it can be dropped at any time. */
    if (CatalogSnapshot != nullptr && heap_is_singular(&RegisteredSnapshots))
        return false;
    return !pairingheap_is_empty(&RegisteredSnapshots);
}

bool
ThereAreNoPriorRegisteredSnapshots(void)
{
    return pairingheap_is_empty(&RegisteredSnapshots) || heap_is_singular(&RegisteredSnapshots);
}

static void
set_advertised_xmin(TransactionId xmin)
{
    TransactionXmin = xmin;
    if (MyProc != nullptr)
        MyProc->xmin = xmin;
}

static void
SnapshotResetXmin(void)
{
    if (ActiveSnapshot != nullptr)
        return;
    if (pairingheap_is_empty(&RegisteredSnapshots)) {
        set_advertised_xmin(InvalidTransactionId);
        return;
    }
    Snapshot oldest =
        pairingheap_container(SnapshotData, ph_node, pairingheap_first(&RegisteredSnapshots));
    if (MyProc != nullptr && TransactionIdPrecedes(MyProc->xmin, oldest->xmin))
        set_advertised_xmin(oldest->xmin);
}

/* ----------------------------------------------------------------
 * Transaction ends
 * ----------------------------------------------------------------
 */
void
AtSubCommit_Snapshot(int level)
{
    for (ActiveSnapshotElt *active = ActiveSnapshot; active != nullptr; active = active->as_next) {
        if (active->as_level < level)
            break;
        active->as_level = level - 1;
    }
}

void
AtSubAbort_Snapshot(int level)
{
    while (ActiveSnapshot != nullptr && ActiveSnapshot->as_level >= level)
        pop_active_entry();
    SnapshotResetXmin();
}

void
AtEOXact_Snapshot(bool isCommit, bool resetXmin)
{
    if (FirstXactSnapshot != nullptr) {
        Assert(FirstXactSnapshot->regd_count > 0);
        pairingheap_remove(&RegisteredSnapshots, &FirstXactSnapshot->ph_node);
    }
    FirstXactSnapshot = nullptr;

    for (ExportedSnapshot *esnap = exportedSnapshots; esnap != nullptr; esnap = esnap->next) {
        if (unlink(esnap->snapfile) != 0)
            elog(WARNING, "could not unlink file \"%s\": %m", esnap->snapfile);
        pairingheap_remove(&RegisteredSnapshots, &esnap->snapshot->ph_node);
    }
    exportedSnapshots = nullptr;
    exportedSnapshotCount = 0;

    InvalidateCatalogSnapshot();

    if (isCommit) {
        if (!pairingheap_is_empty(&RegisteredSnapshots))
            elog(WARNING, "registered snapshots seem to remain after cleanup");
        for (ActiveSnapshotElt *active = ActiveSnapshot; active != nullptr;
             active = active->as_next)
            elog(WARNING, "snapshot %p still active", active);
    }

    /* The memory of all of them goes with TopTransactionContext. */
    ActiveSnapshot = nullptr;
    RegisteredSnapshots.root = nullptr;
    CurrentSnapshot = nullptr;
    SecondarySnapshot = nullptr;
    FirstSnapshotSet = false;

    if (resetXmin)
        SnapshotResetXmin();
}

/* ----------------------------------------------------------------
 * Export and import
 * ----------------------------------------------------------------
 */
bool
XactHasExportedSnapshots(void)
{
    return exportedSnapshots != nullptr;
}

/*
 * Writes the text to path through a temporary file, so an importer never sees half of it;
 * only the owner may read it, whatever the umask. A failure removes the temporary file.
 */
static void
write_snapshot_file(const char *path, const char *text, size_t length)
{
    char pathtmp[MAXQZPATH + 8];
    qz_snprintf(pathtmp, sizeof(pathtmp), "%s.tmp", path);

    int fd = OpenTransientFilePerm(pathtmp, O_WRONLY | O_CREAT | O_TRUNC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not create file \"%s\": %m", pathtmp));
    ssize_t written = write(fd, text, length);
    if (written != (ssize_t) length) {
        int saved_errno = written < 0 ? errno : ENOSPC;
        CloseTransientFile(fd);
        unlink(pathtmp);
        errno = saved_errno;
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not write to file \"%s\": %m", pathtmp));
    }
    if (CloseTransientFile(fd) != 0) {
        int saved_errno = errno;
        unlink(pathtmp);
        errno = saved_errno;
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not write to file \"%s\": %m", pathtmp));
    }
    if (rename(pathtmp, path) < 0) {
        int saved_errno = errno;
        unlink(pathtmp);
        errno = saved_errno;
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not rename file \"%s\" to \"%s\": %m", pathtmp, path));
    }
}

char *
ExportSnapshot(Snapshot snapshot)
{
    if (IsSubTransaction())
        ereport(ERROR, errcode(ERRCODE_ACTIVE_SQL_TRANSACTION),
                errmsg("cannot export a snapshot from a subtransaction"));

    TransactionId *children;
    int nchildren = xactGetCommittedChildren(&children);
    TransactionId topXid = GetTopTransactionIdIfAny();

    char path[MAXQZPATH];
    qz_snprintf(path, sizeof(path), SNAPSHOT_EXPORT_DIR "/%08X-%08X-%d",
             (uint32) MyProc->vxid.procNumber, MyProc->vxid.localXid, exportedSnapshotCount + 1);

    /* Registered until the transaction ends, so that its xmin stays advertised. */
    snapshot = CopySnapshot(snapshot);
    ExportedSnapshot *esnap =
        (ExportedSnapshot *) MemoryContextAlloc(TopTransactionContext, sizeof(ExportedSnapshot));
    esnap->snapfile = MemoryContextStrdup(TopTransactionContext, path);
    esnap->snapshot = snapshot;
    esnap->next = exportedSnapshots;
    exportedSnapshots = esnap;
    exportedSnapshotCount++;
    snapshot->regd_count++;
    pairingheap_add(&RegisteredSnapshots, &snapshot->ph_node);

    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "vxid:%d/%u\n", MyProc->vxid.procNumber, MyProc->vxid.localXid);
    appendStringInfo(&buf, "pid:%d\n", MyProcPid);
    appendStringInfo(&buf, "dbid:%u\n", MyDatabaseId);
    appendStringInfo(&buf, "iso:%d\n", XactIsoLevel);
    appendStringInfo(&buf, "ro:%d\n", XactReadOnly ? 1 : 0);
    appendStringInfo(&buf, "xmin:%u\n", snapshot->xmin);
    appendStringInfo(&buf, "xmax:%u\n", snapshot->xmax);

    /* The exporter's own id is running for the importer: its changes stay invisible. */
    bool add_top = TransactionIdIsValid(topXid) && TransactionIdPrecedes(topXid, snapshot->xmax);
    appendStringInfo(&buf, "xcnt:%d\n", (int) snapshot->xcnt + (add_top ? 1 : 0));
    for (uint32 i = 0; i < snapshot->xcnt; i++)
        appendStringInfo(&buf, "xip:%u\n", snapshot->xip[i]);
    if (add_top)
        appendStringInfo(&buf, "xip:%u\n", topXid);

    if (snapshot->suboverflowed || snapshot->subxcnt + nchildren > GetMaxSnapshotSubxidCount()) {
        appendStringInfoString(&buf, "sof:1\n");
    } else {
        appendStringInfoString(&buf, "sof:0\n");
        appendStringInfo(&buf, "sxcnt:%d\n", snapshot->subxcnt + nchildren);
        for (int i = 0; i < snapshot->subxcnt; i++)
            appendStringInfo(&buf, "sxp:%u\n", snapshot->subxip[i]);
        for (int i = 0; i < nchildren; i++)
            appendStringInfo(&buf, "sxp:%u\n", children[i]);
    }
    appendStringInfo(&buf, "rec:%u\n", snapshot->takenDuringRecovery ? 1u : 0u);

    write_snapshot_file(path, buf.data, buf.length);
    pfree(buf.data);
    return pstrdup(path + strlen(SNAPSHOT_EXPORT_DIR) + 1);
}

Datum
qz_export_snapshot(QZ_FUNCTION_ARGS)
{
    char *name = ExportSnapshot(GetActiveSnapshot());
    QZ_RETURN_TEXT_P(cstring_to_text(name));
}

/* Parsing of an exported file: each line is key, value and a newline. */
typedef struct SnapshotFileCursor
{
    const char *position;
    const char *filename;
} SnapshotFileCursor;

qz_noreturn static void
invalid_snapshot_data(const char *filename)
{
    ereport(ERROR, errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
            errmsg("invalid snapshot data in file \"%s\"", filename));
}

/* Moves past the key; returns the end of the value's line. */
static const char *
begin_line(SnapshotFileCursor *cursor, const char *key)
{
    size_t keylen = strlen(key);
    if (strncmp(cursor->position, key, keylen) != 0)
        invalid_snapshot_data(cursor->filename);
    cursor->position += keylen;
    const char *newline = strchr(cursor->position, '\n');
    if (newline == nullptr)
        invalid_snapshot_data(cursor->filename);
    return newline;
}

static int
parse_int_line(SnapshotFileCursor *cursor, const char *key)
{
    const char *newline = begin_line(cursor, key);
    int value;
    int consumed;
    if (sscanf(cursor->position, "%d%n", &value, &consumed) != 1 ||
        cursor->position + consumed != newline)
        invalid_snapshot_data(cursor->filename);
    cursor->position = newline + 1;
    return value;
}

static TransactionId
parse_xid_line(SnapshotFileCursor *cursor, const char *key)
{
    const char *newline = begin_line(cursor, key);
    unsigned int value;
    int consumed;
    if (sscanf(cursor->position, "%u%n", &value, &consumed) != 1 ||
        cursor->position + consumed != newline)
        invalid_snapshot_data(cursor->filename);
    cursor->position = newline + 1;
    return (TransactionId) value;
}

static void
parse_vxid_line(SnapshotFileCursor *cursor, const char *key, VirtualXactId *vxid)
{
    const char *newline = begin_line(cursor, key);
    int procnumber;
    unsigned int localxid;
    int consumed;
    if (sscanf(cursor->position, "%d/%u%n", &procnumber, &localxid, &consumed) != 2 ||
        cursor->position + consumed != newline)
        invalid_snapshot_data(cursor->filename);
    vxid->procNumber = procnumber;
    vxid->localXid = localxid;
    cursor->position = newline + 1;
}

/* Reads the whole file; ERROR 42704 when it does not exist. */
static char *
read_snapshot_file(const char *idstr, const char *path)
{
    FILE *file = AllocateFile(path, "rb");
    if (file == nullptr) {
        if (errno == ENOENT)
            ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                    errmsg("snapshot \"%s\" does not exist", idstr));
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not open file \"%s\" for reading: %m", path));
    }
    struct stat st;
    if (fstat(fileno(file), &st) != 0) {
        int saved_errno = errno;
        FreeFile(file);
        errno = saved_errno;
        ereport(ERROR, errcode_for_file_access(), errmsg("could not stat file \"%s\": %m", path));
    }
    char *contents = (char *) palloc(st.st_size + 1);
    if (fread(contents, 1, st.st_size, file) != (size_t) st.st_size) {
        int saved_errno = errno;
        FreeFile(file);
        errno = saved_errno;
        ereport(ERROR, errcode_for_file_access(), errmsg("could not read file \"%s\": %m", path));
    }
    FreeFile(file);
    contents[st.st_size] = '\0';
    return contents;
}

static void SetTransactionSnapshot(Snapshot sourcesnap, const VirtualXactId *sourcevxid,
                                   int sourcepid, QZPROC *sourceproc);

void
ImportSnapshot(const char *idstr)
{
    if (FirstSnapshotSet || TransactionIdIsValid(GetTopTransactionIdIfAny()) || IsSubTransaction())
        ereport(ERROR, errcode(ERRCODE_ACTIVE_SQL_TRANSACTION),
                errmsg("SET TRANSACTION SNAPSHOT must be called before any query"));
    if (!IsolationUsesXactSnapshot())
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("a snapshot-importing transaction must have isolation level "
                       "SERIALIZABLE or REPEATABLE READ"));

    /* Only the characters of the names this process writes: no path can be formed. */
    if (strspn(idstr, "0123456789ABCDEF-") != strlen(idstr))
        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                errmsg("invalid snapshot identifier: \"%s\"", idstr));

    char path[MAXQZPATH];
    qz_snprintf(path, sizeof(path), SNAPSHOT_EXPORT_DIR "/%s", idstr);
    char *contents = read_snapshot_file(idstr, path);

    SnapshotFileCursor cursor = {contents, path};
    SnapshotData snapshot = {};
    VirtualXactId src_vxid;

    parse_vxid_line(&cursor, "vxid:", &src_vxid);
    int src_pid = parse_int_line(&cursor, "pid:");
    Oid src_dbid = parse_xid_line(&cursor, "dbid:");
    int src_isolevel = parse_int_line(&cursor, "iso:");
    bool src_readonly = parse_int_line(&cursor, "ro:") != 0;

    snapshot.snapshot_type = SNAPSHOT_MVCC;
    snapshot.xmin = parse_xid_line(&cursor, "xmin:");
    snapshot.xmax = parse_xid_line(&cursor, "xmax:");

    int xcnt = parse_int_line(&cursor, "xcnt:");
    if (xcnt < 0 || xcnt > GetMaxSnapshotXidCount())
        invalid_snapshot_data(path);
    snapshot.xip = (TransactionId *) palloc((xcnt > 0 ? xcnt : 1) * sizeof(TransactionId));
    for (int i = 0; i < xcnt; i++)
        snapshot.xip[i] = parse_xid_line(&cursor, "xip:");
    snapshot.xcnt = xcnt;

    snapshot.suboverflowed = parse_int_line(&cursor, "sof:") != 0;
    if (!snapshot.suboverflowed) {
        int sxcnt = parse_int_line(&cursor, "sxcnt:");
        if (sxcnt < 0 || sxcnt > GetMaxSnapshotSubxidCount())
            invalid_snapshot_data(path);
        snapshot.subxip = (TransactionId *) palloc((sxcnt > 0 ? sxcnt : 1) * sizeof(TransactionId));
        for (int i = 0; i < sxcnt; i++)
            snapshot.subxip[i] = parse_xid_line(&cursor, "sxp:");
        snapshot.subxcnt = sxcnt;
    } else {
        snapshot.subxcnt = 0;
        snapshot.subxip = nullptr;
    }
    snapshot.takenDuringRecovery = parse_int_line(&cursor, "rec:") != 0;

    if (src_vxid.localXid == 0 || !OidIsValid(src_dbid) ||
        !TransactionIdIsNormal(snapshot.xmin) || !TransactionIdIsNormal(snapshot.xmax))
        invalid_snapshot_data(path);

    if (IsolationIsSerializable()) {
        if (src_isolevel != XACT_SERIALIZABLE)
            ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("a serializable transaction cannot import a snapshot from a "
                           "non-serializable transaction"));
        if (src_readonly && !XactReadOnly)
            ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("a non-read-only serializable transaction cannot import a snapshot "
                           "from a read-only transaction"));
    }
    if (src_dbid != MyDatabaseId)
        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                errmsg("cannot import a snapshot from a different database"));

    SetTransactionSnapshot(&snapshot, &src_vxid, src_pid, nullptr);
    pfree(contents);
}

static void
SetTransactionSnapshot(Snapshot sourcesnap, const VirtualXactId *sourcevxid, int sourcepid,
                       QZPROC *sourceproc)
{
    Assert(!FirstSnapshotSet);

    /* Taking one sizes the record's arrays; its contents are then the source's. */
    InvalidateCatalogSnapshot();
    CurrentSnapshot = GetSnapshotData(&CurrentSnapshotData);
    CurrentSnapshot->xmin = sourcesnap->xmin;
    CurrentSnapshot->xmax = sourcesnap->xmax;
    CurrentSnapshot->xcnt = sourcesnap->xcnt;
    Assert(sourcesnap->xcnt <= (uint32) GetMaxSnapshotXidCount());
    if (sourcesnap->xcnt > 0)
        memcpy(CurrentSnapshot->xip, sourcesnap->xip, sourcesnap->xcnt * sizeof(TransactionId));
    CurrentSnapshot->subxcnt = sourcesnap->subxcnt;
    Assert(sourcesnap->subxcnt <= GetMaxSnapshotSubxidCount());
    if (sourcesnap->subxcnt > 0)
        memcpy(CurrentSnapshot->subxip, sourcesnap->subxip,
               sourcesnap->subxcnt * sizeof(TransactionId));
    CurrentSnapshot->suboverflowed = sourcesnap->suboverflowed;
    CurrentSnapshot->takenDuringRecovery = sourcesnap->takenDuringRecovery;
    CurrentSnapshot->snapXactCompletionCount = 0;

    /* The source must still hold back vacuum for what the snapshot may see. */
    if (sourceproc != nullptr) {
        if (!ProcArrayInstallRestoredXmin(CurrentSnapshot->xmin, sourceproc))
            ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                    errmsg("could not import the requested snapshot"),
                    errdetail("The source transaction is not running anymore."));
    } else if (!ProcArrayInstallImportedXmin(CurrentSnapshot->xmin, sourcevxid)) {
        ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                errmsg("could not import the requested snapshot"),
                errdetail("The source process with PID %d is not running anymore.", sourcepid));
    }

    if (IsolationUsesXactSnapshot()) {
        if (IsolationIsSerializable())
            SetSerializableTransactionSnapshot(CurrentSnapshot, (VirtualXactId *) sourcevxid,
                                               sourcepid);
        CurrentSnapshot = CopySnapshot(CurrentSnapshot);
        FirstXactSnapshot = CurrentSnapshot;
        FirstXactSnapshot->regd_count++;
        pairingheap_add(&RegisteredSnapshots, &FirstXactSnapshot->ph_node);
    }
    FirstSnapshotSet = true;
}

void
DeleteAllExportedSnapshotFiles(void)
{
    DIR *dir = AllocateDir(SNAPSHOT_EXPORT_DIR);
    struct dirent *entry;

    while ((entry = ReadDirExtended(dir, SNAPSHOT_EXPORT_DIR, LOG)) != nullptr) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        char path[MAXQZPATH + sizeof(SNAPSHOT_EXPORT_DIR) + 1];
        qz_snprintf(path, sizeof(path), SNAPSHOT_EXPORT_DIR "/%s", entry->d_name);
        if (unlink(path) != 0)
            ereport(LOG, errcode_for_file_access(), errmsg("could not remove file \"%s\": %m", path));
    }
    FreeDir(dir);
}

/* ----------------------------------------------------------------
 * Parallel transfer
 * ----------------------------------------------------------------
 */
struct SerializedSnapshotHeader
{
    TransactionId xmin;
    TransactionId xmax;
    uint32 xcnt;
    int32 subxcnt;
    bool suboverflowed;
    bool takenDuringRecovery;
    uint16 zero;
    CommandId curcid;
};

StaticAssertDecl(sizeof(SerializedSnapshotHeader) == 24, "a serialised snapshot starts with 24 bytes");

/* The subtransaction ids are not sent when they are incomplete anyway (outside recovery). */
static int32
serialized_subxcnt(Snapshot snapshot)
{
    return snapshot->suboverflowed && !snapshot->takenDuringRecovery ? 0 : snapshot->subxcnt;
}

Size
EstimateSnapshotSpace(Snapshot snapshot)
{
    return sizeof(SerializedSnapshotHeader) +
           (snapshot->xcnt + (Size) serialized_subxcnt(snapshot)) * sizeof(TransactionId);
}

void
SerializeSnapshot(Snapshot snapshot, char *start_address)
{
    SerializedSnapshotHeader header;

    memset(&header, 0, sizeof(header));
    header.xmin = snapshot->xmin;
    header.xmax = snapshot->xmax;
    header.xcnt = snapshot->xcnt;
    header.subxcnt = serialized_subxcnt(snapshot);
    header.suboverflowed = snapshot->suboverflowed;
    header.takenDuringRecovery = snapshot->takenDuringRecovery;
    header.curcid = snapshot->curcid;
    memcpy(start_address, &header, sizeof(header));

    char *ids = start_address + sizeof(header);
    if (snapshot->xcnt > 0)
        memcpy(ids, snapshot->xip, snapshot->xcnt * sizeof(TransactionId));
    if (header.subxcnt > 0)
        memcpy(ids + snapshot->xcnt * sizeof(TransactionId), snapshot->subxip,
               header.subxcnt * sizeof(TransactionId));
}

Snapshot
RestoreSnapshot(char *start_address)
{
    SerializedSnapshotHeader header;

    memcpy(&header, start_address, sizeof(header));
    Size id_bytes = (header.xcnt + (Size) header.subxcnt) * sizeof(TransactionId);
    Snapshot snapshot =
        (Snapshot) MemoryContextAllocZero(TopTransactionContext, sizeof(SnapshotData) + id_bytes);

    snapshot->snapshot_type = SNAPSHOT_MVCC;
    snapshot->xmin = header.xmin;
    snapshot->xmax = header.xmax;
    snapshot->xcnt = header.xcnt;
    snapshot->subxcnt = header.subxcnt;
    snapshot->suboverflowed = header.suboverflowed;
    snapshot->takenDuringRecovery = header.takenDuringRecovery;
    snapshot->curcid = header.curcid;
    snapshot->copied = true;
    snapshot->xip = header.xcnt > 0 ? (TransactionId *) (snapshot + 1) : nullptr;
    snapshot->subxip =
        header.subxcnt > 0 ? (TransactionId *) (snapshot + 1) + header.xcnt : nullptr;
    memcpy(snapshot + 1, start_address + sizeof(header), id_bytes);
    return snapshot;
}

void
RestoreTransactionSnapshot(Snapshot snapshot, QZPROC *source_pgproc)
{
    SetTransactionSnapshot(snapshot, nullptr, -1, source_pgproc);
}

/* ----------------------------------------------------------------
 * Historic snapshots
 * ----------------------------------------------------------------
 */
void
SetupHistoricSnapshot(Snapshot historic_snapshot, DynamicHashTable *tuplecids)
{
    Assert(historic_snapshot != nullptr);
    HistoricSnapshot = historic_snapshot;
    tuplecid_data = tuplecids;
}

void
TeardownHistoricSnapshot(bool is_error)
{
    HistoricSnapshot = nullptr;
    tuplecid_data = nullptr;
}

bool
HistoricSnapshotActive(void)
{
    return HistoricSnapshot != nullptr;
}

DynamicHashTable *
HistoricSnapshotGetTupleCids(void)
{
    Assert(HistoricSnapshotActive());
    return tuplecid_data;
}

/* ----------------------------------------------------------------
 * The in-progress test
 * ----------------------------------------------------------------
 */

/*
 * Whether xid is among the count ids. Long arrays are compared 16 at a time; the last
 * block is the final 16 entries, overlapping the one before, so no scalar tail is left.
 */
static bool
xid_in_array(TransactionId xid, const TransactionId *ids, uint32 count)
{
#if defined(__SSE2__)
    if (count >= 16) {
        const __m128i keys = _mm_set1_epi32((int) xid);
        uint32 start = 0;
        for (;;) {
            const __m128i *block = (const __m128i *) (ids + start);
            __m128i match0 = _mm_cmpeq_epi32(keys, _mm_loadu_si128(block));
            __m128i match1 = _mm_cmpeq_epi32(keys, _mm_loadu_si128(block + 1));
            __m128i match2 = _mm_cmpeq_epi32(keys, _mm_loadu_si128(block + 2));
            __m128i match3 = _mm_cmpeq_epi32(keys, _mm_loadu_si128(block + 3));
            __m128i any = _mm_or_si128(_mm_or_si128(match0, match1), _mm_or_si128(match2, match3));
            if (_mm_movemask_epi8(any) != 0)
                return true;
            if (start + 16 == count)
                return false;
            start = start + 32 <= count ? start + 16 : count - 16;
        }
    }
#endif
    for (uint32 i = 0; i < count; i++) {
        if (ids[i] == xid)
            return true;
    }
    return false;
}

bool
XidInMVCCSnapshot(TransactionId xid, Snapshot snapshot)
{
    if (TransactionIdPrecedes(xid, snapshot->xmin))
        return false;
    if (TransactionIdFollowsOrEquals(xid, snapshot->xmax))
        return true;

    if (snapshot->takenDuringRecovery) {
        /* All running ids are in subxip; an overflow means some are only in the parent map. */
        if (snapshot->suboverflowed) {
            xid = SubTransGetTopmostTransaction(xid);
            if (TransactionIdPrecedes(xid, snapshot->xmin))
                return false;
        }
        return xid_in_array(xid, snapshot->subxip, (uint32) snapshot->subxcnt);
    }

    if (!snapshot->suboverflowed) {
        if (xid_in_array(xid, snapshot->subxip, (uint32) snapshot->subxcnt))
            return true;
    } else {
        xid = SubTransGetTopmostTransaction(xid);
        if (TransactionIdPrecedes(xid, snapshot->xmin))
            return false;
    }
    return xid_in_array(xid, snapshot->xip, snapshot->xcnt);
}
