/*
 * dsa_test.cpp
 *    Tests of dynamic shared areas: size classes and large allocations, randomised use
 *    that must never hand out overlapping memory, segment growth and limits, superblock
 *    fullness, giving segments back, pinning and reference counts, mappings that end with
 *    their resource owner, and several processes (forked, mapping the area at addresses of
 *    their own) using one area at once.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/mman.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "miscadmin.h"
#include "forked_child.h"
#include "test_shmem.h"
#include "mmgr_test_support.h"
#include "storage/dsm.h"
#include "storage/ipc.h"
#include "storage/lwlock.h"
#include "utils/dsa.h"
#include "utils/resowner.h"

namespace {

constexpr int TEST_TRANCHE = 71;
constexpr size_t MB = 1048576;

dsa_area *
make_area(size_t initial = MB, size_t largest = DSA_MAX_SEGMENT_SIZE)
{
    return dsa_create_ext(TEST_TRANCHE, initial, largest);
}

size_t
segment_of(dsa_relative_pointer pointer)
{
    return (size_t) (pointer >> 40);
}

/* Mappings of dynamic shared memory segments this process holds. */
int
count_segment_mappings()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int count = 0;
    while (std::getline(maps, line))
        if (line.find("/dev/shm/NorvexDB.") != std::string::npos)
            count++;
    return count;
}

bool
segment_exists(dsm_handle handle)
{
    std::string name = "/NorvexDB." + std::to_string(handle);
    int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

/* Everything written to standard error while body runs. */
std::string
capture_stderr(const std::function<void()> &body)
{
    fflush(stderr);
    FILE *file = tmpfile();
    int saved = dup(STDERR_FILENO);
    dup2(fileno(file), STDERR_FILENO);
    body();
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    char block[4096];
    lseek(fileno(file), 0, SEEK_SET);
    for (ssize_t n; (n = read(fileno(file), block, sizeof(block))) > 0;)
        text.append(block, (size_t) n);
    fclose(file);
    return text;
}

/*
 * Byte i of the pattern of a tag. Multiplying by an odd constant maps distinct tags to
 * distinct words, so two tags differ in one of any eight consecutive bytes. Each live
 * allocation gets a tag of its own (never its address: two allocations handed out at one
 * address would then write the same bytes, and their overlap would go unseen).
 */
unsigned char
pattern_byte(uint64 tag, size_t i)
{
    uint64 key = tag * UINT64CONST(0x9E3779B97F4A7C15);
    return (unsigned char) ((key >> ((i % 8) * 8)) + i * 7);
}

/* A byte pattern that identifies the allocation it was written into. */
void
fill(void *address, size_t size, uint64 tag)
{
    unsigned char *bytes = (unsigned char *) address;
    for (size_t i = 0; i < size; i++)
        bytes[i] = pattern_byte(tag, i);
}

bool
intact(const void *address, size_t size, uint64 tag)
{
    const unsigned char *bytes = (const unsigned char *) address;
    for (size_t i = 0; i < size; i++)
        if (bytes[i] != pattern_byte(tag, i))
            return false;
    return true;
}

class DsaTest : public testing::Test
{
protected:
    void SetUp() override
    {
        /* Waits for a lightweight lock held by another process need a process entry. */
        shmem_.take_process_entry();
        CurrentResourceOwner = nullptr;
        mappings_before_ = count_segment_mappings();
    }
    void TearDown() override
    {
        LWLockReleaseAll();
        CurrentResourceOwner = nullptr;
        /* Every test gives back all it created; a failed one must not leave segments. */
        EXPECT_EQ(count_segment_mappings(), mappings_before_);
        dsm_backend_shutdown();
    }
    int mappings_before_ = 0;
    TestSharedMemory shmem_;
};

TEST_F(DsaTest, RequestsLandInTheirSizeClass)
{
    struct Case
    {
        size_t size;
        size_t spacing;    /* distance between two consecutive objects */
        int size_class;
    };
    const std::vector<Case> cases = {
        {0, 8, 2}, {1, 8, 2}, {8, 8, 2}, {9, 16, 3}, {100, 112, 12},
        {1000, 1024, 25}, {1024, 1024, 25}, {1025, 1280, 26}, {5000, 5456, 34},
        {8192, 8192, 37},
    };
    dsa_area *area = make_area();

    for (const Case &c : cases) {
        dsa_relative_pointer first = dsa_allocate_extended(area, c.size, 0);
        dsa_relative_pointer second = dsa_allocate_extended(area, c.size, 0);
        EXPECT_EQ(second - first, c.spacing) << "size " << c.size;
    }
    dsa_relative_pointer three_pages = dsa_allocate_extended(area, 8193, 0);
    dsa_relative_pointer twenty_five_pages = dsa_allocate_extended(area, 100000, 0);
    EXPECT_EQ(three_pages % 4096, 0u);
    EXPECT_EQ(twenty_five_pages % 4096, 0u);

    std::string dump = capture_stderr([&] { dsa_dump(area); });
    for (const Case &c : cases) {
        std::string heading = "    pool for size class " + std::to_string(c.size_class) +
                              " (object size " + std::to_string(c.spacing) + " bytes):\n";
        EXPECT_NE(dump.find(heading), std::string::npos) << heading;
    }
    EXPECT_NE(dump.find("    pool for large object spans:\n"), std::string::npos);
    EXPECT_NE(dump.find("pages = 3, "), std::string::npos);
    EXPECT_NE(dump.find("pages = 25, "), std::string::npos);
    dsa_detach(area);
}

TEST_F(DsaTest, DumpShowsAreaBinsAndPools)
{
    dsa_area *area = make_area();
    dsa_allocate_extended(area, 100, 0);

    std::string dump = capture_stderr([&] { dsa_dump(area); });
    std::regex expected(
        "dsa_area handle [0-9a-f]+:\n"
        "  max_total_segment_size: 18446744073709551615\n"
        "  total_segment_size: 1048576\n"
        "  refcnt: 1\n"
        "  pinned: f\n"
        "  segment bins:\n"
        "    segment bin 8 \\(at least 128 contiguous pages free\\):\n"
        "      segment index 0, usable_pages = 253, contiguous_pages = 236, mapped at 0x[0-9a-f]+\n"
        "  pools:\n"
        "    pool for blocks of span objects:\n"
        "      fullness class 0 is empty\n"
        "      fullness class 1:\n"
        "        span descriptor at 0000000000003000, superblock at 0000000000003000, "
        "pages = 1, objects free = 71/72\n"
        "      fullness class 2 is empty\n"
        "      fullness class 3 is empty\n"
        "    pool for size class 12 \\(object size 112 bytes\\):\n"
        "(.|\n)*");
    EXPECT_TRUE(std::regex_match(dump, expected)) << dump;
    EXPECT_EQ(dsa_get_handle(area) != DSA_HANDLE_INVALID, true);
    dsa_detach(area);
}

TEST_F(DsaTest, RandomUseNeverHandsOutOverlappingMemory)
{
    dsa_area *area = make_area();
    std::mt19937 random(42);
    struct Live
    {
        dsa_relative_pointer pointer;
        size_t size;
        uint64 tag;
    };
    std::vector<Live> live;
    uint64 tag = 0;

    auto free_one = [&](size_t index) {
        Live victim = live[index];
        ASSERT_TRUE(intact(dsa_get_address(area, victim.pointer), victim.size, victim.tag))
            << "allocation at " << victim.pointer << " of " << victim.size << " bytes";
        dsa_free(area, victim.pointer);
        live[index] = live.back();
        live.pop_back();
    };

    for (int step = 0; step < 20000; step++) {
        if (!live.empty() && random() % 5 < 2) {
            free_one(random() % live.size());
            if (HasFatalFailure())
                return;
            continue;
        }
        size_t size = random() % 10 == 0 ? 8193 + random() % 200000 : random() % 8193;
        bool zero = random() % 8 == 0;
        dsa_relative_pointer pointer =
            dsa_allocate_extended(area, size, zero ? DSA_FLAG_ZERO : 0);
        ASSERT_TRUE(DsaPointerIsValid(pointer));
        char *address = (char *) dsa_get_address(area, pointer);
        if (zero) {
            for (size_t i = 0; i < size; i++)
                ASSERT_EQ(address[i], 0) << "byte " << i << " of a zeroed allocation";
        }
        fill(address, size, tag);
        live.push_back({pointer, size, tag});
        tag++;
    }
    while (!live.empty()) {
        free_one(live.size() - 1);
        if (HasFatalFailure())
            return;
    }
    dsa_trim(area);
    dsa_detach(area);
}

/* The size each new segment added to the total, for as many segments as asked. */
std::vector<size_t>
segment_increments(dsa_area *area, size_t segments)
{
    std::vector<size_t> increments;
    size_t total = dsa_get_total_size(area);

    while (increments.size() < segments) {
        dsa_allocate_extended(area, 100000, 0);
        size_t now = dsa_get_total_size(area);
        if (now != total)
            increments.push_back(now - total);
        total = now;
    }
    return increments;
}

TEST_F(DsaTest, SegmentsGrowTwoAtEachSizeUpToTheLargest)
{
    struct Case
    {
        size_t largest;
        std::vector<size_t> expected;
    };
    const std::vector<Case> cases = {
        {DSA_MAX_SEGMENT_SIZE, {1 * MB, 2 * MB, 2 * MB, 4 * MB, 4 * MB, 8 * MB, 8 * MB}},
        {2 * MB, {1 * MB, 2 * MB, 2 * MB, 2 * MB, 2 * MB}},
    };
    for (const Case &c : cases) {
        dsa_area *area = make_area(MB, c.largest);
        EXPECT_EQ(segment_increments(area, c.expected.size()), c.expected);
        dsa_detach(area);
    }
}

TEST_F(DsaTest, InPlaceAreaOfMinimumSizeStartsWithoutUsablePages)
{
    EXPECT_EQ(dsa_minimum_size(), 8192u);
    void *place = aligned_alloc(4096, 8192);

    CaughtError too_small = catch_error(
        [&] { dsa_create_in_place_ext(place, 8191, TEST_TRANCHE, nullptr, MB, DSA_MAX_SEGMENT_SIZE); });
    EXPECT_EQ(too_small.message, "dsa_area space must be at least 8192, but 8191 provided");

    dsa_area *area =
        dsa_create_in_place_ext(place, 8192, TEST_TRANCHE, nullptr, MB, DSA_MAX_SEGMENT_SIZE);
    EXPECT_EQ(dsa_get_total_size(area), 8192u);
    dsa_relative_pointer pointer = dsa_allocate_extended(area, 100, 0);
    EXPECT_EQ(segment_of(pointer), 1u);
    EXPECT_EQ(dsa_get_total_size(area), 8192u + MB);

    /* The creator's reference goes; nobody can attach to the area afterwards. */
    dsa_detach(area);
    dsa_release_in_place(place);
    CaughtError gone = catch_error([&] { dsa_attach_in_place(place, nullptr); });
    EXPECT_EQ(gone.message, "could not attach to dynamic shared area");
    EXPECT_EQ(gone.sqlstate, ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);
    free(place);
}

TEST_F(DsaTest, LargeFreeKeepsItsSegment)
{
    dsa_area *area = make_area();
    dsa_relative_pointer first = dsa_allocate_extended(area, 900 * 1024, 0);
    dsa_relative_pointer second = dsa_allocate_extended(area, 900 * 1024, 0);
    EXPECT_EQ(segment_of(first), 0u);
    EXPECT_EQ(segment_of(second), 1u);
    EXPECT_EQ(dsa_get_total_size(area), 2 * MB);

    dsa_free(area, second);
    EXPECT_EQ(dsa_get_total_size(area), 2 * MB);
    /* The pages came back: the same request fits the same place again. */
    EXPECT_EQ(dsa_allocate_extended(area, 900 * 1024, 0), second);
    dsa_detach(area);
}

TEST_F(DsaTest, EmptyActiveSuperblockStaysUntilTrimGivesItsSegmentBack)
{
    dsa_area *area = make_area();
    std::vector<dsa_relative_pointer> in_segment_one;

    /* Fill segment 0 with 8 KB objects until one lands in a new segment. */
    for (int i = 0; i < 1000 && in_segment_one.size() < 3; i++) {
        dsa_relative_pointer pointer = dsa_allocate_extended(area, 8192, 0);
        if (segment_of(pointer) == 1)
            in_segment_one.push_back(pointer);
    }
    ASSERT_EQ(in_segment_one.size(), 3u);
    EXPECT_EQ(dsa_get_total_size(area), 2 * MB);

    for (dsa_relative_pointer pointer : in_segment_one)
        dsa_free(area, pointer);
    EXPECT_EQ(dsa_get_total_size(area), 2 * MB) << "the allocation target is kept";
    EXPECT_EQ(count_segment_mappings() - mappings_before_, 2);

    dsa_trim(area);
    EXPECT_EQ(dsa_get_total_size(area), MB);
    EXPECT_EQ(count_segment_mappings() - mappings_before_, 1);
    dsa_detach(area);
}

TEST_F(DsaTest, FullSuperblockReturnsToServiceThroughClassTwo)
{
    dsa_area *area = make_area();
    std::vector<dsa_relative_pointer> objects;
    for (int i = 0; i < 8; i++) /* one superblock holds eight 8 KB objects */
        objects.push_back(dsa_allocate_extended(area, 8192, 0));

    auto class_37_lines = [&] {
        std::string dump = capture_stderr([&] { dsa_dump(area); });
        size_t start = dump.find("pool for size class 37");
        return start == std::string::npos ? std::string() : dump.substr(start);
    };
    std::string full = class_37_lines();
    EXPECT_NE(full.find("fullness class 1 is empty\n"), std::string::npos) << full;
    EXPECT_NE(full.find("fullness class 3:\n        span descriptor"), std::string::npos) << full;
    EXPECT_NE(full.find("objects free = 0/8"), std::string::npos) << full;

    dsa_free(area, objects[5]);
    std::string one_free = class_37_lines();
    EXPECT_NE(one_free.find("fullness class 2:\n        span descriptor"), std::string::npos)
        << one_free;
    EXPECT_NE(one_free.find("fullness class 3 is empty\n"), std::string::npos) << one_free;

    /* The next request finds it again and gets the freed object back. */
    EXPECT_EQ(dsa_allocate_extended(area, 8192, 0), objects[5]);
    dsa_detach(area);
}

TEST_F(DsaTest, SizeLimitAndRequestSizeErrors)
{
    dsa_area *area = make_area();
    dsa_set_size_limit(area, dsa_get_total_size(area));
    EXPECT_TRUE(DsaPointerIsValid(dsa_allocate_extended(area, 900 * 1024, 0)));

    CaughtError full = catch_error([&] { dsa_allocate_extended(area, 900 * 1024, 0); });
    EXPECT_EQ(full.message, "out of memory");
    EXPECT_EQ(full.detail, "Failed on DSA request of size 921600.");
    EXPECT_EQ(full.sqlstate, ERRCODE_OUT_OF_MEMORY);
    EXPECT_EQ(dsa_allocate_extended(area, 900 * 1024, DSA_FLAG_NO_OOM), InvalidDsaPointer);

    /* Small objects fail the same way once no superblock can be made. */
    dsa_relative_pointer last = InvalidDsaPointer;
    int count = 0;
    while ((last = dsa_allocate_extended(area, 4096, DSA_FLAG_NO_OOM)) != InvalidDsaPointer)
        count++;
    EXPECT_GT(count, 0);
    CaughtError small = catch_error([&] { dsa_allocate_extended(area, 4096, 0); });
    EXPECT_EQ(small.message, "out of memory");
    EXPECT_EQ(small.detail, "Failed on DSA request of size 4096.");
    EXPECT_EQ(dsa_get_total_size(area), MB);

    struct Case
    {
        size_t size;
        int flags;
    };
    const std::vector<Case> invalid = {
        {0x40000000, 0},
        {0x40000000, DSA_FLAG_NO_OOM},
        {SIZE_MAX / 2 + 1, DSA_FLAG_HUGE},
        {SIZE_MAX, DSA_FLAG_HUGE | DSA_FLAG_NO_OOM},
    };
    for (const Case &c : invalid) {
        CaughtError error = catch_error([&] { dsa_allocate_extended(area, c.size, c.flags); });
        EXPECT_EQ(error.message, "invalid DSA memory alloc request size " + std::to_string(c.size));
    }
    dsa_detach(area);
}

TEST_F(DsaTest, PinKeepsTheAreaUntilUnpinnedAndLastDetach)
{
    dsa_area *area = make_area();
    dsa_handle handle = dsa_get_handle(area);
    dsa_relative_pointer pointer = dsa_allocate_extended(area, 64, 0);
    strcpy((char *) dsa_get_address(area, pointer), "kept");

    dsa_pin(area);
    EXPECT_EQ(catch_error([&] { dsa_pin(area); }).message, "dsa_area already pinned");
    dsa_detach(area);
    EXPECT_TRUE(segment_exists(handle));

    area = dsa_attach(handle);
    EXPECT_STREQ((char *) dsa_get_address(area, pointer), "kept");
    dsa_unpin(area);
    EXPECT_EQ(catch_error([&] { dsa_unpin(area); }).message, "dsa_area not pinned");
    dsa_detach(area);
    EXPECT_FALSE(segment_exists(handle));

    CaughtError gone = catch_error([&] { dsa_attach(handle); });
    EXPECT_EQ(gone.message, "could not attach to dynamic shared area");
    EXPECT_EQ(gone.sqlstate, ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);
}

/* Captures warnings while body runs, keeping them out of the log. */
std::vector<std::string> *captured_warnings;

void
keep_warning(ErrorData *edata)
{
    if (edata->level == WARNING && captured_warnings != nullptr) {
        captured_warnings->push_back(edata->message);
        edata->to_server_log = false;
    }
}

std::vector<std::string>
warnings_of(const std::function<void()> &body)
{
    std::vector<std::string> warnings;
    emit_log_hook_type saved = emit_log_hook;
    captured_warnings = &warnings;
    emit_log_hook = keep_warning;
    body();
    emit_log_hook = saved;
    captured_warnings = nullptr;
    return warnings;
}

void
release_all_phases(ResourceOwner owner, bool is_commit)
{
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_BEFORE_LOCKS, is_commit, true);
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_LOCKS, is_commit, true);
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_AFTER_LOCKS, is_commit, true);
}

TEST_F(DsaTest, MappingsEndWithTheirOwnerUnlessPinned)
{
    /* Without dsa_pin_mapping: both mappings are leaks at commit and go with the owner. */
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "area owner");
    CurrentResourceOwner = owner;
    dsa_area *area = make_area();
    dsa_allocate_extended(area, 900 * 1024, 0);
    dsa_allocate_extended(area, 900 * 1024, 0); /* segment 1 */
    CurrentResourceOwner = nullptr;
    EXPECT_EQ(count_segment_mappings() - mappings_before_, 2);

    std::vector<std::string> warnings = warnings_of([&] { release_all_phases(owner, true); });
    ASSERT_EQ(warnings.size(), 2u);
    for (const std::string &warning : warnings)
        EXPECT_TRUE(std::regex_match(
            warning, std::regex("resource was not closed: dynamic shared memory segment [0-9]+")))
            << warning;
    EXPECT_EQ(count_segment_mappings(), mappings_before_);
    pfree(area); /* its mappings are gone; only the local object is left */
    ResourceOwnerDelete(owner);

    /* With it: the owner's release leaves the mappings, even those made later. */
    owner = ResourceOwnerCreate(nullptr, "area owner");
    CurrentResourceOwner = owner;
    area = make_area();
    dsa_relative_pointer first = dsa_allocate_extended(area, 900 * 1024, 0);
    dsa_pin_mapping(area);
    dsa_relative_pointer second = dsa_allocate_extended(area, 900 * 1024, 0);
    CurrentResourceOwner = nullptr;
    memset(dsa_get_address(area, second), 'x', 900 * 1024);

    warnings = warnings_of([&] { release_all_phases(owner, true); });
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(count_segment_mappings() - mappings_before_, 2);
    EXPECT_EQ(((char *) dsa_get_address(area, second))[900 * 1024 - 1], 'x');
    dsa_free(area, first);
    ResourceOwnerDelete(owner);
    dsa_detach(area);
}

TEST_F(DsaTest, OversizedSegmentKeepsItsPageMapOutOfUsablePages)
{
    /*
     * 880 usable pages need a page map of 883 entries (the metadata pages count too):
     * three pages of metadata, where 880 entries alone would just fit two.
     */
    dsa_area *area = make_area();
    size_t before = dsa_get_total_size(area);
    dsa_relative_pointer big = dsa_allocate_extended(area, 880 * 4096, 0);
    EXPECT_EQ(segment_of(big), 1u);
    EXPECT_EQ(dsa_get_total_size(area) - before, (3 + 880) * 4096u);
    dsa_free(area, big);

    /* Fill the segment with superblocks, to its last page, and check every object. */
    std::vector<dsa_relative_pointer> objects;
    while (dsa_get_total_size(area) - before == (3 + 880) * 4096u) {
        dsa_relative_pointer pointer = dsa_allocate_extended(area, 8192, 0);
        fill(dsa_get_address(area, pointer), 8192, objects.size());
        objects.push_back(pointer);
    }
    size_t in_segment_one = 0;
    for (size_t i = 0; i < objects.size(); i++) {
        EXPECT_TRUE(intact(dsa_get_address(area, objects[i]), 8192, i)) << objects[i];
        in_segment_one += segment_of(objects[i]) == 1;
    }
    EXPECT_EQ(in_segment_one, 880u / 16 * 8);
    dsa_detach(area);
}

/* ---------------------------------------------------------------- several processes */

TEST_F(DsaTest, ForkedProcessAttachesAndSharesRelativePointers)
{
    dsa_area *area = make_area();
    dsa_handle handle = dsa_get_handle(area);
    dsa_relative_pointer mine = dsa_allocate_extended(area, 64, 0);
    char *my_text = (char *) dsa_get_address(area, mine);
    strcpy(my_text, "from the parent");

    ForkedChild child([=](ForkedChild &parent) {
        become_forked_server_process();
        /*
         * The child dropped what it inherited; keeping the parent's range of the first
         * segment occupied makes its own mapping land at another address.
         */
        char *segment_start = my_text - (mine & 0xFFFFFFFFFFULL);
        void *hold = mmap(segment_start - 4096, MB + 4096, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (hold == MAP_FAILED)
            return 3;

        dsa_area *attached = dsa_attach(handle);
        char *text = (char *) dsa_get_address(attached, mine);
        if (text == my_text)
            return 2;
        if (strcmp(text, "from the parent") != 0)
            return 1;

        /* Enough to need new segments, which the parent maps on first use. */
        for (int i = 0; i < 6; i++) {
            dsa_relative_pointer theirs = dsa_allocate_extended(attached, 900 * 1024, 0);
            fill(dsa_get_address(attached, theirs), 900 * 1024, theirs);
            parent.send(theirs);
        }
        parent.receive(); /* the parent has checked them */
        dsa_detach(attached);
        return 0;
    });

    std::vector<dsa_relative_pointer> childs;
    for (int i = 0; i < 6; i++) {
        dsa_relative_pointer pointer = child.receive();
        if (pointer == UINT64_MAX) {
            ADD_FAILURE() << "the child stopped early with status " << child.wait();
            dsa_detach(area);
            return;
        }
        childs.push_back(pointer);
    }
    for (dsa_relative_pointer pointer : childs)
        EXPECT_TRUE(intact(dsa_get_address(area, pointer), 900 * 1024, pointer));
    EXPECT_GE(segment_of(childs.back()), 3u);
    child.send(1);
    EXPECT_EQ(child.wait(), 0);
    for (dsa_relative_pointer pointer : childs)
        dsa_free(area, pointer);
    dsa_detach(area);
}

TEST_F(DsaTest, ProcessesAllocateAndFreeConcurrently)
{
    /* Both processes hammer the same pools and segments; nothing may be handed out twice. */
    auto workload = [](dsa_area *area, unsigned seed) {
        std::mt19937 random(seed);
        /* Tags of the two processes never meet: the seed is in the high half. */
        uint64 tag = (uint64) seed << 32;
        std::vector<std::tuple<dsa_relative_pointer, size_t, uint64>> live;
        for (int step = 0; step < 20000; step++) {
            if (!live.empty() && random() % 2 == 0) {
                size_t index = random() % live.size();
                auto [pointer, size, its_tag] = live[index];
                if (!intact(dsa_get_address(area, pointer), size, its_tag))
                    return false;
                dsa_free(area, pointer);
                live[index] = live.back();
                live.pop_back();
                continue;
            }
            size_t size = random() % 20 == 0 ? 8193 + random() % 30000 : 1 + random() % 3000;
            dsa_relative_pointer pointer = dsa_allocate_extended(area, size, 0);
            fill(dsa_get_address(area, pointer), size, ++tag);
            live.push_back({pointer, size, tag});
        }
        for (auto [pointer, size, its_tag] : live) {
            if (!intact(dsa_get_address(area, pointer), size, its_tag))
                return false;
            dsa_free(area, pointer);
        }
        return true;
    };

    ForkedChild child([&](ForkedChild &parent) {
        become_forked_server_process();
        dsa_area *area = dsa_attach((dsa_handle) parent.receive());
        bool ok = workload(area, 2);
        dsa_detach(area);
        return ok ? 0 : 1;
    });
    dsa_area *area = make_area();
    child.send(dsa_get_handle(area));
    EXPECT_TRUE(workload(area, 1));
    EXPECT_EQ(child.wait(), 0);
    dsa_detach(area);
}

TEST_F(DsaTest, SegmentGivenBackByAnotherProcessIsUnmappedAtNextUse)
{
    ForkedChild child([](ForkedChild &parent) {
        become_forked_server_process();
        dsa_area *area = dsa_attach((dsa_handle) parent.receive());
        std::vector<dsa_relative_pointer> objects;
        dsa_relative_pointer in_new_segment = InvalidDsaPointer;
        while (!DsaPointerIsValid(in_new_segment)) {
            dsa_relative_pointer pointer = dsa_allocate_extended(area, 8192, 0);
            objects.push_back(pointer);
            if (segment_of(pointer) == 1)
                in_new_segment = pointer;
        }
        parent.send(in_new_segment);
        parent.receive(); /* the parent has mapped segment 1 */
        for (dsa_relative_pointer pointer : objects)
            dsa_free(area, pointer);
        dsa_trim(area); /* segment 1 is wholly free again and goes */
        parent.send(dsa_get_total_size(area));
        parent.receive();
        dsa_detach(area);
        return 0;
    });

    dsa_area *area = make_area();
    dsa_relative_pointer mine = dsa_allocate_extended(area, 100, 0);
    child.send(dsa_get_handle(area));
    dsa_relative_pointer theirs = child.receive();
    ASSERT_EQ(segment_of(theirs), 1u);
    memset(dsa_get_address(area, theirs), 0, 8192);
    EXPECT_EQ(count_segment_mappings() - mappings_before_, 2);
    child.send(1);

    EXPECT_EQ(child.receive(), MB);
    EXPECT_EQ(count_segment_mappings() - mappings_before_, 2) << "not noticed yet";
    dsa_get_address(area, mine);
    EXPECT_EQ(count_segment_mappings() - mappings_before_, 1);
    CaughtError freed = catch_error([&] { dsa_get_address(area, theirs); });
    EXPECT_EQ(freed.message, "dsa_area could not attach to a segment that has been freed");

    child.send(1);
    EXPECT_EQ(child.wait(), 0);
    dsa_detach(area);
}

} // namespace
