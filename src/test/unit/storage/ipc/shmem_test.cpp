/*
 * shmem_test.cpp
 *    The main segment from the inside: its size from the registry and the computed
 *    settings, the allocator's granularity and exhaustion, named structures (found again,
 *    wrong size, 47-byte names, no room), a child's attachment, overflow-checked sizes,
 *    module requests and the allocation listing.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <set>
#include <string>
#include <vector>

#include "error_capture.h"
#include "forked_child.h"
#include "storage/ipc.h"
#include "storage/shmem.h"
#include "test_shmem.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"

namespace {

QZShmemHeader *
segment_header(void)
{
    return (QZShmemHeader *) UsedShmemSegAddr;
}

/* The message of the ERROR body raises, with whatever locks it left held still held. */
template <typename Body>
std::string
error_of(Body body)
{
    MemoryContext caller_context = CurrentMemoryContext;
    std::string message;

    QZ_TRY();
    {
        body();
    }
    QZ_CATCH();
    {
        MemoryContextSwitchTo(caller_context);
        ErrorData *error = CopyErrorData();
        FlushErrorState();
        message = error->message;
        FreeErrorData(error);
    }
    QZ_END_TRY();
    return message;
}

TEST(ShmemRegistry, FortyTwoSizeTermsAndFortyCreationSteps)
{
    EXPECT_EQ(NumShmemAreas, 42);
    std::set<int> steps;
    for (int i = 0; i < NumShmemAreas; i++) {
        if (ShmemAreas[i].init_step != 0)
            EXPECT_TRUE(steps.insert(ShmemAreas[i].init_step).second)
                << ShmemAreas[i].name << " repeats step " << ShmemAreas[i].init_step;
    }
    EXPECT_EQ(steps.size(), 40u);
    EXPECT_EQ(*steps.begin(), 1);
    EXPECT_EQ(*steps.rbegin(), 40);

    /* The ends of both orders. */
    EXPECT_STREQ(ShmemAreas[0].name, "slack");
    EXPECT_EQ(ShmemAreas[0].size(), 100000u);
    EXPECT_STREQ(ShmemAreas[NumShmemAreas - 1].name, "Aio");
    for (int i = 0; i < NumShmemAreas; i++) {
        if (ShmemAreas[i].init_step == 1)
            EXPECT_STREQ(ShmemAreas[i].name, "LWLock");
        if (ShmemAreas[i].init_step == 2)
            EXPECT_STREQ(ShmemAreas[i].name, "ShmemIndex");
        if (ShmemAreas[i].init_step == 16) {
            EXPECT_STREQ(ShmemAreas[i].name, "ProcGlobal");
            EXPECT_TRUE(ShmemAreas[i].creator_only);
        }
    }
}

TEST(ShmemSettings, ComputedFromTheSettings)
{
    TestShmemSettings settings;
    settings.max_connections = 20;
    settings.autovacuum_worker_slots = 5;
    settings.max_worker_processes = 4;
    settings.max_wal_senders = 3;
    TestSharedMemory shmem(settings);

    EXPECT_EQ(MaxBackends, 34);
    InitializeShmemGUCs();
    EXPECT_STREQ(GetConfigOption("num_os_semaphores", false, false), "72");
    EXPECT_STREQ(GetConfigOption("shared_memory_size_in_huge_pages", false, false), "-1");

    int semaphores = 0;
    Size size = CalculateShmemSize(&semaphores);
    EXPECT_EQ(semaphores, 72);
    EXPECT_EQ(size % 8192, 0u);
    EXPECT_EQ(segment_header()->totalsize, size) << "the segment has the computed size";
    std::string megabytes = std::to_string((size + 1048575) / 1048576);
    EXPECT_EQ(GetConfigOption("shared_memory_size", false, false), megabytes);
}

/* Raises the add-in total so that the sum of the terms is a whole number of blocks. */
static Size pad_to_block = 0;

void
request_padding(void)
{
    RequestAddinShmemSpace(pad_to_block);
}

TEST(ShmemSettings, WholeNumberOfBlocksStillGrowsByOneBlock)
{
    TestSharedMemory shmem;
    /* The request total stays for the process's life: a child of its own makes it. */
    ForkedChild child([](ForkedChild &parent) {
        Size terms = 0;
        for (int i = 0; i < NumShmemAreas; i++)
            terms += ShmemAreas[i].size();
        pad_to_block = 8192 - terms % 8192;
        shmem_request_hook = request_padding;
        process_shmem_requests();
        Size size = CalculateShmemSize(nullptr);
        return size == terms + pad_to_block + 8192 ? 0 : 1;
    });
    EXPECT_EQ(child.wait(), 0);
}

TEST(ShmemSettings, RequestOutsideTheHookEndsTheProcess)
{
    EXPECT_EXIT(
        {
            MyProcPid = getpid();
            RequestAddinShmemSpace(1000);
        },
        testing::ExitedWithCode(1),
        "FATAL:  cannot request additional shared memory outside shmem_request_hook");
}

TEST(ShmemArithmetic, OverflowIsAnErrorNotAWrap)
{
    struct Case
    {
        bool multiply;
        Size a;
        Size b;
        Size result; /* 0 with overflow set when it fails */
        bool overflows;
    };
    const Case cases[] = {
        {false, 1, 2, 3, false},
        {false, SIZE_MAX, 0, SIZE_MAX, false},
        {false, SIZE_MAX, 1, 0, true},
        {true, 0, SIZE_MAX, 0, false},
        {true, SIZE_MAX, 0, 0, false},
        {true, (Size) 1 << 32, (Size) 1 << 31, (Size) 1 << 63, false},
        {true, (Size) 1 << 33, (Size) 1 << 32, 0, true},
    };
    for (const Case &c : cases) {
        Size result = 0;
        std::string message = error_of([&] { result = c.multiply ? mul_size(c.a, c.b)
                                                                 : add_size(c.a, c.b); });
        if (c.overflows) {
            EXPECT_EQ(message, "requested shared memory size overflows size_t") << c.a << " " << c.b;
        } else {
            EXPECT_EQ(message, "") << c.a << " " << c.b;
            EXPECT_EQ(result, c.result) << c.a << " " << c.b;
        }
    }
}

class ShmemTest : public testing::Test
{
protected:
    TestSharedMemory shmem_;
};

TEST_F(ShmemTest, AllocationsTakeWholeCacheLines)
{
    QZShmemHeader *header = segment_header();
    struct Case
    {
        bool unlocked;
        Size request;
        Size consumed;
    };
    /* The unlocked ones last: they leave the free offset off a line boundary. */
    const Case cases[] = {
        {false, 1, 128}, {false, 128, 128}, {false, 129, 256}, {false, 0, 0},
        {true, 1, 8},    {true, 8, 8},      {true, 9, 16},
    };
    for (const Case &c : cases) {
        Size before = header->freeoffset;
        void *address = c.unlocked ? ShmemAllocUnlocked(c.request) : ShmemAlloc(c.request);
        EXPECT_EQ(header->freeoffset - before, c.consumed) << c.request;
        EXPECT_EQ((char *) address, (char *) header + before);
        if (!c.unlocked)
            EXPECT_EQ((uintptr_t) address % 128, 0u) << c.request;
        EXPECT_TRUE(ShmemAddrIsValid(address) || c.consumed == 0);
    }
    EXPECT_TRUE(ShmemAddrIsValid(header));
    EXPECT_FALSE(ShmemAddrIsValid((char *) header + header->totalsize));
    EXPECT_FALSE(ShmemAddrIsValid((char *) header - 1));
}

TEST_F(ShmemTest, ExhaustionQuotesTheRequestedSize)
{
    QZShmemHeader *header = segment_header();
    Size left = header->totalsize - header->freeoffset;

    EXPECT_EQ(ShmemAllocNoError(left + 1), nullptr);
    EXPECT_EQ(error_of([&] { ShmemAlloc(left + 1); }),
              "out of shared memory (" + std::to_string(left + 1) + " bytes requested)");
    EXPECT_EQ(error_of([&] { ShmemAllocUnlocked(left + 1); }),
              "out of shared memory (" + std::to_string(MAXALIGN(left + 1)) + " bytes requested)");
    EXPECT_TRUE(SpinLockFree(ShmemLock)) << "the allocator's lock is free again";
    /* What failed took nothing: the rest is still there. */
    EXPECT_NE(ShmemAlloc(left), nullptr);
}

TEST_F(ShmemTest, NamedStructuresAreFoundAgain)
{
    bool found = true;
    void *first = ShmemInitStruct("test structure", 1000, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ((uintptr_t) first % 128, 0u);

    void *again = ShmemInitStruct("test structure", 1000, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(again, first);

    EXPECT_EQ(error_of([&] { ShmemInitStruct("test structure", 2000, &found); }),
              "ShmemIndex entry size is wrong for data structure \"test structure\": "
              "expected 2000, actual 1000");
    EXPECT_FALSE(LWLockHeldByMe(ShmemIndexLock)) << "released before the error";

    /* Only the first 47 bytes of a name count. */
    std::string common(47, 'n');
    void *long_one = ShmemInitStruct((common + "first").c_str(), 64, &found);
    EXPECT_FALSE(found);
    void *long_two = ShmemInitStruct((common + "second").c_str(), 64, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(long_one, long_two);
}

TEST_F(ShmemTest, StructureWithoutRoomLeavesNoEntry)
{
    QZShmemHeader *header = segment_header();
    Size too_big = header->totalsize;
    bool found;

    EXPECT_EQ(error_of([&] { ShmemInitStruct("too big", too_big, &found); }),
              "not enough shared memory for data structure \"too big\" (" +
                  std::to_string(too_big) + " bytes requested)");
    EXPECT_FALSE(LWLockHeldByMe(ShmemIndexLock));

    /* The failed name is free for a structure that fits. */
    ShmemInitStruct("too big", 64, &found);
    EXPECT_FALSE(found);
}

struct ListedRows
{
    std::vector<ShmemAllocationRow> rows;
    std::vector<std::string> names;
};

void
collect_row(const ShmemAllocationRow *row, void *arg)
{
    ListedRows *listed = (ListedRows *) arg;
    listed->rows.push_back(*row);
    listed->names.push_back(row->name != nullptr ? row->name : "(null)");
}

TEST_F(ShmemTest, ListingAddsUpToTheSegment)
{
    bool found;
    ShmemInitStruct("listed structure", 300, &found);
    ListedRows listed;
    ShmemForEachAllocation(collect_row, &listed);

    ASSERT_GE(listed.rows.size(), 3u);
    QZShmemHeader *header = segment_header();
    int64 total = 0;
    int64 named = 0;
    for (size_t i = 0; i < listed.rows.size(); i++) {
        total += listed.rows[i].allocated_size;
        if (i + 2 < listed.rows.size())
            named += listed.rows[i].allocated_size;
    }
    EXPECT_EQ(total, (int64) header->totalsize);

    const ShmemAllocationRow &anonymous = listed.rows[listed.rows.size() - 2];
    EXPECT_STREQ(anonymous.name, "<anonymous>");
    EXPECT_FALSE(anonymous.has_offset);
    EXPECT_EQ(anonymous.size, (int64) header->freeoffset - named);

    const ShmemAllocationRow &unused = listed.rows.back();
    EXPECT_EQ(unused.name, nullptr);
    EXPECT_EQ(unused.offset, (int64) header->freeoffset);
    EXPECT_EQ(unused.size, (int64) (header->totalsize - header->freeoffset));

    std::set<std::string> names(listed.names.begin(), listed.names.end());
    for (const char *name : {"Proc Header", "QZPROC structures", "Fast-Path Lock Array",
                             "ProcStructLock spinlock", "PMSignalState", "listed structure"})
        EXPECT_EQ(names.count(name), 1u) << name;
    for (const ShmemAllocationRow &row : listed.rows) {
        if (row.name != nullptr && strcmp(row.name, "listed structure") == 0) {
            EXPECT_EQ(row.size, 300);
            EXPECT_EQ(row.allocated_size, 384);
        }
    }
}

/* The offsets follow the creation order: the lock array, the index, then the areas. */
TEST_F(ShmemTest, LayoutFollowsTheCreationOrder)
{
    ListedRows listed;
    ShmemForEachAllocation(collect_row, &listed);
    auto offset_of = [&](const char *name) {
        for (const ShmemAllocationRow &row : listed.rows)
            if (row.name != nullptr && strcmp(row.name, name) == 0)
                return row.offset;
        return (int64) -1;
    };
    char *base = (char *) segment_header();
    int64 locks = (char *) MainLWLockArray - base;
    int64 index = (char *) segment_header()->index - base;

    EXPECT_EQ((uintptr_t) MainLWLockArray % 128, 0u);
    EXPECT_LT(locks, index);
    EXPECT_LT(index, offset_of("Proc Header"));
    EXPECT_LT(offset_of("Proc Header"), offset_of("QZPROC structures"));
    EXPECT_LT(offset_of("QZPROC structures"), offset_of("Fast-Path Lock Array"));
    EXPECT_LT(offset_of("Fast-Path Lock Array"), offset_of("ProcStructLock spinlock"));
    EXPECT_LT(offset_of("ProcStructLock spinlock"), offset_of("PMSignalState"));
}

/* A child maps the segment and attaches to every structure, as one started by exec does. */
TEST_F(ShmemTest, ChildAttachesToWhatTheCreatorMade)
{
    bool found;
    char *made = (char *) ShmemInitStruct("made by the creator", 256, &found);
    strcpy(made, "creator");
    QZPROC *procs = ProcGlobal->allProcs;

    ForkedChild child([&](ForkedChild &parent) {
        /* A fresh view of the segment, then every creation step, which only attaches. */
        IsUnderOverhold = true;
        InitShmemAccess(segment_header());
        AttachSharedMemoryStructs();
        bool child_found;
        char *seen = (char *) ShmemInitStruct("made by the creator", 256, &child_found);
        if (!child_found || seen != made || strcmp(seen, "creator") != 0)
            return 1;
        if (ProcGlobal->allProcs != procs)
            return 2;
        char *own = (char *) ShmemInitStruct("made by the child", 64, &child_found);
        if (child_found)
            return 3;
        strcpy(own, "child");
        return 0;
    });
    EXPECT_EQ(child.wait(), 0);

    char *from_child = (char *) ShmemInitStruct("made by the child", 64, &found);
    EXPECT_TRUE(found);
    EXPECT_STREQ(from_child, "child");
}

/* No NUMA support here: the test answers false, the listing by node refuses. */
TEST(ShmemNuma, NotAvailableOnThisPlatform)
{
    LOCAL_FCINFO(fcinfo, 0);
    InitFunctionCallRecord(*fcinfo, nullptr, 0, InvalidOid, nullptr, nullptr);
    EXPECT_FALSE(DatumGetBool(qz_numa_available(fcinfo)));

    InitFunctionCallRecord(*fcinfo, nullptr, 0, InvalidOid, nullptr, nullptr);
    ErrorData *error = capture_error([&] { qz_get_shmem_allocations_numa(fcinfo); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "libnuma initialization failed or NUMA is not supported on this platform");
    FreeErrorData(error);

    EXPECT_EQ(qz_get_shmem_pagesize(), (Size) sysconf(_SC_PAGESIZE));
    static_assert(sizeof(LWLockPadded) == 128, "every main-array lock has a line of its own");
}

} // namespace
