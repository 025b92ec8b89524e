/*
 * inval.cpp
 *    Invalidation messages: collecting a transaction's messages, applying them at command
 *    end, sending them at commit, undoing them at abort, and executing incoming ones.
 *
 * Relies on the shared invalidation queue (storage/sinval.h) to carry messages between
 * processes, on the transaction code to call the transaction points below, and on the
 * catalog caches, relation cache and relation map to execute messages.
 *
 * Messages of one transaction sit in two dense arrays in the top-transaction context: the
 * catalog subgroup (catalog-cache and whole-catalog messages) and the relation subgroup
 * (relation-cache, snapshot and relation-synchronisation messages). Each (sub)transaction
 * level that queued something has a state with two groups of index ranges into those arrays:
 * the current command's messages, not yet applied here, and the prior commands', applied.
 *
 * Invariants:
 * - Messages never move once stored: command end, subtransaction commit and commit only
 *   move group boundaries.
 * - The groups of a state and of its descendants are contiguous and in order: a parent's
 *   prior group, its current group, then the child's prior and current groups.
 * - Messages reach other processes only at commit (or at once, for storage and map messages).
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "catalog/catalog.h"
#include "catalog/qz_attribute.h"
#include "catalog/qz_class.h"
#include "catalog/qz_constraint.h"
#include "catalog/qz_index.h"
#include "common/relpath.h"
#include "miscadmin.h"
#include "storage/proc.h"
#include "storage/sinval.h"
#include "storage/smgr.h"
#include "utils/catcache.h"
#include "utils/guc_vars.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/relmapper.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

/* The column catalog, whose rows belong to their relation's definition. */
#define AttributeRelationId ((Oid) 1249)

static_assert(sizeof(InvalidationMessage) == sizeof(SharedInvalMessage),
              "invalidation messages travel through the shared queue as they are");

/* The transaction manager's resource manager and its record of command-end messages. */
static const RmgrId transaction_manager_rmgr = 1;
static const uint8 invalidations_record_info = 0x60;

enum
{
    CATALOG_SUBGROUP = 0,
    RELATION_SUBGROUP = 1,
};

/* A growable array of messages that belongs to the top-transaction context. */
struct MessageArray
{
    InvalidationMessage *messages;
    int capacity;
};

static MessageArray message_arrays[2];

/* A contiguous range of each subgroup's array. */
struct InvalidationGroup
{
    int first[2];
    int next[2];
};

struct TransactionInvalidationState
{
    InvalidationGroup current_command;
    bool init_file_inval;
    InvalidationGroup prior_commands;
    TransactionInvalidationState *parent;
    int nesting_level;
};

struct InplaceInvalidationState
{
    InvalidationGroup current_command;
    bool init_file_inval;
};

static TransactionInvalidationState *transaction_state = nullptr;
static InplaceInvalidationState *inplace_state = nullptr;

/* ----------------------------------------------------------------
 * Callback registries
 * ----------------------------------------------------------------
 */

struct SyscacheCallbackSlot
{
    int16 cache_id;
    int16 link; /* next slot of the same cache, as index + 1; 0 ends the chain */
    SyscacheCallbackFunction function;
    Datum arg;
};

static SyscacheCallbackSlot syscache_callbacks[MAX_SYSCACHE_CALLBACKS];
static int16 syscache_callback_heads[SysCacheSize]; /* index + 1 of the first slot */
static int syscache_callback_count = 0;

struct RelationCallbackSlot
{
    RelcacheCallbackFunction function;
    Datum arg;
};

static RelationCallbackSlot relcache_callbacks[MAX_RELCACHE_CALLBACKS];
static int relcache_callback_count = 0;
static RelationCallbackSlot relsync_callbacks[MAX_RELSYNC_CALLBACKS];
static int relsync_callback_count = 0;

void
CacheRegisterSyscacheCallback(int cache_id, SyscacheCallbackFunction function, Datum arg)
{
    if (cache_id < 0 || cache_id >= SysCacheSize)
        elog(FATAL, "invalid cache ID: %d", cache_id);
    if (syscache_callback_count >= MAX_SYSCACHE_CALLBACKS)
        elog(FATAL, "out of syscache_callback_list slots");

    int slot = syscache_callback_count++;
    syscache_callbacks[slot] = {(int16) cache_id, 0, function, arg};

    /* Appended at the end of the cache's chain: callbacks run in registration order. */
    int16 *link = &syscache_callback_heads[cache_id];
    while (*link != 0)
        link = &syscache_callbacks[*link - 1].link;
    *link = (int16) (slot + 1);
}

void
CacheRegisterRelcacheCallback(RelcacheCallbackFunction function, Datum arg)
{
    if (relcache_callback_count >= MAX_RELCACHE_CALLBACKS)
        elog(FATAL, "out of relcache_callback_list slots");
    relcache_callbacks[relcache_callback_count++] = {function, arg};
}

void
CacheRegisterRelSyncCallback(RelSyncCallbackFunction function, Datum arg)
{
    if (relsync_callback_count >= MAX_RELSYNC_CALLBACKS)
        elog(FATAL, "out of relsync_callback_list slots");
    relsync_callbacks[relsync_callback_count++] = {function, arg};
}

void
CallSyscacheCallbacks(int cache_id, uint32 hash_value)
{
    if (cache_id < 0 || cache_id >= SysCacheSize)
        elog(ERROR, "invalid cache ID: %d", cache_id);
    for (int16 link = syscache_callback_heads[cache_id]; link != 0;) {
        const SyscacheCallbackSlot *slot = &syscache_callbacks[link - 1];
        link = slot->link;
        slot->function(slot->arg, cache_id, hash_value);
    }
}

static void
call_relcache_callbacks(Oid relid)
{
    for (int i = 0; i < relcache_callback_count; i++)
        relcache_callbacks[i].function(relcache_callbacks[i].arg, relid);
}

void
CallRelSyncCallbacks(Oid relid)
{
    for (int i = 0; i < relsync_callback_count; i++)
        relsync_callbacks[i].function(relsync_callbacks[i].arg, relid);
}

/* ----------------------------------------------------------------
 * Message arrays and groups
 * ----------------------------------------------------------------
 */

static void
append_message(InvalidationGroup *group, int subgroup, const InvalidationMessage *message)
{
    MessageArray *array = &message_arrays[subgroup];
    int next = group->next[subgroup];

    if (array->messages == nullptr) {
        array->capacity = 32;
        array->messages = (InvalidationMessage *) MemoryContextAlloc(
            TopTransactionContext, array->capacity * sizeof(InvalidationMessage));
    } else if (next >= array->capacity) {
        array->capacity *= 2;
        array->messages = (InvalidationMessage *) repalloc(
            array->messages, array->capacity * sizeof(InvalidationMessage));
    }
    array->messages[next] = *message;
    group->next[subgroup] = next + 1;
}

static inline int
group_size(const InvalidationGroup *group, int subgroup)
{
    return group->next[subgroup] - group->first[subgroup];
}

static inline InvalidationMessage *
group_messages(const InvalidationGroup *group, int subgroup)
{
    return message_arrays[subgroup].messages + group->first[subgroup];
}

static inline bool
group_is_empty(const InvalidationGroup *group)
{
    return group_size(group, CATALOG_SUBGROUP) == 0 && group_size(group, RELATION_SUBGROUP) == 0;
}

/* Appends source to target, which it must directly follow; source ends up empty. */
static void
append_group(InvalidationGroup *target, InvalidationGroup *source)
{
    for (int subgroup = 0; subgroup < 2; subgroup++) {
        Assert(target->next[subgroup] == source->first[subgroup]);
        target->next[subgroup] = source->next[subgroup];
        source->first[subgroup] = source->next[subgroup];
    }
}

/* A group that starts where other ends (both subgroups), empty. */
static InvalidationGroup
group_after(const InvalidationGroup *other)
{
    InvalidationGroup group;
    for (int subgroup = 0; subgroup < 2; subgroup++)
        group.first[subgroup] = group.next[subgroup] = other->next[subgroup];
    return group;
}

/* Whether the relation subgroup holds a message of the kind for the relation (or for all). */
static bool
has_relation_message(const InvalidationGroup *group, int8 kind, Oid relid)
{
    const InvalidationMessage *messages = group_messages(group, RELATION_SUBGROUP);
    for (int i = 0; i < group_size(group, RELATION_SUBGROUP); i++) {
        const InvalidationMessage *message = &messages[i];
        if (message->id != kind)
            continue;
        Oid listed = kind == SHAREDINVALSNAPSHOT_ID ? message->snapshot.relation_id
                                                    : message->relcache.relation_id;
        if (listed == relid || (kind != SHAREDINVALSNAPSHOT_ID && listed == InvalidOid))
            return true;
    }
    return false;
}

static void
for_each_message(const InvalidationGroup *group, void (*function)(InvalidationMessage *))
{
    for (int subgroup = 0; subgroup < 2; subgroup++) {
        InvalidationMessage *messages = group_messages(group, subgroup);
        int count = group_size(group, subgroup);
        for (int i = 0; i < count; i++)
            function(&messages[i]);
    }
}

static void
send_group(const InvalidationGroup *group)
{
    for (int subgroup = 0; subgroup < 2; subgroup++) {
        int count = group_size(group, subgroup);
        if (count > 0)
            SendSharedInvalidMessages((const SharedInvalMessage *) group_messages(group, subgroup),
                                      count);
    }
}

/* ----------------------------------------------------------------
 * Queuing
 * ----------------------------------------------------------------
 */

static TransactionInvalidationState *
PrepareInvalidationState(void)
{
    int level = GetCurrentTransactionNestLevel();

    if (transaction_state != nullptr && transaction_state->nesting_level == level)
        return transaction_state;

    TransactionInvalidationState *parent = transaction_state;
    if (parent != nullptr && !group_is_empty(&parent->current_command))
        elog(ERROR, "cannot start a subtransaction when there are unprocessed inval messages");

    TransactionInvalidationState *state = (TransactionInvalidationState *) MemoryContextAllocZero(
        TopTransactionContext, sizeof(TransactionInvalidationState));
    state->parent = parent;
    state->nesting_level = level;
    if (parent != nullptr) {
        state->prior_commands = group_after(&parent->current_command);
        state->current_command = state->prior_commands;
    } else {
        /* The arrays of an earlier transaction vanished with its context. */
        message_arrays[CATALOG_SUBGROUP] = {nullptr, 0};
        message_arrays[RELATION_SUBGROUP] = {nullptr, 0};
    }
    transaction_state = state;
    return state;
}

/* Where the messages of a row change go: the in-place update's group, or the command's. */
struct QueueTarget
{
    InvalidationGroup *group;
    bool *init_file_inval;
};

static void
add_catcache_message(InvalidationGroup *group, int cache_id, uint32 hash_value, Oid database_id)
{
    InvalidationMessage message = {};
    message.catcache.id = (int8) cache_id;
    message.catcache.database_id = database_id;
    message.catcache.hash_value = hash_value;
    append_message(group, CATALOG_SUBGROUP, &message);
}

static void
add_relcache_message(QueueTarget target, Oid database_id, Oid relid)
{
    if (!has_relation_message(target.group, SHAREDINVALRELCACHE_ID, relid)) {
        InvalidationMessage message = {};
        message.relcache.id = SHAREDINVALRELCACHE_ID;
        message.relcache.database_id = database_id;
        message.relcache.relation_id = relid;
        append_message(target.group, RELATION_SUBGROUP, &message);
    }
    /* The next command end must process what this command queued. */
    (void) GetCurrentCommandId(true);
    if (relid == InvalidOid || RelationIdIsInInitFile(relid))
        *target.init_file_inval = true;
}

static void
add_snapshot_message(InvalidationGroup *group, Oid database_id, Oid catalog_id)
{
    if (has_relation_message(group, SHAREDINVALSNAPSHOT_ID, catalog_id))
        return;
    InvalidationMessage message = {};
    message.snapshot.id = SHAREDINVALSNAPSHOT_ID;
    message.snapshot.database_id = database_id;
    message.snapshot.relation_id = catalog_id;
    append_message(group, RELATION_SUBGROUP, &message);
}

static void
add_relsync_message(InvalidationGroup *group, Oid relid)
{
    if (has_relation_message(group, SHAREDINVALRELSYNC_ID, relid))
        return;
    InvalidationMessage message = {};
    message.relsync.id = SHAREDINVALRELSYNC_ID;
    message.relsync.database_id = MyDatabaseId;
    message.relsync.relation_id = relid;
    append_message(group, RELATION_SUBGROUP, &message);
}

static void
queue_catcache_message(int cache_id, uint32 hash_value, Oid database_id, void *context)
{
    add_catcache_message((InvalidationGroup *) context, cache_id, hash_value, database_id);
}

/* Fixed-width parts of the rows whose changes also change a relation-cache entry. */

static void
queue_row_change(QueueTarget target, Relation relation, HeapTuple tuple, HeapTuple new_tuple)
{
    Oid catalog_id = RelationGetRelid(relation);

    if (RelationInvalidatesSnapshotsOnly(catalog_id)) {
        Oid database_id = IsSharedRelation(catalog_id) ? InvalidOid : MyDatabaseId;
        add_snapshot_message(target.group, database_id, catalog_id);
    } else {
        PrepareToInvalidateCacheTuple(relation, tuple, new_tuple, queue_catcache_message,
                                      target.group);
    }

    /* Whether the old row belongs to a relation's definition. */
    switch (catalog_id) {
    case RelationRelationId: {
        FormData_qz_class *class_row = (FormData_qz_class *) GETSTRUCT(tuple);
        add_relcache_message(target, class_row->relisshared ? InvalidOid : MyDatabaseId,
                             class_row->oid);
        break;
    }
    case AttributeRelationId:
        add_relcache_message(target, MyDatabaseId, ((Form_qz_attribute) GETSTRUCT(tuple))->attrelid);
        break;
    case IndexRelationId:
        add_relcache_message(target, MyDatabaseId, ((FormData_qz_index *) GETSTRUCT(tuple))->indexrelid);
        break;
    case ConstraintRelationId: {
        Form_qz_constraint constraint = (Form_qz_constraint) GETSTRUCT(tuple);
        if (constraint->contype == CONSTRAINT_FOREIGN && OidIsValid(constraint->conrelid))
            add_relcache_message(target, MyDatabaseId, constraint->conrelid);
        break;
    }
    default:
        break;
    }
}

/* Whether changes to the relation's rows concern the caches at all. */
static bool
row_changes_need_messages(Relation relation)
{
    if (IsBootstrapProcessingMode())
        return false;
    if (!IsCatalogRelationOid(RelationGetRelid(relation)))
        return false;
    /* The out-of-line values of a catalog are reached only through its rows. */
    if (RelationGetForm(relation)->relkind == RELKIND_TOASTVALUE)
        return false;
    return true;
}

void
CacheInvalidateHeapTuple(Relation relation, HeapTuple tuple, HeapTuple new_tuple)
{
    if (!row_changes_need_messages(relation))
        return;
    TransactionInvalidationState *state = PrepareInvalidationState();
    queue_row_change({&state->current_command, &state->init_file_inval}, relation, tuple,
                     new_tuple);
}

void
CacheInvalidateHeapTupleInplace(Relation relation, HeapTuple tuple)
{
    if (!row_changes_need_messages(relation))
        return;
    inplace_state = (InplaceInvalidationState *) palloc0(sizeof(InplaceInvalidationState));
    if (transaction_state != nullptr) {
        /* Past the transaction's messages, so that neither moves the other. */
        inplace_state->current_command = group_after(&transaction_state->current_command);
    } else {
        message_arrays[CATALOG_SUBGROUP] = {nullptr, 0};
        message_arrays[RELATION_SUBGROUP] = {nullptr, 0};
    }
    queue_row_change({&inplace_state->current_command, &inplace_state->init_file_inval},
                     relation, tuple, nullptr);
}

void
CacheInvalidateCatalog(Oid catalog_id)
{
    TransactionInvalidationState *state = PrepareInvalidationState();
    InvalidationMessage message = {};
    message.catalog.id = SHAREDINVALCATALOG_ID;
    message.catalog.database_id = IsSharedRelation(catalog_id) ? InvalidOid : MyDatabaseId;
    message.catalog.catalog_id = catalog_id;
    append_message(&state->current_command, CATALOG_SUBGROUP, &message);
}

static void
queue_relcache(Oid database_id, Oid relid)
{
    TransactionInvalidationState *state = PrepareInvalidationState();
    add_relcache_message({&state->current_command, &state->init_file_inval}, database_id, relid);
}

void
CacheInvalidateRelcache(Relation relation)
{
    queue_relcache(RelationGetForm(relation)->relisshared ? InvalidOid : MyDatabaseId,
                   RelationGetRelid(relation));
}

void
CacheInvalidateRelcacheByTuple(HeapTuple class_tuple)
{
    FormData_qz_class *class_row = (FormData_qz_class *) GETSTRUCT(class_tuple);
    queue_relcache(class_row->relisshared ? InvalidOid : MyDatabaseId, class_row->oid);
}

void
CacheInvalidateRelcacheByRelid(Oid relid)
{
    HeapTuple tuple = SearchSysCache1(CACHE_CLASS_BY_OID, ObjectIdGetDatum(relid));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for relation %u", relid);
    CacheInvalidateRelcacheByTuple(tuple);
    ReleaseSysCache(tuple);
}

void
CacheInvalidateRelcacheAll(void)
{
    queue_relcache(InvalidOid, InvalidOid);
}

void
CacheInvalidateRelSync(Oid relid)
{
    add_relsync_message(&PrepareInvalidationState()->current_command, relid);
}

void
CacheInvalidateRelSyncAll(void)
{
    CacheInvalidateRelSync(InvalidOid);
}

void
CacheInvalidateSmgr(RelFileLocatorBackend rlocator)
{
    InvalidationMessage message = {};
    message.smgr.id = SHAREDINVALSMGR_ID;
    message.smgr.backend_hi = (int8) (rlocator.backend >> 16);
    message.smgr.backend_lo = (uint16) (rlocator.backend & 0xffff);
    message.smgr.locator = rlocator.locator;
    SendSharedInvalidMessages((const SharedInvalMessage *) &message, 1);
}

void
CacheInvalidateRelmap(Oid database_id)
{
    InvalidationMessage message = {};
    message.relmap.id = SHAREDINVALRELMAP_ID;
    message.relmap.database_id = database_id;
    SendSharedInvalidMessages((const SharedInvalMessage *) &message, 1);
}

/* ----------------------------------------------------------------
 * Executing
 * ----------------------------------------------------------------
 */

static inline bool
is_ours(Oid database_id)
{
    return database_id == InvalidOid || database_id == MyDatabaseId;
}

void
LocalExecuteInvalidationMessage(InvalidationMessage *message)
{
    int8 kind = message->id;

    if (kind >= 0) {
        if (kind >= SysCacheSize)
            elog(ERROR, "invalid cache ID: %d", kind);
        if (!is_ours(message->catcache.database_id))
            return;
        InvalidateCatalogSnapshot();
        SysCacheInvalidate(kind, message->catcache.hash_value);
        CallSyscacheCallbacks(kind, message->catcache.hash_value);
        return;
    }

    switch (kind) {
    case SHAREDINVALCATALOG_ID:
        if (is_ours(message->catalog.database_id)) {
            InvalidateCatalogSnapshot();
            CatalogCacheFlushCatalog(message->catalog.catalog_id);
        }
        return;
    case SHAREDINVALRELCACHE_ID:
        if (is_ours(message->relcache.database_id)) {
            if (message->relcache.relation_id == InvalidOid)
                RelationCacheInvalidate(false);
            else
                RelationCacheInvalidateEntry(message->relcache.relation_id);
            call_relcache_callbacks(message->relcache.relation_id);
        }
        return;
    case SHAREDINVALSMGR_ID: {
        RelFileLocatorBackend locator;
        locator.locator = message->smgr.locator;
        locator.backend = (ProcNumber) (((int32) message->smgr.backend_hi << 16) |
                                        (int32) message->smgr.backend_lo);
        smgrreleaserellocator(locator);
        return;
    }
    case SHAREDINVALRELMAP_ID:
        if (message->relmap.database_id == InvalidOid)
            RelationMapInvalidate(true);
        else if (message->relmap.database_id == MyDatabaseId)
            RelationMapInvalidate(false);
        return;
    case SHAREDINVALSNAPSHOT_ID:
        if (is_ours(message->snapshot.database_id))
            InvalidateCatalogSnapshot();
        return;
    case SHAREDINVALRELSYNC_ID:
        if (message->relsync.database_id == MyDatabaseId)
            CallRelSyncCallbacks(message->relsync.relation_id);
        return;
    default:
        elog(FATAL, "unrecognized SI message ID: %d", kind);
    }
}

void
InvalidateSystemCaches(void)
{
    InvalidateSystemCachesExtended(false);
}

void
InvalidateSystemCachesExtended(bool debug_discard)
{
    InvalidateCatalogSnapshot();
    ResetCatalogCachesExt(debug_discard);
    RelationCacheInvalidate(debug_discard);

    for (int i = 0; i < syscache_callback_count; i++)
        syscache_callbacks[i].function(syscache_callbacks[i].arg, syscache_callbacks[i].cache_id,
                                       0);
    call_relcache_callbacks(InvalidOid);
    CallRelSyncCallbacks(InvalidOid);
}

static void
execute_shared_message(SharedInvalMessage *message)
{
    LocalExecuteInvalidationMessage((InvalidationMessage *) message);
}

void
AcceptInvalidationMessages(void)
{
    /* A process without an entry in the process array has no place in the queue. */
    if (MyProcNumber < 0)
        return;
    ReceiveSharedInvalidMessages(execute_shared_message, InvalidateSystemCaches);
}

void
ProcessCommittedInvalidationMessages(InvalidationMessage *messages, int count,
                                     bool relcache_init_file_inval, Oid database_id,
                                     Oid tablespace_id)
{
    if (count <= 0)
        return;
    elog(DEBUG4, "replaying commit with %d messages%s", count,
         relcache_init_file_inval ? " and relcache file invalidation" : "");

    if (relcache_init_file_inval) {
        elog(DEBUG4, "removing relcache init files for database %u", database_id);
        if (OidIsValid(database_id)) {
            Assert(DatabasePath == nullptr);
            DatabasePath = GetDatabasePath(database_id, tablespace_id);
            QZ_TRY();
            {
                RelationCacheInitFilePreInvalidate();
            }
            QZ_FINALLY();
            {
                pfree(DatabasePath);
                DatabasePath = nullptr;
            }
            QZ_END_TRY();
        } else {
            RelationCacheInitFilePreInvalidate();
        }
    }
    SendSharedInvalidMessages((const SharedInvalMessage *) messages, count);
    if (relcache_init_file_inval)
        RelationCacheInitFilePostInvalidate();
}

/* ----------------------------------------------------------------
 * Transaction points
 * ----------------------------------------------------------------
 */

static void
execute_local(InvalidationMessage *message)
{
    LocalExecuteInvalidationMessage(message);
}

void
CommandEndInvalidationMessages(void)
{
    TransactionInvalidationState *state = transaction_state;
    if (state == nullptr)
        return;
    for_each_message(&state->current_command, execute_local);
    if (wal_level >= WAL_LEVEL_LOGICAL)
        LogLogicalInvalidations();
    append_group(&state->prior_commands, &state->current_command);
}

void
LogLogicalInvalidations(void)
{
    if (transaction_state == nullptr)
        return;
    const InvalidationGroup *group = &transaction_state->current_command;
    int32 count = group_size(group, CATALOG_SUBGROUP) + group_size(group, RELATION_SUBGROUP);
    if (count == 0)
        return;

    XLogBeginInsert();
    XLogRegisterData(&count, sizeof(count));
    for (int subgroup = 0; subgroup < 2; subgroup++)
        if (group_size(group, subgroup) > 0)
            XLogRegisterData(group_messages(group, subgroup),
                             group_size(group, subgroup) * sizeof(InvalidationMessage));
    (void) XLogInsert(transaction_manager_rmgr, invalidations_record_info);
}

void
AtEOSubXact_Inval(bool is_commit)
{
    if (!is_commit)
        inplace_state = nullptr;

    TransactionInvalidationState *state = transaction_state;
    int level = GetCurrentTransactionNestLevel();
    if (state == nullptr || state->nesting_level != level)
        return;

    if (is_commit) {
        CommandEndInvalidationMessages();
        TransactionInvalidationState *parent = state->parent;
        if (parent == nullptr || parent->nesting_level < level - 1) {
            /* No state at the parent's level: this one becomes it. */
            state->nesting_level--;
            return;
        }
        append_group(&parent->prior_commands, &state->prior_commands);
        parent->current_command = group_after(&parent->prior_commands);
        if (state->init_file_inval)
            parent->init_file_inval = true;
        transaction_state = parent;
        pfree(state);
    } else {
        /* Restore what the subtransaction's commands changed in this process's caches. */
        for_each_message(&state->prior_commands, execute_local);
        transaction_state = state->parent;
        pfree(state);
    }
}

void
AtEOXact_Inval(bool is_commit)
{
    inplace_state = nullptr;
    TransactionInvalidationState *state = transaction_state;
    if (state == nullptr)
        return;
    Assert(state->parent == nullptr);

    if (is_commit) {
        if (state->init_file_inval)
            RelationCacheInitFilePreInvalidate();
        append_group(&state->prior_commands, &state->current_command);
        send_group(&state->prior_commands);
        if (state->init_file_inval)
            RelationCacheInitFilePostInvalidate();
    } else {
        for_each_message(&state->prior_commands, execute_local);
    }
    /* The state and the arrays go with the top-transaction context. */
    transaction_state = nullptr;
}

void
PostPrepare_Inval(void)
{
    AtEOXact_Inval(false);
}

int
xactGetCommittedInvalidationMessages(InvalidationMessage **messages,
                                     bool *relcache_init_file_inval)
{
    TransactionInvalidationState *state = transaction_state;
    if (state == nullptr) {
        *messages = nullptr;
        *relcache_init_file_inval = false;
        return 0;
    }
    *relcache_init_file_inval = state->init_file_inval;

    const InvalidationGroup *parts[4][2] = {
        {&state->prior_commands, nullptr}, {&state->current_command, nullptr},
        {&state->prior_commands, nullptr}, {&state->current_command, nullptr}};
    const int subgroups[4] = {CATALOG_SUBGROUP, CATALOG_SUBGROUP, RELATION_SUBGROUP,
                              RELATION_SUBGROUP};
    int count = 0;
    for (int i = 0; i < 4; i++)
        count += group_size(parts[i][0], subgroups[i]);

    InvalidationMessage *result = (InvalidationMessage *) MemoryContextAlloc(
        CurTransactionContext, Max(count, 1) * sizeof(InvalidationMessage));
    int position = 0;
    for (int i = 0; i < 4; i++) {
        int size = group_size(parts[i][0], subgroups[i]);
        if (size > 0)
            memcpy(result + position, group_messages(parts[i][0], subgroups[i]),
                   size * sizeof(InvalidationMessage));
        position += size;
    }
    *messages = result;
    return count;
}

/* ----------------------------------------------------------------
 * In-place updates
 * ----------------------------------------------------------------
 */

void
PreInplace_Inval(void)
{
    Assert(CritSectionCount == 0);
    if (inplace_state != nullptr && inplace_state->init_file_inval)
        RelationCacheInitFilePreInvalidate();
}

int
inplaceGetInvalidationMessages(InvalidationMessage **messages, bool *relcache_init_file_inval)
{
    if (inplace_state == nullptr) {
        *messages = nullptr;
        *relcache_init_file_inval = false;
        return 0;
    }
    const InvalidationGroup *group = &inplace_state->current_command;
    int catalog_count = group_size(group, CATALOG_SUBGROUP);
    int relation_count = group_size(group, RELATION_SUBGROUP);
    InvalidationMessage *result = (InvalidationMessage *) palloc(
        Max(catalog_count + relation_count, 1) * sizeof(InvalidationMessage));
    if (catalog_count > 0)
        memcpy(result, group_messages(group, CATALOG_SUBGROUP),
               catalog_count * sizeof(InvalidationMessage));
    if (relation_count > 0)
        memcpy(result + catalog_count, group_messages(group, RELATION_SUBGROUP),
               relation_count * sizeof(InvalidationMessage));
    *messages = result;
    *relcache_init_file_inval = inplace_state->init_file_inval;
    return catalog_count + relation_count;
}

void
AtInplace_Inval(void)
{
    Assert(CritSectionCount > 0);
    if (inplace_state == nullptr)
        return;
    send_group(&inplace_state->current_command);
    if (inplace_state->init_file_inval)
        RelationCacheInitFilePostInvalidate();
    inplace_state = nullptr;
}

void
ForgetInplace_Inval(void)
{
    inplace_state = nullptr;
}
