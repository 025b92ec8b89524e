/*
 * xlogreader_bench.cpp
 *    Reading and replaying the log.
 *
 *  - ReplaySmallRecords: a generated log of 50,000 records with 40 bytes of main data each,
 *    read from its segment files through the read-ahead queue and the reader's decode
 *    buffer, and handed to the resource manager's redo routine, as the redo loop does.
 *    Items are records; "allocated" is the memory the reader's context gained over all
 *    passes after the first (it stays 0: decoding reuses the start of the decode buffer).
 *  - DecodeOnly: the same log read with XLogReadRecord alone.
 */
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "norvex.h"

#include "access/rmgr.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogctl.h"
#include "access/xloginsert.h"
#include "access/xlogprefetcher.h"
#include "access/xlogreader.h"
#include "access/xlogutils.h"
#include "common/dirutils.h"
#include "utils/memutils.h"
#include "../src/test/unit/support/test_shmem.h"

namespace {

constexpr int kBenchSegmentSize = 16 * 1024 * 1024;
constexpr int kBenchRecords = 50000;
constexpr XLogRecPtr kBenchStart = (XLogRecPtr) kBenchSegmentSize + SizeOfXLogLongPHD;

/* A scratch directory with a log of small records, written once. */
class GeneratedLog
{
public:
    GeneratedLog()
    {
        if (GetConfigOption("huge_pages_status", true, false) == nullptr)
            InitializeGUCOptions();
        wal_segment_size = kBenchSegmentSize;
        XLOGbuffers = 512;
        enableFsync = false;
        char pattern[] = "xlogreader_bench_XXXXXX";
        if (mkdtemp(pattern) == nullptr || getcwd(previous_, sizeof(previous_)) == nullptr)
            abort();
        directory_ = pattern;
        if (chdir(pattern) != 0 || mkdir(XLOGDIR, 0700) != 0)
            abort();
        TestShmemSettings settings;
        settings.max_connections = 20;
        shmem_ = new TestSharedMemory(settings);
        shmem_->take_process_entry();
        SetInstallXLogFileSegmentActive();
        XLogStartInsertionAt(kBenchStart, 1);
        InitXLogInsert();

        char payload[40] = {};
        /* The first record links to itself; reading starts at the second. */
        for (int i = 0; i <= kBenchRecords; i++) {
            memcpy(payload, &i, sizeof(i));
            XLogBeginInsert();
            XLogRegisterData(payload, sizeof(payload));
            XLogRecPtr end = XLogInsert(RM_XLOG_ID, XLOG_NOOP);
            if (i == 0)
                start_ = GetXLogInsertRecPtr();
            end_ = end;
        }
        XLogFlush(end_);
    }

    ~GeneratedLog()
    {
        delete shmem_;
        if (chdir(previous_) != 0)
            abort();
        rmtree(directory_.c_str(), true);
    }

    XLogRecPtr start() const { return start_; }
    XLogRecPtr end() const { return end_; }

private:
    char previous_[MAXQZPATH];
    std::string directory_;
    TestSharedMemory *shmem_;
    XLogRecPtr start_ = 0;
    XLogRecPtr end_ = 0;
};

XLogRecPtr bench_log_end = 0;

/* Whole pages from the segment files, up to the generated log's end. */
int
bench_page_read(XLogReaderState *reader, XLogRecPtr page_pos, int wanted, XLogRecPtr record_pos,
                char *destination)
{
    if (page_pos + wanted > bench_log_end)
        return -1;
    int count = (int) Min((XLogRecPtr) XLOG_BLCKSZ, bench_log_end - page_pos);
    WALReadFailure failure;
    if (!WALRead(reader, destination, page_pos, count, 1, &failure))
        return -1;
    return count;
}

XLogReaderState *
bench_reader(MemoryContext context)
{
    MemoryContext saved = MemoryContextSwitchTo(context);
    XLogReaderRoutine routine = {bench_page_read, wal_segment_open, wal_segment_close};
    XLogReaderState *reader = XLogReaderAllocate(kBenchSegmentSize, nullptr, &routine, nullptr);
    reader->segmentTimeline = 1;
    MemoryContextSwitchTo(saved);
    return reader;
}

void
ReplaySmallRecords(benchmark::State &state)
{
    GeneratedLog log;
    bench_log_end = log.end();
    MemoryContext context =
        AllocSetContextCreate(TopMemoryContext, "reader bench", MEMCTX_SIZES_DEFAULT);
    XLogReaderState *reader = bench_reader(context);
    XLogPrefetcher *prefetcher = XLogPrefetcherAllocate(reader);
    MemoryContext saved = MemoryContextSwitchTo(context);

    /* One pass first: the decode buffer is allocated at the first record. */
    char *first_error = nullptr;
    XLogPrefetcherBeginRead(prefetcher, log.start());
    while (XLogPrefetcherReadRecord(prefetcher, &first_error) != nullptr)
        ;

    int64 records = 0;
    Size allocated = 0;
    for (auto _ : state) {
        XLogPrefetcherBeginRead(prefetcher, log.start());
        Size before = MemoryContextMemAllocated(context, true);
        char *error = nullptr;
        while (XLogPrefetcherReadRecord(prefetcher, &error) != nullptr) {
            LookupRmgr(XLogRecGetRmid(reader)).rm_redo(reader);
            records++;
        }
        allocated += MemoryContextMemAllocated(context, true) - before;
    }
    state.SetItemsProcessed(records);
    state.SetBytesProcessed((int64) state.iterations() * (int64) (log.end() - log.start()));
    state.counters["allocated"] = (double) allocated;

    MemoryContextSwitchTo(saved);
    XLogPrefetcherFree(prefetcher);
    XLogReaderFree(reader);
    MemoryContextDelete(context);
}
BENCHMARK(ReplaySmallRecords)->Unit(benchmark::kMillisecond);

void
DecodeOnly(benchmark::State &state)
{
    GeneratedLog log;
    bench_log_end = log.end();
    MemoryContext context =
        AllocSetContextCreate(TopMemoryContext, "reader bench", MEMCTX_SIZES_DEFAULT);
    XLogReaderState *reader = bench_reader(context);
    MemoryContext saved = MemoryContextSwitchTo(context);

    int64 records = 0;
    for (auto _ : state) {
        XLogBeginRead(reader, log.start());
        char *error = nullptr;
        while (XLogReadRecord(reader, &error) != nullptr)
            records++;
    }
    state.SetItemsProcessed(records);

    MemoryContextSwitchTo(saved);
    XLogReaderFree(reader);
    MemoryContextDelete(context);
}
BENCHMARK(DecodeOnly)->Unit(benchmark::kMillisecond);

}  // namespace
