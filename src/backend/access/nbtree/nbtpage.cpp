/*
 * nbtpage.cpp
 *    B-tree page access: page and meta-page initialisation, reading and locking pages with
 *    their sanity check, reaching the root (creating the first one), and allocating pages.
 *
 * Relies on the buffer manager for pins and content locks, and on the log for NEWROOT and
 * REUSE_PAGE records.
 *
 * Invariants:
 * - Every page read through _bt_getbuf or _bt_relandgetbuf has passed _bt_checkpage.
 * - The cached meta record (the index's method_cache) is kept only once the index has a
 *   root; a stale copy is noticed on the fast root page and dropped.
 * - The meta page is locked after any tree page it is locked together with.
 */
#include "norvex.h"

#include "access/nbtree.h"
#include "access/nbtxlog.h"
#include "access/tableam.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "catalog/catalog.h"
#include "catalog/storage.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/indexfsm.h"
#include "storage/procarray.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"

bool
BTRelationNeedsWAL(Relation index)
{
    if (RelationGetForm(index)->relpersistence != RELPERSISTENCE_PERMANENT)
        return false;
    return wal_level > WAL_LEVEL_MINIMAL || !RelFileLocatorSkippingWAL(index->locator);
}

void
_bt_pageinit(Page page, Size size)
{
    PageInit(page, size, sizeof(BTPageSpecial));
}

void
_bt_initmetapage(Page page, BlockNumber root, uint32 level, bool allequalimage)
{
    _bt_pageinit(page, BLCKSZ);

    BTMetaData *meta = BTPageGetMeta(page);
    meta->magic = BTREE_MAGIC;
    meta->version = BTREE_VERSION;
    meta->root = root;
    meta->level = level;
    meta->fastroot = root;
    meta->fastlevel = level;
    meta->last_cleanup_num_delpages = 0;
    meta->last_cleanup_num_heap_tuples = -1.0;
    meta->allequalimage = allequalimage;

    BTPageGetSpecial(page)->flags = BTPAGE_META;
    /* The record lies in the page's "hole"; pd_lower marks its end so images keep it. */
    page_header(page)->lower = (LocationIndex) BTREE_META_LOWER;
}

void
_bt_upgrademetapage(Page page)
{
    BTMetaData *meta = BTPageGetMeta(page);
    Assert(meta->version < BTREE_NOVAC_VERSION);
    meta->version = BTREE_NOVAC_VERSION;
    meta->last_cleanup_num_delpages = 0;
    meta->last_cleanup_num_heap_tuples = -1.0;
    meta->allequalimage = false;
    page_header(page)->lower = (LocationIndex) BTREE_META_LOWER;
}

/* The meta record of a locked meta page, after checking that it is one. */
static BTMetaData *
_bt_getmeta(Relation index, Buffer metabuf)
{
    Page page = BufferGetPage(metabuf);
    BTPageSpecial *special = BTPageGetSpecial(page);
    BTMetaData *meta = BTPageGetMeta(page);

    if (!P_ISMETA(special) || meta->magic != BTREE_MAGIC)
        ereport(ERROR, (errcode(ERRCODE_INDEX_CORRUPTED),
                        errmsg("index \"%s\" is not a btree", RelationGetRelationName(index))));
    if (meta->version < BTREE_MIN_VERSION || meta->version > BTREE_VERSION)
        ereport(ERROR,
                (errcode(ERRCODE_INDEX_CORRUPTED),
                 errmsg("version mismatch in index \"%s\": file version %d, "
                        "current version %d, minimal supported version %d",
                        RelationGetRelationName(index), meta->version, BTREE_VERSION,
                        BTREE_MIN_VERSION)));
    return meta;
}

/* Copies the meta record into the index's cache (in its own context). */
static BTMetaData *
cache_meta(Relation index, const BTMetaData *meta)
{
    if (index->method_cache == nullptr)
        index->method_cache = MemoryContextAlloc(index->index_context, sizeof(BTMetaData));
    BTMetaData *cached = (BTMetaData *) index->method_cache;
    memcpy(cached, meta, sizeof(BTMetaData));
    /* Version 2 never maintained the fields after fastlevel. */
    if (cached->version < BTREE_NOVAC_VERSION) {
        cached->last_cleanup_num_delpages = 0;
        cached->last_cleanup_num_heap_tuples = -1.0;
        cached->allequalimage = false;
    }
    return cached;
}

static void
drop_meta_cache(Relation index)
{
    if (index->method_cache != nullptr)
        pfree(index->method_cache);
    index->method_cache = nullptr;
}

void
_bt_metaversion(Relation index, bool *heapkeyspace, bool *allequalimage)
{
    BTMetaData *cached = (BTMetaData *) index->method_cache;
    if (cached == nullptr) {
        Buffer metabuf = _bt_getbuf(index, BTREE_METAPAGE, BT_READ);
        BTMetaData *meta = _bt_getmeta(index, metabuf);
        /* An index without a root answers from the page; its meta page will still change. */
        if (meta->root == P_NONE) {
            *heapkeyspace = meta->version > BTREE_NOVAC_VERSION;
            *allequalimage = meta->version >= BTREE_NOVAC_VERSION && meta->allequalimage;
            _bt_relbuf(index, metabuf);
            return;
        }
        cached = cache_meta(index, meta);
        _bt_relbuf(index, metabuf);
    }
    *heapkeyspace = cached->version > BTREE_NOVAC_VERSION;
    *allequalimage = cached->allequalimage;
}

void
_bt_checkpage(Relation index, Buffer buffer)
{
    Page page = BufferGetPage(buffer);

    if (PageIsNew(page))
        ereport(ERROR, (errcode(ERRCODE_INDEX_CORRUPTED),
                        errmsg("index \"%s\" contains unexpected zero page at block %u",
                               RelationGetRelationName(index), BufferGetBlockNumber(buffer)),
                        errhint("Please REINDEX it.")));
    if (PageGetSpecialSize(page) != MAXALIGN(sizeof(BTPageSpecial)))
        ereport(ERROR, (errcode(ERRCODE_INDEX_CORRUPTED),
                        errmsg("index \"%s\" contains corrupted page at block %u",
                               RelationGetRelationName(index), BufferGetBlockNumber(buffer)),
                        errhint("Please REINDEX it.")));
}

/* ----------------------------------------------------------------
 * Reading and locking
 * ----------------------------------------------------------------
 */

void
_bt_lockbuf(Relation index, Buffer buffer, int access)
{
    LockBuffer(buffer, access == BT_WRITE ? BUF_LOCK_EXCLUSIVE : BUF_LOCK_SHARE);
}

void
_bt_unlockbuf(Relation index, Buffer buffer)
{
    LockBuffer(buffer, BUF_LOCK_UNLOCK);
}

bool
_bt_conditionallockbuf(Relation index, Buffer buffer)
{
    return ConditionalLockBuffer(buffer);
}

void
_bt_upgradelockbufcleanup(Relation index, Buffer buffer)
{
    LockBuffer(buffer, BUF_LOCK_UNLOCK);
    LockBufferForCleanup(buffer);
}

Buffer
_bt_getbuf(Relation index, BlockNumber block, int access)
{
    Assert(block != InvalidBlockNumber);
    Buffer buffer = ReadBuffer(index, block);
    _bt_lockbuf(index, buffer, access);
    _bt_checkpage(index, buffer);
    return buffer;
}

Buffer
_bt_relandgetbuf(Relation index, Buffer old_buffer, BlockNumber block, int access)
{
    Assert(block != InvalidBlockNumber);
    if (old_buffer != InvalidBuffer)
        _bt_unlockbuf(index, old_buffer);
    Buffer buffer = ReleaseAndReadBuffer(old_buffer, index, block);
    _bt_lockbuf(index, buffer, access);
    _bt_checkpage(index, buffer);
    return buffer;
}

void
_bt_relbuf(Relation index, Buffer buffer)
{
    UnlockReleaseBuffer(buffer);
}

/* ----------------------------------------------------------------
 * The root
 * ----------------------------------------------------------------
 */

static void
fill_xl_metadata(xl_btree_metadata *md, const BTMetaData *meta)
{
    md->version = meta->version;
    md->root = meta->root;
    md->level = meta->level;
    md->fastroot = meta->fastroot;
    md->fastlevel = meta->fastlevel;
    md->last_cleanup_num_delpages = meta->last_cleanup_num_delpages;
    md->allequalimage = meta->allequalimage;
}

/* Makes a new leaf root in an empty index; the meta page is write-locked. */
static Buffer
create_first_root(Relation index, Relation heap, Buffer metabuf)
{
    Page metapage = BufferGetPage(metabuf);
    BTMetaData *meta = BTPageGetMeta(metapage);

    Buffer rootbuf = _bt_allocbuf(index, heap);
    BlockNumber rootblock = BufferGetBlockNumber(rootbuf);
    Page rootpage = BufferGetPage(rootbuf);
    BTPageSpecial *special = BTPageGetSpecial(rootpage);
    special->left_link = special->right_link = P_NONE;
    special->flags = BTPAGE_LEAF | BTPAGE_ROOT;
    special->level = 0;
    special->cycle_id = 0;

    START_CRIT_SECTION();
    if (meta->version < BTREE_NOVAC_VERSION)
        _bt_upgrademetapage(metapage);
    meta->root = meta->fastroot = rootblock;
    meta->level = meta->fastlevel = 0;
    meta->last_cleanup_num_delpages = 0;
    meta->last_cleanup_num_heap_tuples = -1.0;
    MarkBufferDirty(rootbuf);
    MarkBufferDirty(metabuf);

    if (BTRelationNeedsWAL(index)) {
        xl_btree_newroot record = {rootblock, 0};
        char body[SizeOfBtreeNewroot];
        btree_encode_newroot(body, &record);
        xl_btree_metadata md;
        fill_xl_metadata(&md, meta);
        char mdbytes[SizeOfBtreeMetadata];
        btree_encode_metadata(mdbytes, &md);

        XLogBeginInsert();
        XLogRegisterBuffer(0, rootbuf, REGBLK_WILL_INIT);
        XLogRegisterBuffer(2, metabuf, REGBLK_WILL_INIT | REGBLK_STANDARD);
        XLogRegisterBufData(2, mdbytes, SizeOfBtreeMetadata);
        XLogRegisterData(body, SizeOfBtreeNewroot);
        XLogRecPtr recptr = XLogInsert(RM_BTREE_ID, XLOG_BTREE_NEWROOT);
        PageSetLSN(rootpage, recptr);
        PageSetLSN(metapage, recptr);
    }
    END_CRIT_SECTION();

    /* Others may now read the root; the caller wants it share-locked like any root. */
    _bt_unlockbuf(index, rootbuf);
    _bt_lockbuf(index, rootbuf, BT_READ);
    _bt_relbuf(index, metabuf);
    return rootbuf;
}

/* From a page known to be at (block, level), walks right past dead pages. */
static Buffer
walk_to_live_root(Relation index, Buffer buffer, BlockNumber block, uint32 level)
{
    buffer = _bt_relandgetbuf(index, buffer, block, BT_READ);
    for (;;) {
        BTPageSpecial *special = BTPageGetSpecial(BufferGetPage(buffer));
        if (!P_IGNORE(special))
            break;
        if (P_RIGHTMOST(special))
            elog(ERROR, "no live root page found in index \"%s\"",
                 RelationGetRelationName(index));
        block = special->right_link;
        buffer = _bt_relandgetbuf(index, buffer, block, BT_READ);
    }
    BTPageSpecial *special = BTPageGetSpecial(BufferGetPage(buffer));
    if (special->level != level)
        elog(ERROR, "root page %u of index \"%s\" has level %u, expected %u",
             BufferGetBlockNumber(buffer), RelationGetRelationName(index), special->level, level);
    return buffer;
}

Buffer
_bt_getroot(Relation index, Relation heap, int access)
{
    BTMetaData *cached = (BTMetaData *) index->method_cache;
    if (cached != nullptr) {
        Buffer rootbuf = _bt_getbuf(index, cached->fastroot, BT_READ);
        BTPageSpecial *special = BTPageGetSpecial(BufferGetPage(rootbuf));
        /* A fast root is alone on its level; the root flag is not required. */
        if (!P_IGNORE(special) && special->level == cached->fastlevel && P_LEFTMOST(special) &&
            P_RIGHTMOST(special))
            return rootbuf;
        _bt_relbuf(index, rootbuf);
        drop_meta_cache(index);
    }

    for (;;) {
        Buffer metabuf = _bt_getbuf(index, BTREE_METAPAGE, BT_READ);
        BTMetaData *meta = _bt_getmeta(index, metabuf);

        if (meta->root != P_NONE) {
            cached = cache_meta(index, meta);
            return walk_to_live_root(index, metabuf, cached->fastroot, cached->fastlevel);
        }
        if (access == BT_READ) {
            _bt_relbuf(index, metabuf);
            return InvalidBuffer;
        }
        _bt_unlockbuf(index, metabuf);
        _bt_lockbuf(index, metabuf, BT_WRITE);
        meta = _bt_getmeta(index, metabuf);
        /* Another process may have made the root while the lock was traded. */
        if (meta->root != P_NONE) {
            _bt_relbuf(index, metabuf);
            continue;
        }
        return create_first_root(index, heap, metabuf);
    }
}

Buffer
_bt_gettrueroot(Relation index)
{
    drop_meta_cache(index);
    Buffer metabuf = _bt_getbuf(index, BTREE_METAPAGE, BT_READ);
    BTMetaData *meta = _bt_getmeta(index, metabuf);
    if (meta->root == P_NONE) {
        _bt_relbuf(index, metabuf);
        return InvalidBuffer;
    }
    BlockNumber root = meta->root;
    uint32 level = meta->level;
    return walk_to_live_root(index, metabuf, root, level);
}

int
_bt_getrootheight(Relation index)
{
    BTMetaData *cached = (BTMetaData *) index->method_cache;
    if (cached == nullptr) {
        Buffer metabuf = _bt_getbuf(index, BTREE_METAPAGE, BT_READ);
        BTMetaData *meta = _bt_getmeta(index, metabuf);
        if (meta->root == P_NONE) {
            _bt_relbuf(index, metabuf);
            return 0;
        }
        cached = cache_meta(index, meta);
        _bt_relbuf(index, metabuf);
    }
    return (int) cached->fastlevel;
}

/* ----------------------------------------------------------------
 * Allocation
 * ----------------------------------------------------------------
 */

bool
BTPageIsRecyclable(Page page, Relation heap)
{
    if (PageIsNew(page))
        return true;
    if (!P_ISDELETED(BTPageGetSpecial(page)))
        return false;
    return GlobalVisCheckRemovableFullXid(heap, BTPageGetDeleteXid(page));
}

static void
log_reuse_page(Relation index, Relation heap, BlockNumber block, FullTransactionId horizon)
{
    xl_btree_reuse_page record;
    record.tablespace = index->locator.spcOid;
    record.database = index->locator.dbOid;
    record.relation_number = index->locator.relNumber;
    record.block = block;
    record.snapshot_conflict_horizon = U64FromFullTransactionId(horizon);
    record.is_catalog_rel = heap != nullptr && wal_level >= WAL_LEVEL_LOGICAL &&
                            RelationGetForm(heap)->relpersistence == RELPERSISTENCE_PERMANENT &&
                            (IsCatalogRelationOid(RelationGetRelid(heap)) || heap->user_catalog_table);
    char body[SizeOfBtreeReusePage];
    btree_encode_reuse_page(body, &record);
    XLogBeginInsert();
    XLogRegisterData(body, SizeOfBtreeReusePage);
    XLogInsert(RM_BTREE_ID, XLOG_BTREE_REUSE_PAGE);
}

Buffer
_bt_allocbuf(Relation index, Relation heap)
{
    for (;;) {
        BlockNumber block = GetFreeIndexPage(index);
        if (block == InvalidBlockNumber)
            break;
        Buffer buffer = ReadBuffer(index, block);
        if (!_bt_conditionallockbuf(index, buffer)) {
            elog(DEBUG2, "FSM returned nonlockable page");
            ReleaseBuffer(buffer);
            continue;
        }
        Page page = BufferGetPage(buffer);
        if (PageIsNew(page)) {
            _bt_pageinit(page, BLCKSZ);
            return buffer;
        }
        if (P_ISDELETED(BTPageGetSpecial(page)) &&
            GlobalVisCheckRemovableFullXid(heap, BTPageGetDeleteXid(page))) {
            if (BTRelationNeedsWAL(index) && wal_level >= WAL_LEVEL_REPLICA)
                log_reuse_page(index, heap, block, BTPageGetDeleteXid(page));
            _bt_pageinit(page, BLCKSZ);
            return buffer;
        }
        elog(DEBUG2, "FSM returned nonrecyclable page");
        _bt_relbuf(index, buffer);
    }

    /* Locked before it becomes visible, so no other process can take the same page. */
    Buffer buffer =
        ReadBufferExtended(index, MAIN_FORKNUM, InvalidBlockNumber, BRM_ZERO_AND_LOCK, nullptr);
    _bt_pageinit(BufferGetPage(buffer), BLCKSZ);
    return buffer;
}

/* ----------------------------------------------------------------
 * Removal of entries the table confirms dead
 * ----------------------------------------------------------------
 */

static int
compare_delete_ids(const void *a, const void *b)
{
    const IndexDeleteTid *left = (const IndexDeleteTid *) a;
    const IndexDeleteTid *right = (const IndexDeleteTid *) b;
    return (left->id > right->id) - (left->id < right->id);
}

/* Deletes the items at the offsets and logs it. */
static void
_bt_delitems_delete(Relation index, Buffer buffer, TransactionId horizon, bool is_catalog,
                    const OffsetNumber *deletable, int count)
{
    Page page = BufferGetPage(buffer);

    START_CRIT_SECTION();
    PageIndexMultiDelete(page, deletable, count);
    BTPageGetSpecial(page)->flags &= (uint16) ~BTPAGE_HAS_GARBAGE;
    MarkBufferDirty(buffer);

    if (BTRelationNeedsWAL(index)) {
        char body[9];
        memcpy(body, &horizon, 4);
        uint16 deleted = (uint16) count;
        uint16 updated = 0;
        memcpy(body + 4, &deleted, 2);
        memcpy(body + 6, &updated, 2);
        body[8] = is_catalog ? 1 : 0;
        XLogBeginInsert();
        XLogRegisterBuffer(0, buffer, REGBLK_STANDARD);
        XLogRegisterData(body, sizeof(body));
        XLogRegisterBufData(0, deletable, (uint32) (count * sizeof(OffsetNumber)));
        XLogRecPtr recptr = XLogInsert(RM_BTREE_ID, XLOG_BTREE_DELETE);
        PageSetLSN(page, recptr);
    }
    END_CRIT_SECTION();
}

/*
 * Asks the table which of the request's TIDs may go and deletes the items it confirms. A
 * posting list goes only when every one of its TIDs may go; removing some TIDs from a list
 * comes with deduplication.
 */
void
_bt_delitems_delete_check(Relation index, Buffer buffer, Relation heap,
                          IndexDeleteRequest *request)
{
    Page page = BufferGetPage(buffer);
    TransactionId horizon = table_index_delete_tuples(heap, request);
    bool is_catalog = heap != nullptr && wal_level >= WAL_LEVEL_LOGICAL &&
                      RelationGetForm(heap)->relpersistence == RELPERSISTENCE_PERMANENT &&
                      (IsCatalogRelationOid(RelationGetRelid(heap)) || heap->user_catalog_table);
    if (wal_level < WAL_LEVEL_REPLICA)
        horizon = InvalidTransactionId;

    qsort(request->tids, request->count, sizeof(IndexDeleteTid), compare_delete_ids);
    if (request->count == 0)
        return;

    OffsetNumber deletable[BT_MAX_ITEMS_PER_PAGE];
    int deletable_count = 0;
    for (int i = 0; i < request->count;) {
        IndexDeleteStatus *status = &request->status[request->tids[i].id];
        OffsetNumber offset = status->index_offset;
        IndexTuple tuple = (IndexTuple) PageGetItem(page, PageGetItemId(page, offset));

        if (!BTreeTupleIsPosting(tuple)) {
            if (status->known_deletable)
                deletable[deletable_count++] = offset;
            i++;
            continue;
        }

        /* Walk the list's TIDs together with the entries for the same item. */
        int n = BTreeTupleGetNPosting(tuple);
        int deleted = 0;
        for (int j = 0; j < n && i < request->count; j++) {
            IndexDeleteStatus *entry = &request->status[request->tids[i].id];
            if (entry->index_offset != offset)
                break;
            int compare = ItemPointerCompare(BTreeTupleGetPostingN(tuple, j),
                                             &request->tids[i].tid);
            if (compare < 0)
                continue;
            if (compare == 0 && entry->known_deletable)
                deleted++;
            i++;
            j -= compare > 0 ? 1 : 0;
        }
        while (i < request->count && request->status[request->tids[i].id].index_offset == offset)
            i++;
        if (deleted == n)
            deletable[deletable_count++] = offset;
    }

    if (deletable_count > 0)
        _bt_delitems_delete(index, buffer, horizon, is_catalog, deletable, deletable_count);
}
