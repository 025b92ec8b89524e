/*
 * access/heapam_xlog.h
 *    The heap's log records: the kinds of the heap and heap2 resource managers and the byte
 *    layout of each record's main data and block data.
 *
 * Main data structures are written as the bytes their Size constants give (the fields are
 * packed in the order shown, little-endian; nothing after the last field). Tuple fragments
 * carry a 5-byte header and the tuple's bytes from offset 23: the fixed header's other
 * fields are rebuilt by replay.
 */
#ifndef ACCESS_HEAPAM_XLOG_H
#define ACCESS_HEAPAM_XLOG_H

#include "access/htup_details.h"
#include "access/rmgr.h"
#include "storage/buf.h"
#include "storage/relfilelocator.h"

typedef struct RelationData *Relation;

/* Kinds: info & XLOG_HEAP_OPMASK; XLOG_HEAP_INIT_PAGE rebuilds the target page. */
#define XLOG_HEAP_OPMASK 0x70
#define XLOG_HEAP_INIT_PAGE 0x80

/* Heap (resource manager 10). */
#define XLOG_HEAP_INSERT 0x00
#define XLOG_HEAP_DELETE 0x10
#define XLOG_HEAP_UPDATE 0x20
#define XLOG_HEAP_TRUNCATE 0x30
#define XLOG_HEAP_HOT_UPDATE 0x40
#define XLOG_HEAP_CONFIRM 0x50
#define XLOG_HEAP_LOCK 0x60
#define XLOG_HEAP_INPLACE 0x70

/* Heap2 (resource manager 9). */
#define XLOG_HEAP2_REWRITE 0x00
#define XLOG_HEAP2_PRUNE_ON_ACCESS 0x10
#define XLOG_HEAP2_PRUNE_VACUUM_SCAN 0x20
#define XLOG_HEAP2_PRUNE_VACUUM_CLEANUP 0x30
#define XLOG_HEAP2_VISIBLE 0x40
#define XLOG_HEAP2_MULTI_INSERT 0x50
#define XLOG_HEAP2_LOCK_UPDATED 0x60
#define XLOG_HEAP2_NEW_CID 0x70

/* Flags of INSERT and MULTI_INSERT. */
#define XLH_INSERT_ALL_VISIBLE_CLEARED 0x01
#define XLH_INSERT_LAST_IN_MULTI 0x02
#define XLH_INSERT_IS_SPECULATIVE 0x04
#define XLH_INSERT_CONTAINS_NEW_TUPLE 0x08
#define XLH_INSERT_ON_TOAST_RELATION 0x10
#define XLH_INSERT_ALL_FROZEN_SET 0x20

/* Flags of DELETE. */
#define XLH_DELETE_ALL_VISIBLE_CLEARED 0x01
#define XLH_DELETE_CONTAINS_OLD_TUPLE 0x02
#define XLH_DELETE_CONTAINS_OLD_KEY 0x04
#define XLH_DELETE_IS_SUPER 0x08
#define XLH_DELETE_IS_PARTITION_MOVE 0x10

/* Flags of UPDATE and HOT_UPDATE. */
#define XLH_UPDATE_OLD_ALL_VISIBLE_CLEARED 0x01
#define XLH_UPDATE_NEW_ALL_VISIBLE_CLEARED 0x02
#define XLH_UPDATE_CONTAINS_OLD_TUPLE 0x04
#define XLH_UPDATE_CONTAINS_OLD_KEY 0x08
#define XLH_UPDATE_CONTAINS_NEW_TUPLE 0x10
#define XLH_UPDATE_PREFIX_FROM_OLD 0x20
#define XLH_UPDATE_SUFFIX_FROM_OLD 0x40

/* Flag of LOCK and LOCK_UPDATED. */
#define XLH_LOCK_ALL_FROZEN_CLEARED 0x01

/* Infobits: the xmax bits of a locked, deleted or updated version. */
#define XLHL_XMAX_IS_MULTI 0x01
#define XLHL_XMAX_LOCK_ONLY 0x02
#define XLHL_XMAX_EXCL_LOCK 0x04
#define XLHL_XMAX_KEYSHR_LOCK 0x08
#define XLHL_KEYS_UPDATED 0x10

/* Flags of VISIBLE (the map bits, plus the catalog flag). */
#define VISIBILITYMAP_XLOG_CATALOG_REL 0x04

/* The 5-byte header of a tuple fragment. */
typedef struct xl_heap_header
{
    uint16 infomask2;
    uint16 infomask;
    uint8 hoff;
} xl_heap_header;
#define SizeOfHeapHeader 5

/* INSERT main data. */
typedef struct xl_heap_insert
{
    OffsetNumber offnum;
    uint8 flags;
} xl_heap_insert;
#define SizeOfHeapInsert 3

/* MULTI_INSERT main data: then ntuples offsets unless the page was initialised. */
typedef struct xl_heap_multi_insert
{
    uint8 flags;
    uint8 padding;
    uint16 ntuples;
} xl_heap_multi_insert;
#define SizeOfHeapMultiInsert 4

/* Per tuple in a MULTI_INSERT's block data, at an even offset: then datalen bytes. */
typedef struct xl_multi_insert_tuple
{
    uint16 datalen;
    uint16 infomask2;
    uint16 infomask;
    uint8 hoff;
} xl_multi_insert_tuple;
#define SizeOfMultiInsertTuple 7

/* DELETE main data. */
typedef struct xl_heap_delete
{
    TransactionId xmax;
    OffsetNumber offnum;
    uint8 infobits_set;
    uint8 flags;
} xl_heap_delete;
#define SizeOfHeapDelete 8

/* UPDATE and HOT_UPDATE main data. */
typedef struct xl_heap_update
{
    TransactionId old_xmax;
    OffsetNumber old_offnum;
    uint8 old_infobits_set;
    uint8 flags;
    TransactionId new_xmax;
    OffsetNumber new_offnum;
} xl_heap_update;
#define SizeOfHeapUpdate 14

/* HEAP_CONFIRM main data. */
typedef struct xl_heap_confirm
{
    OffsetNumber offnum;
} xl_heap_confirm;
#define SizeOfHeapConfirm 2

/* LOCK and LOCK_UPDATED main data. */
typedef struct xl_heap_lock
{
    TransactionId xmax;
    OffsetNumber offnum;
    uint8 infobits_set;
    uint8 flags;
} xl_heap_lock;
#define SizeOfHeapLock 8

/* INPLACE main data: then nmsgs invalidation messages. */
typedef struct xl_heap_inplace
{
    OffsetNumber offnum;
    uint16 padding;
    Oid dbId;
    Oid tsId;
    uint8 relcacheInitFileInval;
    uint8 padding2[3];
    int32 nmsgs;
} xl_heap_inplace;
#define MinSizeOfHeapInplace 20

/* VISIBLE main data. */
typedef struct xl_heap_visible
{
    TransactionId snapshotConflictHorizon;
    uint8 flags;
} xl_heap_visible;
#define SizeOfHeapVisible 5

/* NEW_CID main data. */
typedef struct xl_heap_new_cid
{
    TransactionId top_xid;
    CommandId cmin;
    CommandId cmax;
    CommandId combocid;
    RelFileLocator target_locator;
    ItemPointerData target_tid;
} xl_heap_new_cid;
#define SizeOfHeapNewCid 34

struct XLogReaderState;

/* Replay of the heap and heap2 records, and the page mask of consistency checks. */
void heap_redo(struct XLogReaderState *record);
void heap2_redo(struct XLogReaderState *record);
void heap_mask(char *page, BlockNumber block);

/* Writes VISIBLE for the map page and the heap page; returns the record's end. */
XLogRecPtr log_heap_visible(Relation relation, Buffer heap_buffer, Buffer map_buffer,
                            TransactionId snapshot_conflict_horizon, uint8 flags);

/* Whether logical decoding reads the relation like a catalog. */
bool RelationIsAccessibleInLogicalDecoding(Relation relation);
/* Whether the relation's changes carry their new tuples for logical decoding. */
bool RelationIsLogicallyLogged(Relation relation);

#endif /* ACCESS_HEAPAM_XLOG_H */
