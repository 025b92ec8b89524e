/*
 * syncscan.cpp
 *    Synchronised sequential scans: where scans of large tables currently are, so that a
 *    new scan of the same table can join them and share their buffer reads.
 *
 * A fixed table of 20 positions in the main segment, kept as a doubly linked list in order
 * of last use; a relation not found takes over the least recently used entry. Entries are
 * never removed, only reused.
 *
 * Invariants: the list always links all 20 items, head first; it is changed only under the
 * "SyncScan" lock. Reporting never waits for the lock and happens only every 16th block, so a
 * missed report only makes a joining scan start a little behind.
 */
#include "norvex.h"

#include "access/syncscan.h"
#include "miscadmin.h"
#include "storage/lwlock.h"
#include "storage/lwlocknames.h"
#include "storage/shmem.h"

#define SYNC_SCAN_NELEM 20
/* Report every this many blocks. */
#define SYNC_SCAN_REPORT_INTERVAL 16

typedef struct ss_scan_location_t
{
    RelFileLocator locator;
    BlockNumber location;
} ss_scan_location_t;

typedef struct ss_lru_item_t
{
    struct ss_lru_item_t *prev;
    struct ss_lru_item_t *next;
    ss_scan_location_t location;
} ss_lru_item_t;

typedef struct ss_scan_locations_t
{
    ss_lru_item_t *head;
    ss_lru_item_t *tail;
    ss_lru_item_t items[SYNC_SCAN_NELEM];
} ss_scan_locations_t;

StaticAssertDecl(sizeof(ss_scan_locations_t) == 656, "the position table is 656 bytes");

static ss_scan_locations_t *scan_locations = nullptr;

Size
SyncScanShmemSize(void)
{
    return sizeof(ss_scan_locations_t);
}

void
SyncScanShmemInit(void)
{
    bool found;
    scan_locations =
        (ss_scan_locations_t *) ShmemInitStruct("Sync Scan Locations List", SyncScanShmemSize(),
                                                &found);
    if (found || IsUnderOverhold)
        return;

    scan_locations->head = &scan_locations->items[0];
    scan_locations->tail = &scan_locations->items[SYNC_SCAN_NELEM - 1];
    for (int i = 0; i < SYNC_SCAN_NELEM; i++) {
        ss_lru_item_t *item = &scan_locations->items[i];
        item->location.locator = {0, 0, 0};
        item->location.location = InvalidBlockNumber;
        item->prev = i > 0 ? &scan_locations->items[i - 1] : nullptr;
        item->next = i < SYNC_SCAN_NELEM - 1 ? &scan_locations->items[i + 1] : nullptr;
    }
}

/*
 * The entry of the relation, moved to the head of the list (the least recently used one is
 * taken over when the relation has none); with set, its position becomes location.
 */
static BlockNumber
sync_scan_search(RelFileLocator locator, BlockNumber location, bool set)
{
    ss_lru_item_t *item = scan_locations->head;
    for (;;) {
        bool match = RelFileLocatorEquals(item->location.locator, locator);
        if (match || item->next == nullptr) {
            if (!match) {
                item->location.locator = locator;
                item->location.location = location;
            } else if (set) {
                item->location.location = location;
            }
            if (item != scan_locations->head) {
                /* Unlink, then push at the head. */
                if (item == scan_locations->tail)
                    scan_locations->tail = item->prev;
                item->prev->next = item->next;
                if (item->next != nullptr)
                    item->next->prev = item->prev;
                item->prev = nullptr;
                item->next = scan_locations->head;
                scan_locations->head->prev = item;
                scan_locations->head = item;
            }
            return item->location.location;
        }
        item = item->next;
    }
}

BlockNumber
ss_get_location(Relation relation, BlockNumber block_count)
{
    LWLockAcquire(SyncScanLock, LWMODE_EXCLUSIVE);
    BlockNumber start = sync_scan_search(relation->locator, 0, false);
    LWLockRelease(SyncScanLock);

    /* A position at or past the end means the table shrank since it was reported. */
    if (start >= block_count)
        return 0;
    return start;
}

void
ss_report_location(Relation relation, BlockNumber location)
{
    if (location % SYNC_SCAN_REPORT_INTERVAL != 0)
        return;
    if (LWLockConditionalAcquire(SyncScanLock, LWMODE_EXCLUSIVE)) {
        sync_scan_search(relation->locator, location, true);
        LWLockRelease(SyncScanLock);
    }
}
