/*
 * access/nbtree.h
 *    The B-tree index: its page and tuple formats, insertion keys and descent stacks, and
 *    the routines of search, insertion, page splits, page access and vacuum cycle IDs.
 *
 * Block 0 is the meta page; every other block is a tree page that ends in a 16-byte special
 * area. Item 1 of a page with a right sibling is its high key; the data items follow. Pivot
 * tuples (high keys and the downlinks of internal pages) may hold fewer key attributes than
 * the index and no heap TID: what is missing compares as minus infinity. Non-pivot tuples
 * of a version 4 index are ordered by their keys and then by heap TID.
 */
#ifndef ACCESS_NBTREE_H
#define ACCESS_NBTREE_H

#include "access/itup.h"
#include "access/genam.h"
#include "access/relscan.h"
#include "access/sdir.h"
#include "access/skey.h"
#include "access/transam.h"
#include "storage/buf.h"
#include "storage/bufpage.h"
#include "utils/rel.h"

struct IndexUniqueCheckArgs;

/* ----------------------------------------------------------------
 * Pages
 * ----------------------------------------------------------------
 */

/* The special area of every page, meta page included. */
typedef struct BTPageSpecial
{
    BlockNumber left_link;  /* left sibling; 0 = leftmost */
    BlockNumber right_link; /* right sibling; 0 = rightmost */
    uint32 level;           /* 0 for leaves */
    uint16 flags;
    uint16 cycle_id; /* vacuum cycle of the last split during a vacuum, else 0 */
} BTPageSpecial;

StaticAssertDecl(sizeof(BTPageSpecial) == 16, "the B-tree special area is 16 bytes");

#define BTPAGE_LEAF 0x0001
#define BTPAGE_ROOT 0x0002
#define BTPAGE_DELETED 0x0004
#define BTPAGE_META 0x0008
#define BTPAGE_HALF_DEAD 0x0010
#define BTPAGE_SPLIT_END 0x0020
#define BTPAGE_HAS_GARBAGE 0x0040
#define BTPAGE_INCOMPLETE_SPLIT 0x0080
#define BTPAGE_HAS_FULLXID 0x0100

/* The largest cycle ID a vacuum may be given; higher values are never used. */
#define MAX_BT_CYCLE_ID 0xFF7F

/* The meta record, right after the page header of block 0. */
typedef struct BTMetaData
{
    uint32 magic;
    uint32 version;
    BlockNumber root;
    uint32 level;
    BlockNumber fastroot;
    uint32 fastlevel;
    uint32 last_cleanup_num_delpages;
    float8 last_cleanup_num_heap_tuples; /* always -1.0 */
    bool allequalimage;
} BTMetaData;

StaticAssertDecl(sizeof(BTMetaData) == 48, "the B-tree meta record is 48 bytes");

#define BTREE_METAPAGE 0
#define BTREE_MAGIC 0x053162
#define BTREE_VERSION 4
#define BTREE_MIN_VERSION 2
#define BTREE_NOVAC_VERSION 3
/* pd_lower of a meta page of version 3 or more: the end of the meta record. */
#define BTREE_META_LOWER (SizeOfPageHeaderData + sizeof(BTMetaData))

/* Items of a page. */
#define P_HIKEY ((OffsetNumber) 1)
#define P_FIRSTKEY ((OffsetNumber) 2)
#define P_NONE 0

/* Most items on a page, and most heap TIDs a page can reference. */
#define BT_MAX_ITEMS_PER_PAGE 408
#define BT_MAX_TIDS_PER_PAGE 1358

/* Largest tuple sizes (aligned) of version 4, and of versions 2/3 and internal pages. */
#define BT_MAX_ITEM_SIZE 2704
#define BT_MAX_ITEM_SIZE_NO_HEAP_TID 2712

/* Fill factors. */
#define BTREE_MIN_FILLFACTOR 10
#define BTREE_DEFAULT_FILLFACTOR 90
#define BTREE_NONLEAF_FILLFACTOR 70
#define BTREE_SINGLEVAL_FILLFACTOR 96

/* Access modes of the page access routines: buffer lock modes. */
#define BT_READ 1
#define BT_WRITE 2

/* Support procedures. */
#define BTORDER_PROC 1
#define BTSORTSUPPORT_PROC 2
#define BTINRANGE_PROC 3
#define BTEQUALIMAGE_PROC 4
#define BTOPTIONS_PROC 5
#define BTSKIPSUPPORT_PROC 6
#define BTNProcs 6

/* Index option bits of a column (indoption), shifted into scan-key flags. */
#define INDOPTION_DESC 0x0001
#define INDOPTION_NULLS_FIRST 0x0002
#define SK_BT_INDOPTION_SHIFT 24
#define SK_BT_DESC (INDOPTION_DESC << SK_BT_INDOPTION_SHIFT)
#define SK_BT_NULLS_FIRST (INDOPTION_NULLS_FIRST << SK_BT_INDOPTION_SHIFT)

/* The parsed storage options of a B-tree index. */
typedef struct BTOptions
{
    int32 varlena_header;
    int fillfactor;
    double vacuum_cleanup_index_scale_factor;
    bool deduplicate_items;
} BTOptions;

static inline BTPageSpecial *
BTPageGetSpecial(Page page)
{
    return (BTPageSpecial *) PageGetSpecialPointer(page);
}

static inline BTMetaData *
BTPageGetMeta(Page page)
{
    return (BTMetaData *) ((char *) page + SizeOfPageHeaderData);
}

static inline bool P_LEFTMOST(const BTPageSpecial *s) { return s->left_link == P_NONE; }
static inline bool P_RIGHTMOST(const BTPageSpecial *s) { return s->right_link == P_NONE; }
static inline bool P_ISLEAF(const BTPageSpecial *s) { return (s->flags & BTPAGE_LEAF) != 0; }
static inline bool P_ISROOT(const BTPageSpecial *s) { return (s->flags & BTPAGE_ROOT) != 0; }
static inline bool P_ISDELETED(const BTPageSpecial *s) { return (s->flags & BTPAGE_DELETED) != 0; }
static inline bool P_ISMETA(const BTPageSpecial *s) { return (s->flags & BTPAGE_META) != 0; }
static inline bool P_ISHALFDEAD(const BTPageSpecial *s) { return (s->flags & BTPAGE_HALF_DEAD) != 0; }
/* Searches and insertions pass over deleted and half-dead pages. */
static inline bool
P_IGNORE(const BTPageSpecial *s)
{
    return (s->flags & (BTPAGE_DELETED | BTPAGE_HALF_DEAD)) != 0;
}
static inline bool P_HAS_GARBAGE(const BTPageSpecial *s) { return (s->flags & BTPAGE_HAS_GARBAGE) != 0; }
static inline bool
P_INCOMPLETE_SPLIT(const BTPageSpecial *s)
{
    return (s->flags & BTPAGE_INCOMPLETE_SPLIT) != 0;
}
static inline bool P_HAS_FULLXID(const BTPageSpecial *s) { return (s->flags & BTPAGE_HAS_FULLXID) != 0; }

/* The first data item: after the high key, or item 1 on the rightmost page. */
static inline OffsetNumber
P_FIRSTDATAKEY(const BTPageSpecial *s)
{
    return P_RIGHTMOST(s) ? P_HIKEY : P_FIRSTKEY;
}

/* The safexid stored in a deleted page, right after the page header. */
static inline FullTransactionId
BTPageGetDeleteXid(Page page)
{
    const BTPageSpecial *special = BTPageGetSpecial(page);
    if (!P_HAS_FULLXID(special))
        return FullTransactionIdFromEpochAndXid(0, FirstNormalTransactionId);
    FullTransactionId xid;
    memcpy(&xid, (char *) page + SizeOfPageHeaderData, sizeof(xid));
    return xid;
}

/* ----------------------------------------------------------------
 * Tuples
 * ----------------------------------------------------------------
 */

#define BT_TID_REUSED INDEX_AM_RESERVED_BIT /* info bit 13: the TID field has another use */
#define BT_OFFSET_MASK 0x0FFF               /* attribute count or posting TID count */
#define BT_PIVOT_HEAP_TID 0x1000            /* a pivot ends in a heap TID */
#define BT_POSTING 0x2000                   /* a posting list tuple */
#define BT_MAX_POSTING_TIDS BT_OFFSET_MASK
/* A pivot with no attributes and no heap TID: the minus-infinity item, 8 bytes. */
#define BT_MINUS_INFINITY_SIZE sizeof(IndexTupleData)

static inline bool
BTreeTupleIsPivot(IndexTuple tuple)
{
    if ((tuple->info & BT_TID_REUSED) == 0)
        return false;
    return (ItemPointerGetOffsetNumberNoCheck(&tuple->tid) & BT_POSTING) == 0;
}

static inline bool
BTreeTupleIsPosting(IndexTuple tuple)
{
    if ((tuple->info & BT_TID_REUSED) == 0)
        return false;
    return (ItemPointerGetOffsetNumberNoCheck(&tuple->tid) & BT_POSTING) != 0;
}

static inline uint16
BTreeTupleGetNPosting(IndexTuple posting)
{
    return ItemPointerGetOffsetNumberNoCheck(&posting->tid) & BT_OFFSET_MASK;
}

static inline uint32
BTreeTupleGetPostingOffset(IndexTuple posting)
{
    return ItemPointerGetBlockNumberNoCheck(&posting->tid);
}

static inline ItemPointer
BTreeTupleGetPosting(IndexTuple posting)
{
    return (ItemPointer) ((char *) posting + BTreeTupleGetPostingOffset(posting));
}

static inline ItemPointer
BTreeTupleGetPostingN(IndexTuple posting, int n)
{
    return BTreeTupleGetPosting(posting) + n;
}

static inline void
BTreeTupleSetPosting(IndexTuple tuple, uint16 count, int offset)
{
    tuple->info |= BT_TID_REUSED;
    ItemPointerSet(&tuple->tid, (BlockNumber) offset, (OffsetNumber) (count | BT_POSTING));
}

static inline BlockNumber
BTreeTupleGetDownLink(IndexTuple pivot)
{
    return ItemPointerGetBlockNumberNoCheck(&pivot->tid);
}

static inline void
BTreeTupleSetDownLink(IndexTuple pivot, BlockNumber block)
{
    ItemPointerSet(&pivot->tid, block, ItemPointerGetOffsetNumberNoCheck(&pivot->tid));
}

static inline BlockNumber
BTreeTupleGetTopParent(IndexTuple leafhikey)
{
    return ItemPointerGetBlockNumberNoCheck(&leafhikey->tid);
}

/* Marks the tuple a pivot with the attribute count, and a trailing heap TID on request. */
static inline void
BTreeTupleSetNAtts(IndexTuple tuple, uint16 attribute_count, bool heap_tid)
{
    uint16 offset = attribute_count;
    if (heap_tid)
        offset |= BT_PIVOT_HEAP_TID;
    tuple->info |= BT_TID_REUSED;
    ItemPointerSet(&tuple->tid, ItemPointerGetBlockNumberNoCheck(&tuple->tid), offset);
}

static inline void
BTreeTupleSetTopParent(IndexTuple leafhikey, BlockNumber block)
{
    ItemPointerSet(&leafhikey->tid, block, 0);
    BTreeTupleSetNAtts(leafhikey, 0, false);
}

/* The number of attributes a tuple holds: stored for pivots, all for the others. */
static inline int
BTreeTupleGetNAtts(IndexTuple tuple, Relation index)
{
    if (BTreeTupleIsPivot(tuple))
        return ItemPointerGetOffsetNumberNoCheck(&tuple->tid) & BT_OFFSET_MASK;
    return IndexRelationGetNumberOfAttributes(index);
}

static inline bool
BTreeTupleHasPivotHeapTid(IndexTuple pivot)
{
    return (ItemPointerGetOffsetNumberNoCheck(&pivot->tid) & BT_PIVOT_HEAP_TID) != 0;
}

/* The tuple's heap TID for ordering: plain, first of a posting list, a pivot's, or none. */
static inline ItemPointer
BTreeTupleGetHeapTID(IndexTuple tuple)
{
    if (BTreeTupleIsPivot(tuple)) {
        if (BTreeTupleHasPivotHeapTid(tuple))
            return (ItemPointer) ((char *) tuple + IndexTupleSize(tuple) -
                                  sizeof(ItemPointerData));
        return nullptr;
    }
    if (BTreeTupleIsPosting(tuple))
        return BTreeTupleGetPosting(tuple);
    return &tuple->tid;
}

/* The largest heap TID of a non-pivot tuple. */
static inline ItemPointer
BTreeTupleGetMaxHeapTID(IndexTuple tuple)
{
    if (BTreeTupleIsPosting(tuple))
        return BTreeTupleGetPostingN(tuple, BTreeTupleGetNPosting(tuple) - 1);
    return &tuple->tid;
}

/* ----------------------------------------------------------------
 * Insertion keys, descent stacks and insertion positions
 * ----------------------------------------------------------------
 */

typedef struct BTInsertionKeyData
{
    bool heapkeyspace;  /* equal keys are ordered by heap TID (version 4) */
    bool allequalimage; /* every key column may be deduplicated */
    bool anynullkeys;   /* some key value is null */
    bool nextkey;       /* find the first item strictly greater than the key */
    bool backward;      /* the search positions a backward scan */
    ItemPointer scan_tid; /* the heap-TID tie-breaker, or null */
    int32 key_count;
    ScanKeyData keys[INDEX_MAX_KEYS];
} BTInsertionKeyData;

typedef BTInsertionKeyData *BTInsertionKey;

typedef struct BTDescentStackData
{
    BlockNumber block;
    OffsetNumber offset; /* of the downlink followed */
    struct BTDescentStackData *parent;
} BTDescentStackData;

typedef BTDescentStackData *BTDescentStack;

typedef struct BTInsertPositionData
{
    IndexTuple tuple;
    Size tuple_size; /* aligned to 8, line pointer excluded */
    BTInsertionKey key;
    Buffer buffer; /* the exclusively locked leaf, or 0 */
    bool bounds_cached;
    OffsetNumber low_offset;
    OffsetNumber strict_high_offset;
    int16 postingoff; /* > 0: posting split position; -1: inside a dead posting tuple */
} BTInsertPositionData;

typedef BTInsertPositionData *BTInsertPosition;

/* ----------------------------------------------------------------
 * Routines
 * ----------------------------------------------------------------
 */

/* Insertion (nbtinsert.cpp). */
bool _bt_doinsert(Relation index, IndexTuple tuple, int check_mode, bool index_unchanged,
                  Relation heap);
void _bt_finish_split(Relation index, Relation heap, Buffer left_buffer, BTDescentStack stack);
Buffer _bt_getstackbuf(Relation index, Relation heap, BTDescentStack stack, BlockNumber child);

/* Split point choice (nbtsplitloc.cpp). */
OffsetNumber _bt_findsplitloc(Relation index, Page old_page, OffsetNumber new_offset,
                              Size new_size, IndexTuple new_tuple, bool *new_on_left);

/* Page access (nbtpage.cpp). */
void _bt_pageinit(Page page, Size size);
void _bt_initmetapage(Page page, BlockNumber root, uint32 level, bool allequalimage);
void _bt_upgrademetapage(Page page);
void _bt_metaversion(Relation index, bool *heapkeyspace, bool *allequalimage);
void _bt_checkpage(Relation index, Buffer buffer);
Buffer _bt_getroot(Relation index, Relation heap, int access);
Buffer _bt_gettrueroot(Relation index);
int _bt_getrootheight(Relation index);
Buffer _bt_getbuf(Relation index, BlockNumber block, int access);
Buffer _bt_allocbuf(Relation index, Relation heap);
Buffer _bt_relandgetbuf(Relation index, Buffer old_buffer, BlockNumber block, int access);
void _bt_relbuf(Relation index, Buffer buffer);
void _bt_lockbuf(Relation index, Buffer buffer, int access);
void _bt_unlockbuf(Relation index, Buffer buffer);
bool _bt_conditionallockbuf(Relation index, Buffer buffer);
void _bt_upgradelockbufcleanup(Relation index, Buffer buffer);
bool BTPageIsRecyclable(Page page, Relation heap);
void _bt_delitems_delete_check(Relation index, Buffer buffer, Relation heap,
                               struct IndexDeleteRequest *request);
/* Whether changes of the index are logged. */
bool BTRelationNeedsWAL(Relation index);

/* Search (nbtsearch.cpp). */
BTDescentStack _bt_search(Relation index, Relation heap, BTInsertionKey key, Buffer *buffer,
                          int access);
Buffer _bt_moveright(Relation index, Relation heap, BTInsertionKey key, Buffer buffer,
                     bool for_update, BTDescentStack stack, int access);
OffsetNumber _bt_binsrch_page(Relation index, BTInsertionKey key, Buffer buffer);
OffsetNumber _bt_binsrch_insert(Relation index, BTInsertPosition position);
int _bt_binsrch_posting_list(BTInsertionKey key, Page page, OffsetNumber offset);
int32 _bt_compare(Relation index, BTInsertionKey key, Page page, OffsetNumber offset);
Buffer _bt_get_endpoint(Relation index, uint32 level, bool rightmost);

/* Utilities (nbtutils.cpp). */
BTInsertionKey _bt_mkscankey(Relation index, IndexTuple tuple);
void _bt_freestack(BTDescentStack stack);
IndexTuple _bt_truncate(Relation index, IndexTuple last_left, IndexTuple first_right,
                        BTInsertionKey key);
int _bt_keep_natts_fast(Relation index, IndexTuple left, IndexTuple right);
bool _bt_check_natts(Relation index, bool heapkeyspace, Page page, OffsetNumber offset);
void _bt_check_third_page(Relation index, Relation heap, bool needheaptidspace, Page page,
                          IndexTuple tuple);
bool _bt_allequalimage(Relation index, bool debug_message);
int BTGetFillFactor(Relation index);
bool BTGetDeduplicateItems(Relation index);
Size BTreeShmemSize(void);
void BTreeShmemInit(void);
uint16 _bt_start_vacuum(Relation index);
void _bt_end_vacuum(Relation index);
void _bt_end_vacuum_callback(int code, Datum arg);
uint16 _bt_vacuum_cycleid(Relation index);

/* Deduplication and bottom-up deletion (nbtdedup.cpp). */
bool _bt_bottomupdel_pass(Relation index, Buffer buffer, Relation heap, Size new_item_size);
void _bt_dedup_pass(Relation index, Buffer buffer, IndexTuple new_item, Size new_item_size,
                    bool bottom_up_hint);
IndexTuple _bt_swap_posting(IndexTuple new_item, IndexTuple posting, int postingoff);

/* ----------------------------------------------------------------
 * Scans
 * ----------------------------------------------------------------
 */

/* The B-tree's bits of a scan key's flags, above the generic ones. */
#define SK_BT_REQFWD 0x00010000   /* a tuple failing it ends a forward scan */
#define SK_BT_REQBKWD 0x00020000  /* a tuple failing it ends a backward scan */
#define SK_BT_SKIP 0x00040000     /* the key of a skip array */
#define SK_BT_MINVAL 0x00080000   /* skip array at the lowest value of its range */
#define SK_BT_MAXVAL 0x00100000   /* skip array at the highest value of its range */
#define SK_BT_NEXT 0x00200000     /* skip array just after its argument */
#define SK_BT_PRIOR 0x00400000    /* skip array just before its argument */

/* One = ANY array or skip array of a scan. */
typedef struct BTArrayKey
{
    int32 key_index;      /* its key in BTScanState.keys */
    int32 element_count;  /* -1: a skip array */
    Datum *elements;      /* sorted, distinct, in the column's order */
    int32 current;        /* -1 before the scan starts */
    int16 value_length;   /* skip arrays: the column's length and by-value flag */
    bool by_value;
    bool has_null_element; /* skip arrays: NULL is the lowest or highest element */
    struct SkipSupportData *skip_support; /* or null */
    ScanKey lower_bound;  /* skip arrays: their > / >= and < / <= keys, or null */
    ScanKey upper_bound;
} BTArrayKey;

typedef struct BTScanPositionItem
{
    ItemPointerData heap_tid;
    OffsetNumber index_offset;
    LocationIndex tuple_offset; /* of the tuple copy in the workspace */
} BTScanPositionItem;

/* The matches of one leaf page. */
typedef struct BTScanPosition
{
    Buffer buf; /* 0 when not pinned */
    BlockNumber page; /* InvalidBlockNumber: not valid */
    BlockNumber left_page;
    BlockNumber right_page;
    XLogRecPtr page_lsn; /* taken when the pin is dropped */
    int dir;             /* ScanDirection of the read that filled it */
    int32 tuple_space_used;
    bool may_go_left;
    bool may_go_right;
    int32 low_slot;
    int32 high_slot;
    int32 cursor;
    BTScanPositionItem items[BT_MAX_TIDS_PER_PAGE];
} BTScanPosition;

static inline bool BTScanPosIsValid(const BTScanPosition &pos) { return pos.page != InvalidBlockNumber; }
static inline bool BTScanPosIsPinned(const BTScanPosition &pos) { return pos.buf != InvalidBuffer; }

typedef struct BTScanState
{
    bool quals_possible;
    int32 key_count;
    ScanKey keys;
    int32 array_count;
    bool has_skip_array;
    bool primscan_needed;
    bool behind;
    bool behind_opposite_check;
    BTArrayKey *arrays;
    FunctionLookup *order_functions;
    MemoryContext array_memory;
    int32 *killed;
    int32 killed_count;
    bool unpin_after_read;
    char *curr_workspace;
    char *mark_workspace;
    int32 mark_on_page;
    BTScanPosition curr;
    BTScanPosition mark;
    /* Descents made since the last rescan; tests and instrumentation read it. */
    uint64 search_count;
} BTScanState;

/* What reading one leaf shares with the per-tuple key checks. */
typedef struct BTLeafReadState
{
    OffsetNumber first_data_offset;
    OffsetNumber last_data_offset;
    IndexTuple boundary_tuple;
    Page page;
    bool primscan_first_page;
    bool treat_all_non_required;
    int32 first_key_to_check;
    OffsetNumber offset;
    OffsetNumber skip_to;
    bool may_continue;
    int16 before_count;
    int16 look_ahead_distance;
    int16 skip_array_moves;
    int dir;
} BTLeafReadState;

/* The B-tree's area of a parallel index scan's shared state. */
#define BT_PSCAN_UNSTARTED 0
#define BT_PSCAN_NEEDS_DESCENT 1
#define BT_PSCAN_ADVANCING 2
#define BT_PSCAN_IDLE 3
#define BT_PSCAN_FINISHED 4

/* Storage options of a B-tree. */
typedef BTOptions BTStorageOptions;

struct IndexInfo;
struct IndexBuildResult;
struct List;
struct TidBitmap;

/* Entry points (nbtree.cpp). */
void btbuildempty(Relation index);
bool btinsert(Relation index, Datum *values, bool *isnull, ItemPointer heap_tid, Relation heap,
              IndexUniqueCheck check_unique, bool index_unchanged, struct IndexInfo *index_info);
IndexScanDescriptor btbeginscan(Relation index, int key_count, int orderby_count);
void btrescan(IndexScanDescriptor scan, ScanKey keys, int key_count, ScanKey orderby_keys,
              int orderby_count);
bool btgettuple(IndexScanDescriptor scan, ScanDirection direction);
int64 btgetbitmap(IndexScanDescriptor scan, struct TidBitmap *bitmap);
void btendscan(IndexScanDescriptor scan);
void btmarkpos(IndexScanDescriptor scan);
void btrestrpos(IndexScanDescriptor scan);
Size btestimateparallelscan(Relation index, int key_count, int orderby_count);
void btinitparallelscan(void *target);
void btparallelrescan(IndexScanDescriptor scan);
bool btcanreturn(Relation index, int attno);
int btgettreeheight(Relation index);
char *btbuildphasename(int64 phase);
bool btproperty(Oid index_oid, int attno, int property, const char *property_name,
                bool *result, bool *isnull);
bytea *btoptions(Datum options, bool validate);
bool _bt_parallel_seize(IndexScanDescriptor scan, BlockNumber *next_page,
                        BlockNumber *last_page, bool first);
void _bt_parallel_release(IndexScanDescriptor scan, BlockNumber next_page,
                          BlockNumber current_page);
void _bt_parallel_done(IndexScanDescriptor scan);
void _bt_parallel_primscan_schedule(IndexScanDescriptor scan, BlockNumber current_page);

enum CompareType : int32;
CompareType bttranslatestrategy(StrategyNumber strategy, Oid family);
StrategyNumber bttranslatecmptype(CompareType compare_type, Oid family);

/* Vacuum (nbtree.cpp). */
IndexVacuumResult *btbulkdelete(IndexVacuumInput *input, IndexVacuumResult *result,
                                IndexBulkDeleteCallback callback, void *callback_state);
IndexVacuumResult *btvacuumcleanup(IndexVacuumInput *input, IndexVacuumResult *result);

/* Operator-class validation (nbtvalidate.cpp). */
bool btvalidate(Oid opclass_id);
void btadjustmembers(Oid opfamily_id, Oid opclass_id, struct List *operators,
                     struct List *functions);

/* Build (nbtsort.cpp). */
struct IndexBuildResult *btbuild(Relation heap, Relation index, struct IndexInfo *index_info);

/* Scan-key preparation (nbtpreprocesskeys.cpp). */
void _bt_preprocess_keys(IndexScanDescriptor scan);

/* Scans (nbtsearch.cpp). */
bool _bt_first(IndexScanDescriptor scan, ScanDirection direction);
bool _bt_next(IndexScanDescriptor scan, ScanDirection direction);

/* Key checks, arrays and dead entries (nbtcheckkeys.cpp). */
bool _bt_checkkeys(IndexScanDescriptor scan, BTLeafReadState *read_state, bool has_arrays,
                   IndexTuple tuple, int attribute_count);
bool _bt_scanbehind_checkkeys(IndexScanDescriptor scan, ScanDirection direction,
                              IndexTuple boundary_tuple);
void _bt_set_startikey(IndexScanDescriptor scan, BTLeafReadState *read_state);
void _bt_start_array_keys(IndexScanDescriptor scan, ScanDirection direction);
bool _bt_start_prim_scan(IndexScanDescriptor scan, ScanDirection direction);
int _bt_binsrch_array_skey(FunctionLookup *order_proc, bool current_triggered,
                           ScanDirection direction, Datum value, bool is_null,
                           BTArrayKey *array, ScanKey key, int32 *result);
int32 _bt_compare_array_element(FunctionLookup *order_proc, Datum value, bool is_null,
                                Datum element, ScanKey key);
void _bt_killitems(IndexScanDescriptor scan);

#endif /* ACCESS_NBTREE_H */
