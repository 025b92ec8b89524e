/*
 * bench_storage.h
 *    The process a storage benchmark runs in: a scratch data directory made current, the main
 *    segment with a process entry, file access, the log started at its first segment, I/O and
 *    buffer access, and a resource owner: what every benchmark over real relation files and a
 *    real log starts with. Include after norvex.h.
 */
#ifndef BENCH_STORAGE_H
#define BENCH_STORAGE_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "../src/test/unit/support/test_shmem.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogctl.h"
#include "access/xloginsert.h"
#include "miscadmin.h"
#include "storage/aio.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/smgr.h"
#include "storage/sync.h"
#include "utils/guc.h"
#include "utils/guc_vars.h"
#include "utils/resowner.h"

/*
 * Sets the process up in a new directory /tmp/norvex_<name>_XXXXXX holding base/5, the log
 * directory and the extra directories named; returns the directory. With fsync false, file
 * syncs are skipped (a benchmark of page work, not of the disk).
 */
inline std::string
start_storage_bench(const char *name, int pool_buffers, bool fsync,
                    std::initializer_list<const char *> extra_directories,
                    TestSharedMemory **shmem)
{
    std::string pattern = std::string("/tmp/norvex_") + name + "_XXXXXX";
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

#endif /* BENCH_STORAGE_H */
