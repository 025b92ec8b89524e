/*
 * access/slru.h
 *    The simple LRU page cache (SLRU): small status logs kept as 8,192-byte pages in a fixed
 *    set of shared buffers and in segment files of 32 pages under the data directory.
 *
 * An instance knows nothing of what its pages mean: the owner computes page numbers, takes
 * the page's bank lock, calls read, zero or write, and edits the bytes of the returned
 * buffer. Slots are grouped in banks of 16; page p is only ever cached in bank
 * p mod (bank count), and the bank lock guards the status, dirty flag, page number and LRU
 * count of its slots. A slot's buffer lock is held exclusively for the whole of a read or
 * write of its page, and the bank lock is dropped during that I/O.
 */
#ifndef ACCESS_SLRU_H
#define ACCESS_SLRU_H

#include "access/transam.h"
#include "access/xlogdefs.h"
#include "storage/lwlock.h"
#include "storage/sync.h"

#define SLRU_PAGES_PER_SEGMENT 32
#define SLRU_BANK_SIZE 16
/* The largest buffer count of any instance (1 GB of pages). */
#define SLRU_MAX_ALLOWED_BUFFERS ((1024 * 1024 * 1024) / BLCKSZ)
/* The directory name field, terminator included. */
#define SLRU_DIR_NAME_SIZE 64

typedef enum SlruPageStatus
{
    SLRU_PAGE_EMPTY = 0,
    SLRU_PAGE_READ_IN_PROGRESS = 1,
    SLRU_PAGE_VALID = 2,
    SLRU_PAGE_WRITE_IN_PROGRESS = 3,
} SlruPageStatus;

/* The shared state of one instance; the arrays and page buffers follow it in the segment. */
typedef struct SlruSharedState
{
    int num_slots;

    char **page_buffer;
    SlruPageStatus *page_status;
    bool *page_dirty;
    int64 *page_number;     /* meaningless while the slot is empty */
    int *page_lru_count;
    LWLockPadded *buffer_locks;

    LWLockPadded *bank_locks;
    int *bank_cur_lru_count;

    /* The commit log's highest commit-record position per group of entries of a slot. */
    int lsn_groups_per_page;
    XLogRecPtr *group_lsn;

    /* Atomic: the page most recently zeroed, the current end of the log. */
    uint64 latest_page_number;

    int slru_stats_idx;
} SlruSharedState;

typedef SlruSharedState *SlruShared;

/* Which sync handler the checkpointer uses for the instance's files; beyond those of sync.h. */
#define SYNC_HANDLER_NONE 5

/* The per-process handle of one instance, filled by SimpleLruInit. */
typedef struct SlruCtlData
{
    SlruShared shared;
    uint16 nbanks;
    bool long_segment_names;
    int sync_handler;
    /* True when every entry of page1 is older than every entry of page2. */
    bool (*PagePrecedes)(int64 page1, int64 page2);
    char Dir[SLRU_DIR_NAME_SIZE];
} SlruCtlData;

typedef SlruCtlData *SlruCtl;

/* The bank lock guarding page pageno. */
static inline LWLock *
SimpleLruGetBankLock(SlruCtl ctl, int64 pageno)
{
    int bankno = (int) (pageno % ctl->nbanks);
    return &ctl->shared->bank_locks[bankno].lock;
}

int SimpleLruAutotuneBuffers(int divisor, int max);
Size SimpleLruShmemSize(int nslots, int nlsns);
void SimpleLruInit(SlruCtl ctl, const char *name, int nslots, int nlsns, const char *subdir,
                   int buffer_tranche_id, int bank_tranche_id, int sync_handler,
                   bool long_segment_names);

/* The caller holds the page's bank lock exclusively for these three. */
int SimpleLruZeroPage(SlruCtl ctl, int64 pageno);
int SimpleLruReadPage(SlruCtl ctl, int64 pageno, bool write_ok, TransactionId xid);
void SimpleLruWritePage(SlruCtl ctl, int slotno);

/*
 * Returns the slot with the page's bank lock held: shared when the page was found valid in
 * the cache, else exclusive. The caller releases it.
 */
int SimpleLruReadPage_ReadOnly(SlruCtl ctl, int64 pageno, TransactionId xid);

bool SimpleLruDoesPhysicalPageExist(SlruCtl ctl, int64 pageno);
void SimpleLruWriteAll(SlruCtl ctl, bool allow_redirtied);
void SimpleLruTruncate(SlruCtl ctl, int64 cutoffPage);
void SlruDeleteSegment(SlruCtl ctl, int64 segno);

/* The latest page: written with a full barrier, read without one. */
static inline void
SimpleLruSetLatestPage(SlruCtl ctl, int64 pageno)
{
    __atomic_store_n(&ctl->shared->latest_page_number, (uint64) pageno, __ATOMIC_SEQ_CST);
}

typedef bool (*SlruScanCallback)(SlruCtl ctl, char *filename, int64 segpage, void *data);
bool SlruScanDirectory(SlruCtl ctl, SlruScanCallback callback, void *data);
bool SlruScanDirCbReportPresence(SlruCtl ctl, char *filename, int64 segpage, void *data);
bool SlruScanDirCbDeleteAll(SlruCtl ctl, char *filename, int64 segpage, void *data);
bool SlruScanDirCbDeleteBefore(SlruCtl ctl, char *filename, int64 segpage, void *data);

int SlruSyncFileTag(SlruCtl ctl, const FileTag *ftag, char *path);

/* Accepts multiples of 16 (0 included); otherwise sets the check detail and rejects. */
bool check_slru_buffers(const char *name, int *newval);

/*
 * When an automatic buffer-count setting reads 0, sets it to the count in use (as a computed
 * default, or as an override when a stronger source set the 0), so that it shows that count.
 */
void SlruPublishBufferCount(const char *name, int *setting, int count);

/* The path of a segment file, into path (1,024 bytes); its length. */
int SlruFileName(SlruCtl ctl, char *path, int64 segno);

/*
 * Closes a descriptor of a segment file. A variable so that tests can make closes fail;
 * CloseTransientFile otherwise.
 */
extern int (*slru_close_file)(int fd);

#endif /* ACCESS_SLRU_H */
