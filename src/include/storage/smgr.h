/*
 * storage/smgr.h
 *    The storage manager: the per-process table of relations whose files are in use, with
 *    their cached fork sizes, and the dispatch of every page-level file operation to the
 *    storage manager behind it (the only one stores forks as chains of 1 GB segment files).
 *
 * An entry lives from smgropen to the end of the transaction unless it is pinned (the
 * relation cache pins the entries it keeps). Releasing an entry closes its files; they are
 * reopened lazily on the next access. Every call into the manager runs with interrupts held
 * off, so that a barrier asking to close all files is never absorbed while a descriptor of
 * the entry is in use.
 */
#ifndef STORAGE_SMGR_H
#define STORAGE_SMGR_H

#include "lib/ilist.h"
#include "storage/block.h"
#include "storage/relfilelocator.h"

struct SegmentFile;
typedef struct AioHandle AioHandle;

typedef struct SMgrRelationData
{
    RelFileLocatorBackend locator;               /* hash key */
    BlockNumber target_block;                    /* insertion target of the access method */
    BlockNumber cached_sizes[MAX_FORKNUM + 1];   /* last known fork sizes; Invalid: none */
    int manager;                                 /* index into the manager table: always 0 */
    int open_segments[MAX_FORKNUM + 1];          /* open segment files per fork */
    struct SegmentFile *segment_files[MAX_FORKNUM + 1]; /* indexed by segment number */
    int pins;                                    /* 0: destroyed at transaction end */
    dring_node node;                             /* in the unpinned list while pins is 0 */
} SMgrRelationData;

typedef SMgrRelationData *SMgrRelation;

static inline bool
SmgrIsTemp(SMgrRelation reln)
{
    return RelFileLocatorBackendIsTemp(reln->locator);
}

void smgrinit(void);
SMgrRelation smgropen(RelFileLocator locator, ProcNumber backend);
void smgrpin(SMgrRelation reln);
void smgrunpin(SMgrRelation reln);
void smgrrelease(SMgrRelation reln);
void smgrclose(SMgrRelation reln);
void smgrreleaseall(void);
void smgrreleaserellocator(RelFileLocatorBackend locator);
void smgrdestroyall(void);
void AtEOXact_SMgr(void);
bool ProcessBarrierSmgrRelease(void);

bool smgrexists(SMgrRelation reln, ForkNumber forknum);
void smgrcreate(SMgrRelation reln, ForkNumber forknum, bool isRedo);
void smgrdosyncall(SMgrRelation *rels, int nrels);
void smgrdounlinkall(SMgrRelation *rels, int nrels, bool isRedo);

void smgrextend(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, const void *buffer,
                bool skipFsync);
void smgrzeroextend(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, int nblocks,
                    bool skipFsync);
bool smgrprefetch(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, int nblocks);
uint32 smgrmaxcombine(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum);
void smgrreadv(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, void **buffers,
               BlockNumber nblocks);
void smgrstartreadv(AioHandle *ioh, SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum,
                    void **buffers, BlockNumber nblocks);
void smgrwritev(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum,
                const void **buffers, BlockNumber nblocks, bool skipFsync);
void smgrwriteback(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum,
                   BlockNumber nblocks);
BlockNumber smgrnblocks(SMgrRelation reln, ForkNumber forknum);
BlockNumber smgrnblocks_cached(SMgrRelation reln, ForkNumber forknum);
void smgrtruncate(SMgrRelation reln, ForkNumber *forknum, int nforks, BlockNumber *old_nblocks,
                  BlockNumber *nblocks);
void smgrimmedsync(SMgrRelation reln, ForkNumber forknum);
void smgrregistersync(SMgrRelation reln, ForkNumber forknum);
int smgrgetfd(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, uint32 *off);

/* Removes the files of relations dropped by a committed or aborted transaction. */
void DropRelationFiles(RelFileLocator *delrels, int ndelrels, bool isRedo);

static inline void
smgrread(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, void *buffer)
{
    smgrreadv(reln, forknum, blocknum, &buffer, 1);
}

static inline void
smgrwrite(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, const void *buffer,
          bool skipFsync)
{
    smgrwritev(reln, forknum, blocknum, &buffer, 1, skipFsync);
}

#endif /* STORAGE_SMGR_H */
