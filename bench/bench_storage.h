/*
 * bench_storage.h
 *    The process a storage benchmark runs in: a scratch data directory made current, the main
 *    segment with a process entry, file access, the log started at its first segment, I/O and
 *    buffer access, and a resource owner: what every benchmark over real relation files and a
 *    real log starts with; and for benchmarks that write rows, a process that runs
 *    transactions. Include after norvex.h.
 */
#ifndef BENCH_STORAGE_H
#define BENCH_STORAGE_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "../src/test/unit/support/test_shmem.h"
#include "access/clog.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogctl.h"
#include "access/xloginsert.h"
#include "miscadmin.h"
#include "storage/aio.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/smgr.h"
#include "storage/sync.h"
#include "utils/guc.h"
#include "utils/guc_vars.h"
#include "utils/portal.h"
#include "utils/resowner.h"
#include "../src/test/unit/support/scratch_root.h"

/*
 * Sets the process up in a new directory norvex_<name>_XXXXXX below the temporary directory,
 * holding base/5, the log directory and the extra directories named; returns the directory.
 * With fsync false, file syncs are skipped (a benchmark of page work, not of the disk).
 */
inline std::string
start_storage_bench(const char *name, int pool_buffers, bool fsync,
                    std::initializer_list<const char *> extra_directories,
                    TestSharedMemory **shmem)
{
    std::string pattern = scratch_parent() + "/norvex_" + name + "_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0)
        abort();
    for (const char *dir : {"base", "base/5", XLOGDIR})
        if (mkdir(dir, 0700) != 0)
            abort();
    for (const char *dir : extra_directories)
        if (mkdir(dir, 0700) != 0)
            abort();
    InitializeGUCOptions();
    NBuffers = pool_buffers;
    wal_segment_size = 16 * 1024 * 1024;
    XLOGbuffers = 512;
    enableFsync = fsync;
    *shmem = new TestSharedMemory();
    (*shmem)->take_process_entry();
    InitFileAccess();
    smgrinit();
    InitSync();
    SetInstallXLogFileSegmentActive();
    XLogStartInsertionAt((XLogRecPtr) wal_segment_size + SizeOfXLogLongPHD, 1);
    InitXLogInsert();
    qzaio_init_backend();
    InitBufferManagerAccess();
    CurrentResourceOwner = ResourceOwnerCreate(nullptr, "bench");
    return pattern;
}

/*
 * start_storage_bench with the transaction status directories (no file syncs), then what
 * transactions that write need: lock access, a new commit log, and transaction ids from
 * 1001 with the wrap-around limits far away, as start-up computes them. The caller starts
 * its transaction.
 */
inline std::string
start_transaction_bench(const char *name, int pool_buffers, TestSharedMemory **shmem)
{
    std::string directory = start_storage_bench(name, pool_buffers, false,
                                                {"qz_xact", "qz_subtrans", "qz_commit_ts",
                                                 "qz_multixact", "qz_multixact/offsets",
                                                 "qz_multixact/members"},
                                                shmem);
    InitProcessPhase2();
    /* A transaction id is also a lock in the lock manager. */
    InitLockManagerAccess();
    BootStrapCLOG();
    TransamVariables->latestCompletedFullXid = FullTransactionIdFromU64(1000);
    TransamVariables->nextFullXid = FullTransactionIdFromU64(1001);
    SetTransactionIdLimit(FirstNormalTransactionId, 1);
    EnablePortalManager();
    return directory;
}

#endif /* BENCH_STORAGE_H */
