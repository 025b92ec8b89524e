/*
 * nbtutils.cpp
 *    Small B-tree services: insertion keys built from tuples, descent stacks, suffix
 *    truncation of new high keys, attribute-count and size checks of stored tuples, whether
 *    an index may deduplicate, its options, and the shared table of vacuum cycle IDs.
 *
 * Relies on the index's cached support procedures (index_getprocinfo) and the index tuple
 * format's truncation.
 *
 * Invariants:
 * - A truncated pivot keeps exactly the leading key attributes needed to separate the two
 *   tuples; when all key attributes are equal it keeps them all plus the left tuple's
 *   largest heap TID, so it still sorts strictly above every tuple of the left half.
 * - Cycle IDs handed out lie in 1 .. MAX_BT_CYCLE_ID; 0 means "not being vacuumed".
 */
#include "norvex.h"

#include <time.h>

#include "access/genam.h"
#include "access/nbtree.h"
#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/lwlock.h"
#include "storage/shmem.h"
#include "utils/datum.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/relcache.h"

/* ----------------------------------------------------------------
 * Insertion keys and stacks
 * ----------------------------------------------------------------
 */

BTInsertionKey
_bt_mkscankey(Relation index, IndexTuple tuple)
{
    TupleDesc desc = RelationGetDescr(index);
    int key_columns = IndexRelationGetNumberOfKeyAttributes(index);
    int tuple_atts = tuple != nullptr ? BTreeTupleGetNAtts(tuple, index) : 0;

    BTInsertionKey key = (BTInsertionKey) palloc(offsetof(BTInsertionKeyData, keys) +
                                                 sizeof(ScanKeyData) * key_columns);
    if (tuple != nullptr)
        _bt_metaversion(index, &key->heapkeyspace, &key->allequalimage);
    else {
        key->heapkeyspace = true;
        key->allequalimage = false;
    }
    key->anynullkeys = false;
    key->nextkey = false;
    key->backward = false;
    key->key_count = Min(key_columns, tuple_atts);
    key->scan_tid = key->heapkeyspace && tuple != nullptr ? BTreeTupleGetHeapTID(tuple) : nullptr;

    for (int i = 0; i < key_columns; i++) {
        FunctionLookup *procedure = index_getprocinfo(index, (AttrNumber) (i + 1), BTORDER_PROC);
        bool isnull = true;
        Datum argument = 0;
        if (i < tuple_atts)
            argument = index_getattr(tuple, i + 1, desc, &isnull);
        int32 flags = (isnull ? SK_ISNULL : 0) |
                      (index->index_column_flags != nullptr
                           ? (int32) index->index_column_flags[i] << SK_BT_INDOPTION_SHIFT
                           : 0);
        ScanKeyEntryInitializeWithInfo(&key->keys[i], flags, (AttrNumber) (i + 1),
                                       InvalidStrategy, InvalidOid,
                                       index->index_collations != nullptr
                                           ? index->index_collations[i]
                                           : InvalidOid,
                                       procedure, argument);
        if (isnull)
            key->anynullkeys = true;
    }

    if (index->index_row->indnullsnotdistinct)
        key->anynullkeys = false;
    return key;
}

void
_bt_freestack(BTDescentStack stack)
{
    while (stack != nullptr) {
        BTDescentStack parent = stack->parent;
        pfree(stack);
        stack = parent;
    }
}

/* ----------------------------------------------------------------
 * Suffix truncation
 * ----------------------------------------------------------------
 */

/* Leading key attributes needed to tell the two apart by the key's order procedures, + 1. */
static int
_bt_keep_natts(Relation index, IndexTuple last_left, IndexTuple first_right, BTInsertionKey key)
{
    int key_columns = IndexRelationGetNumberOfKeyAttributes(index);
    if (!key->heapkeyspace)
        return key_columns;

    TupleDesc desc = RelationGetDescr(index);
    int keep = 1;
    for (int attno = 1; attno <= key_columns; attno++, keep++) {
        bool left_null, right_null;
        Datum left = index_getattr(last_left, attno, desc, &left_null);
        Datum right = index_getattr(first_right, attno, desc, &right_null);
        if (left_null != right_null)
            break;
        if (left_null)
            continue;
        ScanKey scankey = &key->keys[attno - 1];
        int32 result = DatumGetInt32(
            FunctionCall2Coll(&scankey->function, scankey->collation, left, right));
        if (result != 0)
            break;
    }
    return keep;
}

int
_bt_keep_natts_fast(Relation index, IndexTuple left, IndexTuple right)
{
    TupleDesc desc = RelationGetDescr(index);
    int key_columns = IndexRelationGetNumberOfKeyAttributes(index);
    int keep = 1;
    for (int attno = 1; attno <= key_columns; attno++, keep++) {
        bool left_null, right_null;
        Datum left_value = index_getattr(left, attno, desc, &left_null);
        Datum right_value = index_getattr(right, attno, desc, &right_null);
        if (left_null != right_null)
            break;
        if (left_null)
            continue;
        Form_qz_attribute attribute = TupleDescAttr(desc, attno - 1);
        if (!datum_image_eq(left_value, right_value, attribute->attbyval, attribute->attlen))
            break;
    }
    return keep;
}

IndexTuple
_bt_truncate(Relation index, IndexTuple last_left, IndexTuple first_right, BTInsertionKey key)
{
    TupleDesc desc = RelationGetDescr(index);
    int key_columns = IndexRelationGetNumberOfKeyAttributes(index);
    int keep = _bt_keep_natts(index, last_left, first_right, key);

    IndexTuple pivot = index_truncate_tuple(desc, first_right, Min(keep, key_columns));
    if (BTreeTupleIsPosting(pivot)) {
        /* Nothing was cut off: drop the posting list, keep the key part. */
        Size key_size = MAXALIGN(BTreeTupleGetPostingOffset(pivot));
        pivot->info = (uint16) ((pivot->info & ~INDEX_SIZE_MASK) | key_size);
        ItemPointerSet(&pivot->tid, 0, 0);
        pivot->info &= ~BT_TID_REUSED;
    }

    if (keep <= key_columns) {
        BTreeTupleSetNAtts(pivot, (uint16) keep, false);
        return pivot;
    }

    /* Every key column is equal: the heap TID must separate the halves. */
    Size old_size = MAXALIGN(IndexTupleSize(pivot));
    Size new_size = old_size + MAXALIGN(sizeof(ItemPointerData));
    IndexTuple widened = (IndexTuple) palloc0(new_size);
    memcpy(widened, pivot, IndexTupleSize(pivot));
    pfree(pivot);
    widened->info = (uint16) ((widened->info & ~INDEX_SIZE_MASK) | new_size);
    BTreeTupleSetNAtts(widened, (uint16) key_columns, true);
    ItemPointerData *tid = (ItemPointerData *) ((char *) widened + new_size - sizeof(ItemPointerData));
    *tid = *BTreeTupleGetMaxHeapTID(last_left);
    return widened;
}

/* ----------------------------------------------------------------
 * Checks
 * ----------------------------------------------------------------
 */

bool
_bt_check_natts(Relation index, bool heapkeyspace, Page page, OffsetNumber offset)
{
    int natts = IndexRelationGetNumberOfAttributes(index);
    int key_columns = IndexRelationGetNumberOfKeyAttributes(index);
    BTPageSpecial *special = BTPageGetSpecial(page);

    if (P_IGNORE(special))
        return true;

    IndexTuple tuple = (IndexTuple) PageGetItem(page, PageGetItemId(page, offset));
    int tupnatts = BTreeTupleGetNAtts(tuple, index);

    if (BTreeTupleIsPosting(tuple)) {
        if (!heapkeyspace || BTreeTupleHasPivotHeapTid(tuple) || natts != key_columns)
            return false;
        /* A posting list holds whole non-pivot tuples. */
        return tupnatts == natts;
    }

    if (P_ISLEAF(special)) {
        if (offset >= P_FIRSTDATAKEY(special))
            return !BTreeTupleIsPivot(tuple) && tupnatts == natts;
        if (!heapkeyspace)
            return tupnatts == key_columns;
    } else {
        if (offset == P_FIRSTDATAKEY(special)) {
            if (heapkeyspace)
                return BTreeTupleIsPivot(tuple) && tupnatts == 0;
            return tupnatts == 0 ||
                   ItemPointerGetOffsetNumberNoCheck(&tuple->tid) == P_HIKEY;
        }
        if (!heapkeyspace)
            return tupnatts == key_columns;
    }

    /* Heap-key-space pivots: high keys and downlinks. */
    if (!BTreeTupleIsPivot(tuple))
        return false;
    if (BTreeTupleHasPivotHeapTid(tuple) && tupnatts != key_columns)
        return false;
    return tupnatts > 0 && tupnatts <= key_columns;
}

void
_bt_check_third_page(Relation index, Relation heap, bool needheaptidspace, Page page,
                     IndexTuple tuple)
{
    Size size = MAXALIGN(IndexTupleSize(tuple));
    if (size <= BT_MAX_ITEM_SIZE)
        return;
    if (!needheaptidspace && size <= BT_MAX_ITEM_SIZE_NO_HEAP_TID)
        return;

    if (!P_ISLEAF(BTPageGetSpecial(page)))
        elog(ERROR, "cannot insert oversized tuple of size %zu on internal page of index \"%s\"",
             size, RelationGetRelationName(index));

    ItemPointer heap_tid = BTreeTupleGetHeapTID(tuple);
    ereport(ERROR,
            (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
             errmsg("index row size %zu exceeds btree version %u maximum %zu for index \"%s\"",
                    size, needheaptidspace ? BTREE_VERSION : BTREE_NOVAC_VERSION,
                    needheaptidspace ? (Size) BT_MAX_ITEM_SIZE
                                     : (Size) BT_MAX_ITEM_SIZE_NO_HEAP_TID,
                    RelationGetRelationName(index)),
             errdetail("Index row references tuple (%u,%u) in relation \"%s\".",
                       ItemPointerGetBlockNumberNoCheck(heap_tid),
                       ItemPointerGetOffsetNumberNoCheck(heap_tid),
                       heap != nullptr ? RelationGetRelationName(heap) : "?"),
             errhint("Values larger than 1/3 of a buffer page cannot be indexed.\n"
                     "Consider a function index of an MD5 hash of the value, or use full text "
                     "indexing."),
             heap != nullptr ? errtableconstraint(heap, RelationGetRelationName(index)) : 0));
}

bool
_bt_allequalimage(Relation index, bool debug_message)
{
    bool allequalimage = true;

    if (IndexRelationGetNumberOfAttributes(index) != IndexRelationGetNumberOfKeyAttributes(index))
        allequalimage = false;
    for (int i = 0; allequalimage && i < IndexRelationGetNumberOfKeyAttributes(index); i++) {
        Oid input_type = index->index_input_types[i];
        Oid procedure = get_opfamily_proc(index->index_families[i], input_type, input_type,
                                          BTEQUALIMAGE_PROC);
        if (!OidIsValid(procedure) ||
            !DatumGetBool(OidFunctionCall1Coll(procedure, index->index_collations[i],
                                               ObjectIdGetDatum(input_type))))
            allequalimage = false;
    }

    if (debug_message) {
        if (allequalimage)
            elog(DEBUG1, "index \"%s\" can safely use deduplication",
                 RelationGetRelationName(index));
        else
            elog(DEBUG1, "index \"%s\" cannot use deduplication", RelationGetRelationName(index));
    }
    return allequalimage;
}

int
BTGetFillFactor(Relation index)
{
    if (index->storage_options == nullptr)
        return BTREE_DEFAULT_FILLFACTOR;
    return ((BTOptions *) index->storage_options)->fillfactor;
}

bool
BTGetDeduplicateItems(Relation index)
{
    if (index->storage_options == nullptr)
        return true;
    return ((BTOptions *) index->storage_options)->deduplicate_items;
}

/* ----------------------------------------------------------------
 * Vacuum cycle IDs
 * ----------------------------------------------------------------
 */

typedef struct BTOneVacInfo
{
    RelLockId relation; /* the index's lock identity */
    uint16 cycle_id;
} BTOneVacInfo;

typedef struct BTVacuumCycleTable
{
    uint16 cycle_counter;
    int32 active_count;
    int32 max_entries;
    BTOneVacInfo entries[]; /* max_entries of them */
} BTVacuumCycleTable;

static BTVacuumCycleTable *btvacinfo;

Size
BTreeShmemSize(void)
{
    return offsetof(BTVacuumCycleTable, entries) + (Size) MaxBackends * sizeof(BTOneVacInfo);
}

void
BTreeShmemInit(void)
{
    bool found;
    btvacinfo = (BTVacuumCycleTable *) ShmemInitStruct("BTree Vacuum State", BTreeShmemSize(),
                                                       &found);
    if (found)
        return;
    btvacinfo->cycle_counter = (uint16) (time(nullptr) & 0xFFFF);
    btvacinfo->active_count = 0;
    btvacinfo->max_entries = MaxBackends;
}

static bool
same_index(const BTOneVacInfo *entry, Relation index)
{
    return entry->relation.relId == index->lock_identity.relId &&
           entry->relation.dbId == index->lock_identity.dbId;
}

uint16
_bt_vacuum_cycleid(Relation index)
{
    uint16 result = 0;
    LWLockAcquire(BtreeVacuumLock, LWMODE_SHARED);
    for (int i = 0; i < btvacinfo->active_count; i++) {
        if (same_index(&btvacinfo->entries[i], index)) {
            result = btvacinfo->entries[i].cycle_id;
            break;
        }
    }
    LWLockRelease(BtreeVacuumLock);
    return result;
}

uint16
_bt_start_vacuum(Relation index)
{
    LWLockAcquire(BtreeVacuumLock, LWMODE_EXCLUSIVE);
    uint16 result = (uint16) (btvacinfo->cycle_counter + 1);
    if (result == 0 || result > MAX_BT_CYCLE_ID)
        result = 1;

    for (int i = 0; i < btvacinfo->active_count; i++) {
        if (same_index(&btvacinfo->entries[i], index)) {
            LWLockRelease(BtreeVacuumLock);
            elog(ERROR, "multiple active vacuums for index \"%s\"",
                 RelationGetRelationName(index));
        }
    }
    if (btvacinfo->active_count >= btvacinfo->max_entries) {
        LWLockRelease(BtreeVacuumLock);
        elog(ERROR, "out of btvacinfo slots");
    }
    btvacinfo->cycle_counter = result;
    BTOneVacInfo *entry = &btvacinfo->entries[btvacinfo->active_count++];
    entry->relation = index->lock_identity;
    entry->cycle_id = result;
    LWLockRelease(BtreeVacuumLock);
    return result;
}

void
_bt_end_vacuum(Relation index)
{
    LWLockAcquire(BtreeVacuumLock, LWMODE_EXCLUSIVE);
    for (int i = 0; i < btvacinfo->active_count; i++) {
        if (same_index(&btvacinfo->entries[i], index)) {
            btvacinfo->entries[i] = btvacinfo->entries[btvacinfo->active_count - 1];
            btvacinfo->active_count--;
            break;
        }
    }
    LWLockRelease(BtreeVacuumLock);
}

void
_bt_end_vacuum_callback(int code, Datum arg)
{
    _bt_end_vacuum((Relation) DatumGetPointer(arg));
}
