/*
 * storage/md.h
 *    The storage manager of relation forks as chains of segment files of RELSEG_SIZE blocks:
 *    the routines the storage manager dispatches to, and the sync-request handler of relation
 *    segments.
 */
#ifndef STORAGE_MD_H
#define STORAGE_MD_H

#include "storage/aio.h"
#include "storage/smgr.h"
#include "storage/sync.h"

/* One open segment file of a fork. */
typedef struct SegmentFile
{
    File file;
    BlockNumber segment;
} SegmentFile;

void mdinit(void);
void mdopen(SMgrRelation reln);
void mdclose(SMgrRelation reln, ForkNumber forknum);
void mdcreate(SMgrRelation reln, ForkNumber forknum, bool isRedo);
bool mdexists(SMgrRelation reln, ForkNumber forknum);
void mdunlink(RelFileLocatorBackend rlocator, ForkNumber forknum, bool isRedo);
void mdextend(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, const void *buffer,
              bool skipFsync);
void mdzeroextend(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, int nblocks,
                  bool skipFsync);
bool mdprefetch(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, int nblocks);
uint32 mdmaxcombine(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum);
void mdreadv(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, void **buffers,
             BlockNumber nblocks);
void mdstartreadv(AioHandle *ioh, SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum,
                  void **buffers, BlockNumber nblocks);
void mdwritev(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, const void **buffers,
              BlockNumber nblocks, bool skipFsync);
void mdwriteback(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum,
                 BlockNumber nblocks);
BlockNumber mdnblocks(SMgrRelation reln, ForkNumber forknum);
void mdtruncate(SMgrRelation reln, ForkNumber forknum, BlockNumber old_blocks,
                BlockNumber nblocks);
void mdimmedsync(SMgrRelation reln, ForkNumber forknum);
void mdregistersync(SMgrRelation reln, ForkNumber forknum);
int mdfd(SMgrRelation reln, ForkNumber forknum, BlockNumber blocknum, uint32 *off);

/* The completion callbacks of asynchronous reads of segment files. */
extern const AioHandleCallbacks aio_md_readv_cb;

/* Cancels the pending syncs and removals of a database being dropped. */
void ForgetDatabaseSyncRequests(Oid dbid);

/* The sync handler of relation segments. */
int mdsyncfiletag(const FileTag *ftag, char *path);
int mdunlinkfiletag(const FileTag *ftag, char *path);
bool mdfiletagmatches(const FileTag *ftag, const FileTag *candidate);

#endif /* STORAGE_MD_H */
