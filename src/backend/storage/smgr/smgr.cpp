/*
 * smgr.cpp
 *    The storage manager: the process's table of relations whose files are in use, their
 *    cached fork sizes, and the dispatch of file operations to the storage manager that
 *    holds the relation (there is one, which stores forks as segment files).
 *
 * Entries are keyed by locator and owning process and live in a private hash table, so an
 * entry's address stays valid until it is destroyed. Unpinned entries are kept on a list
 * and destroyed at the end of the transaction; pinned ones (those the relation cache keeps)
 * survive until unpinned.
 *
 * Relies on the buffer manager to drop and flush buffers, on invalidation messages to make
 * other processes close the files of a truncated or removed relation, and on the log replay
 * state for when cached sizes may be trusted. Invariants:
 *  - an entry is on the unpinned list exactly when its pin count is 0;
 *  - a cached size is either unknown or the size the fork had when it was last measured,
 *    extended or truncated by this process;
 *  - every call into the manager runs with interrupts held off, except truncation and the
 *    descriptor lookup (which callers run inside critical sections or hold off themselves).
 */
#include "norvex.h"

#include "access/xlogutils.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/md.h"
#include "storage/smgr.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/memutils.h"

/* The routines of one storage manager, in the order of the manager table's slots. */
typedef struct StorageManagerRoutines
{
    void (*init)(void);
    void (*shutdown)(void);
    void (*open)(SMgrRelation reln);
    void (*close)(SMgrRelation reln, ForkNumber forknum);
    void (*create)(SMgrRelation reln, ForkNumber forknum, bool isRedo);
    bool (*exists)(SMgrRelation reln, ForkNumber forknum);
    void (*unlink)(RelFileLocatorBackend rlocator, ForkNumber forknum, bool isRedo);
    void (*extend)(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum,
                   const void *buffer, bool skipFsync);
    void (*zeroextend)(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, int nblocks,
                       bool skipFsync);
    bool (*prefetch)(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, int nblocks);
    uint32 (*maxcombine)(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum);
    void (*readv)(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, void **buffers,
                  BlockNumber nblocks);
    void (*startreadv)(AioHandle *ioh, SMgrRelation reln, ForkNumber forknum,
                       BlockNumber blocknum, void **buffers, BlockNumber nblocks);
    void (*writev)(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum,
                   const void **buffers, BlockNumber nblocks, bool skipFsync);
    void (*writeback)(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum,
                      BlockNumber nblocks);
    BlockNumber (*nblocks)(SMgrRelation reln, ForkNumber forknum);
    void (*truncate)(SMgrRelation reln, ForkNumber forknum, BlockNumber old_blocks,
                     BlockNumber nblocks);
    void (*immedsync)(SMgrRelation reln, ForkNumber forknum);
    void (*registersync)(SMgrRelation reln, ForkNumber forknum);
    int (*fd)(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, uint32 *off);
} StorageManagerRoutines;

static const StorageManagerRoutines storage_managers[] = {
    {
        mdinit, nullptr, mdopen, mdclose, mdcreate, mdexists, mdunlink, mdextend, mdzeroextend,
        mdprefetch, mdmaxcombine, mdreadv, mdstartreadv, mdwritev, mdwriteback, mdnblocks, mdtruncate,
        mdimmedsync, mdregistersync, mdfd,
    },
};

static const int storage_manager_count = lengthof(storage_managers);

static DynamicHashTable *smgr_relations = nullptr;
static dring_head unpinned_relations;

/* Runs one call into a manager with interrupts held off. */
#define MANAGER_CALL(reln, routine, ...)                                         \
    do {                                                                         \
        HOLD_INTERRUPTS();                                                       \
        storage_managers[(reln)->manager].routine(__VA_ARGS__);                  \
        RESUME_INTERRUPTS();                                                     \
    } while (0)

/* ----------------------------------------------------------------
 * Set-up
 * ----------------------------------------------------------------
 */

static void
smgrshutdown(int code, Datum arg)
{
    for (int i = 0; i < storage_manager_count; i++)
        if (storage_managers[i].shutdown != nullptr)
            storage_managers[i].shutdown();
}

void
smgrinit(void)
{
    for (int i = 0; i < storage_manager_count; i++)
        if (storage_managers[i].init != nullptr)
            storage_managers[i].init();

    on_proc_exit(smgrshutdown, 0);
}

/* ----------------------------------------------------------------
 * Entries
 * ----------------------------------------------------------------
 */

SMgrRelation
smgropen(RelFileLocator locator, ProcNumber backend)
{
    if (smgr_relations == nullptr) {
        HashControl control;

        memset(&control, 0, sizeof(control));
        control.key_size = sizeof(RelFileLocatorBackend);
        control.entry_size = sizeof(SMgrRelationData);
        control.context = TopMemoryContext;
        smgr_relations = hash_create("smgr relation table", 400, &control,
                                     HASHFLAG_ELEM | HASHFLAG_BLOBS | HASHFLAG_CONTEXT);
        dring_init(&unpinned_relations);
    }

    RelFileLocatorBackend key;
    memset(&key, 0, sizeof(key)); /* the whole key is hashed */
    key.locator = locator;
    key.backend = backend;

    bool found;
    SMgrRelation reln =
        (SMgrRelation) hash_search(smgr_relations, &key, HASHACT_ENTER, &found);
    if (!found) {
        reln->target_block = InvalidBlockNumber;
        for (int fork = 0; fork <= MAX_FORKNUM; fork++)
            reln->cached_sizes[fork] = InvalidBlockNumber;
        reln->manager = 0;
        reln->pins = 0;
        dring_insert_last(&unpinned_relations, &reln->node);
        storage_managers[reln->manager].open(reln);
    }
    return reln;
}

void
smgrpin(SMgrRelation reln)
{
    if (reln->pins == 0)
        dring_unlink(&reln->node);
    reln->pins++;
}

void
smgrunpin(SMgrRelation reln)
{
    Assert(reln->pins > 0);
    reln->pins--;
    if (reln->pins == 0)
        dring_insert_last(&unpinned_relations, &reln->node);
}

/* Closes every fork's files, keeping the entry. */
static void
close_all_forks(SMgrRelation reln)
{
    for (int fork = 0; fork <= MAX_FORKNUM; fork++)
        MANAGER_CALL(reln, close, reln, (ForkNumber) fork);
}

void
smgrrelease(SMgrRelation reln)
{
    close_all_forks(reln);
    for (int fork = 0; fork <= MAX_FORKNUM; fork++)
        reln->cached_sizes[fork] = InvalidBlockNumber;
    reln->target_block = InvalidBlockNumber;
}

void
smgrclose(SMgrRelation reln)
{
    smgrrelease(reln);
}

/* Closes the entry's files and removes it; it must not be pinned. */
static void
smgrdestroy(SMgrRelation reln)
{
    Assert(reln->pins == 0);

    close_all_forks(reln);
    dring_unlink(&reln->node);
    if (hash_search(smgr_relations, &reln->locator, HASHACT_REMOVE, nullptr) == nullptr)
        elog(ERROR, "SMgrRelation hashtable corrupted");
}

void
smgrreleaseall(void)
{
    if (smgr_relations == nullptr)
        return;

    HashScanStatus scan;
    hash_seq_init(&scan, smgr_relations);
    while (SMgrRelation reln = (SMgrRelation) hash_seq_search(&scan))
        smgrrelease(reln);
}

void
smgrreleaserellocator(RelFileLocatorBackend locator)
{
    if (smgr_relations == nullptr)
        return;

    RelFileLocatorBackend key;
    memset(&key, 0, sizeof(key));
    key.locator = locator.locator;
    key.backend = locator.backend;
    SMgrRelation reln = (SMgrRelation) hash_search(smgr_relations, &key, HASHACT_FIND, nullptr);
    if (reln != nullptr)
        smgrrelease(reln);
}

void
smgrdestroyall(void)
{
    if (smgr_relations == nullptr)
        return;

    /* Each destruction unlinks the entry, so the list empties from the front. */
    while (!dring_is_empty(&unpinned_relations)) {
        SMgrRelation reln =
            dring_container(SMgrRelationData, node, dring_first(&unpinned_relations));
        smgrdestroy(reln);
    }
}

void
AtEOXact_SMgr(void)
{
    smgrdestroyall();
}

bool
ProcessBarrierSmgrRelease(void)
{
    smgrreleaseall();
    return true;
}

/* ----------------------------------------------------------------
 * Forks as a whole
 * ----------------------------------------------------------------
 */

bool
smgrexists(SMgrRelation reln, ForkNumber forknum)
{
    HOLD_INTERRUPTS();
    bool exists = storage_managers[reln->manager].exists(reln, forknum);
    RESUME_INTERRUPTS();
    return exists;
}

void
smgrcreate(SMgrRelation reln, ForkNumber forknum, bool isRedo)
{
    MANAGER_CALL(reln, create, reln, forknum, isRedo);
}

void
smgrdosyncall(SMgrRelation *rels, int nrels)
{
    if (nrels == 0)
        return;

    FlushRelationsAllBuffers(rels, nrels);

    for (int i = 0; i < nrels; i++) {
        for (int fork = 0; fork <= MAX_FORKNUM; fork++) {
            if (smgrexists(rels[i], (ForkNumber) fork))
                MANAGER_CALL(rels[i], immedsync, rels[i], (ForkNumber) fork);
        }
    }
}

void
smgrdounlinkall(SMgrRelation *rels, int nrels, bool isRedo)
{
    if (nrels == 0)
        return;

    /* Buffers first, so that nobody writes the files back after they are gone. */
    DropRelationsAllBuffers(rels, nrels);

    /* The keys outlive the entries' files. */
    RelFileLocatorBackend *locators =
        (RelFileLocatorBackend *) palloc(sizeof(RelFileLocatorBackend) * nrels);
    for (int i = 0; i < nrels; i++) {
        locators[i] = rels[i]->locator;
        close_all_forks(rels[i]);
    }

    /* Other processes must close their descriptors of the files before they go. */
    for (int i = 0; i < nrels; i++)
        CacheInvalidateSmgr(locators[i]);

    for (int i = 0; i < nrels; i++) {
        int manager = rels[i]->manager;

        HOLD_INTERRUPTS();
        for (int fork = 0; fork <= MAX_FORKNUM; fork++)
            storage_managers[manager].unlink(locators[i], (ForkNumber) fork, isRedo);
        RESUME_INTERRUPTS();
    }
    pfree(locators);
}

void
DropRelationFiles(RelFileLocator *delrels, int ndelrels, bool isRedo)
{
    SMgrRelation *rels = (SMgrRelation *) palloc(sizeof(SMgrRelation) * ndelrels);

    for (int i = 0; i < ndelrels; i++) {
        rels[i] = smgropen(delrels[i], INVALID_PROC_NUMBER);
        if (isRedo) {
            for (int fork = 0; fork <= MAX_FORKNUM; fork++)
                XLogDropRelation(delrels[i], (ForkNumber) fork);
        }
    }

    smgrdounlinkall(rels, ndelrels, isRedo);

    for (int i = 0; i < ndelrels; i++)
        smgrclose(rels[i]);
    pfree(rels);
}

/* ----------------------------------------------------------------
 * Blocks
 * ----------------------------------------------------------------
 */

void
smgrextend(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, const void *buffer,
           bool skipFsync)
{
    MANAGER_CALL(reln, extend, reln, forknum, blocknum, buffer, skipFsync);

    /* Only an extension right at the known end keeps the cached size known. */
    if (reln->cached_sizes[forknum] == blocknum)
        reln->cached_sizes[forknum] = blocknum + 1;
    else
        reln->cached_sizes[forknum] = InvalidBlockNumber;
}

void
smgrzeroextend(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, int nblocks,
               bool skipFsync)
{
    MANAGER_CALL(reln, zeroextend, reln, forknum, blocknum, nblocks, skipFsync);

    if (reln->cached_sizes[forknum] == blocknum)
        reln->cached_sizes[forknum] = blocknum + nblocks;
    else
        reln->cached_sizes[forknum] = InvalidBlockNumber;
}

bool
smgrprefetch(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, int nblocks)
{
    HOLD_INTERRUPTS();
    bool result = storage_managers[reln->manager].prefetch(reln, forknum, blocknum, nblocks);
    RESUME_INTERRUPTS();
    return result;
}

uint32
smgrmaxcombine(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum)
{
    HOLD_INTERRUPTS();
    uint32 result = storage_managers[reln->manager].maxcombine(reln, forknum, blocknum);
    RESUME_INTERRUPTS();
    return result;
}

void
smgrreadv(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, void **buffers,
          BlockNumber nblocks)
{
    MANAGER_CALL(reln, readv, reln, forknum, blocknum, buffers, nblocks);
}

void
smgrstartreadv(AioHandle *ioh, SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum,
               void **buffers, BlockNumber nblocks)
{
    MANAGER_CALL(reln, startreadv, ioh, reln, forknum, blocknum, buffers, nblocks);
}

void
smgrwritev(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, const void **buffers,
           BlockNumber nblocks, bool skipFsync)
{
    MANAGER_CALL(reln, writev, reln, forknum, blocknum, buffers, nblocks, skipFsync);
}

void
smgrwriteback(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, BlockNumber nblocks)
{
    MANAGER_CALL(reln, writeback, reln, forknum, blocknum, nblocks);
}

BlockNumber
smgrnblocks(SMgrRelation reln, ForkNumber forknum)
{
    /* Outside replay another process may have extended the fork: always ask. */
    BlockNumber cached = smgrnblocks_cached(reln, forknum);
    if (cached != InvalidBlockNumber)
        return cached;

    HOLD_INTERRUPTS();
    BlockNumber result = storage_managers[reln->manager].nblocks(reln, forknum);
    RESUME_INTERRUPTS();

    reln->cached_sizes[forknum] = result;
    return result;
}

BlockNumber
smgrnblocks_cached(SMgrRelation reln, ForkNumber forknum)
{
    /* During replay only this process changes relation sizes. */
    if (InRecovery && reln->cached_sizes[forknum] != InvalidBlockNumber)
        return reln->cached_sizes[forknum];
    return InvalidBlockNumber;
}

void
smgrtruncate(SMgrRelation reln, ForkNumber *forknum, int nforks, BlockNumber *old_nblocks,
             BlockNumber *nblocks)
{
    /* Buffers of the cut blocks must go first: they could otherwise be written back. */
    DropRelationBuffers(reln, forknum, nforks, nblocks);

    /* Other processes drop their cached sizes and descriptors. */
    CacheInvalidateSmgr(reln->locator);

    for (int i = 0; i < nforks; i++) {
        reln->cached_sizes[forknum[i]] = InvalidBlockNumber;
        storage_managers[reln->manager].truncate(reln, forknum[i], old_nblocks[i], nblocks[i]);

        /* A truncation refused during replay leaves the larger size. */
        reln->cached_sizes[forknum[i]] = Min(old_nblocks[i], nblocks[i]);
    }
}

void
smgrimmedsync(SMgrRelation reln, ForkNumber forknum)
{
    MANAGER_CALL(reln, immedsync, reln, forknum);
}

void
smgrregistersync(SMgrRelation reln, ForkNumber forknum)
{
    MANAGER_CALL(reln, registersync, reln, forknum);
}

int
smgrgetfd(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, uint32 *off)
{
    return storage_managers[reln->manager].fd(reln, forknum, blocknum, off);
}
