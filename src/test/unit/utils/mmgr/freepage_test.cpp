/*
 * freepage_test.cpp
 *    Tests of the free-page manager: the singleton and the first B-tree, merging, taking
 *    from the exact-size lists and best fit among the long runs, the longest-run figure,
 *    the dump, and randomised runs (deep enough for internal pages to split and merge) that
 *    check every invariant against a model of which pages the caller has given back.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/mman.h>

#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "utils/freepage.h"

namespace {

/* A range of pages with a manager in page 0 (not managed), as a shared area lays it out. */
class ManagedRange
{
public:
    explicit ManagedRange(Size pages) : pages_(pages)
    {
        /* Only the pages the manager writes to are ever touched. */
        base_ = (char *) mmap(nullptr, pages * FPM_PAGE_SIZE, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        EXPECT_NE(base_, MAP_FAILED);
        fpm_ = (FreePageManager *) (base_ + 64);
        FreePageManagerInitialize(fpm_, base_);
    }
    ~ManagedRange() { munmap(base_, pages_ * FPM_PAGE_SIZE); }

    FreePageManager *fpm() { return fpm_; }
    char *base() { return base_; }

    void put(Size first, Size count) { FreePageManagerPut(fpm_, first, count); }

    std::string dump()
    {
        char *text = FreePageManagerDump(fpm_);
        std::string result(text);
        pfree(text);
        return result;
    }

private:
    Size pages_;
    char *base_;
    FreePageManager *fpm_;
};

/* The dump, parsed. */
struct TreePageLine
{
    Size page;
    int level;
    bool leaf;
    std::vector<std::pair<Size, Size>> keys; /* (first page, count or child page) */
};

struct ParsedDump
{
    Size self = 0;
    Size contiguous = 0;
    unsigned depth = 0;
    std::vector<TreePageLine> tree;
    bool parent_mismatch = false;
    bool has_singleton = false;
    std::pair<Size, Size> singleton;
    std::vector<Size> recycled;
    std::map<Size, Size> runs;      /* first page -> length, from the free lists */
    bool run_on_wrong_list = false;
};

/* Parses " 12(3)" or " 12" or " 12->7" tokens. */
ParsedDump
parse_dump(const std::string &text)
{
    ParsedDump parsed;
    std::istringstream lines(text);
    std::string line;
    enum { NONE, TREE, FREELISTS } section = NONE;

    while (std::getline(lines, line)) {
        unsigned long a, b;
        unsigned depth;
        if (sscanf(line.c_str(), "metadata: self %lu max contiguous pages = %lu", &a, &b) == 2) {
            parsed.self = a;
            parsed.contiguous = b;
        } else if (sscanf(line.c_str(), "btree depth %u:", &depth) == 1) {
            parsed.depth = depth;
            section = TREE;
        } else if (sscanf(line.c_str(), "singleton: %lu(%lu)", &a, &b) == 2) {
            parsed.has_singleton = true;
            parsed.singleton = {a, b};
        } else if (line.rfind("btree recycle:", 0) == 0) {
            std::istringstream items(line.substr(strlen("btree recycle:")));
            std::string item;
            while (items >> item) {
                EXPECT_EQ(item.find('('), std::string::npos) << "recycled page of length != 1";
                parsed.recycled.push_back(std::stoul(item));
            }
        } else if (line == "freelists:") {
            section = FREELISTS;
        } else if (section == TREE && line.rfind("  ", 0) == 0 && line.find('@') != std::string::npos) {
            TreePageLine page;
            int level;
            char kind;
            if (sscanf(line.c_str(), "  %lu@%d %c", &a, &level, &kind) != 3) {
                ADD_FAILURE() << "bad tree line: " << line;
                continue;
            }
            page.page = a;
            page.level = level;
            page.leaf = kind == 'l';
            if (line.find("[actual parent") != std::string::npos)
                parsed.parent_mismatch = true;
            std::istringstream items(line.substr(line.find(':') + 1));
            std::string item;
            while (items >> item) {
                size_t arrow = item.find("->");
                if (arrow != std::string::npos)
                    page.keys.push_back({std::stoul(item.substr(0, arrow)),
                                         std::stoul(item.substr(arrow + 2))});
                else {
                    size_t open = item.find('(');
                    page.keys.push_back({std::stoul(item.substr(0, open)),
                                         std::stoul(item.substr(open + 1))});
                }
            }
            parsed.tree.push_back(page);
        } else if (section == FREELISTS) {
            unsigned long list;
            if (sscanf(line.c_str(), "  %lu:", &list) != 1) {
                ADD_FAILURE() << "bad free-list line: " << line;
                continue;
            }
            std::istringstream items(line.substr(line.find(':') + 1));
            std::string item;
            while (items >> item) {
                size_t open = item.find('(');
                Size first = std::stoul(item.substr(0, open));
                Size length = open == std::string::npos ? list : std::stoul(item.substr(open + 1));
                if (list < FPM_NUM_FREELISTS ? length != list : length < FPM_NUM_FREELISTS)
                    parsed.run_on_wrong_list = true;
                parsed.runs[first] = length;
            }
        }
    }
    return parsed;
}

/*
 * Checks every invariant of the manager against the set of pages the caller has given
 * back: the runs, B-tree pages and recycled pages are disjoint and together are exactly
 * those pages; no two runs touch; every run is on the list for its length and (with a
 * tree) has exactly one leaf key; internal keys match their children; the longest-run
 * figure is right.
 */
void
check_invariants(ManagedRange &range, const std::set<Size> &free_pages)
{
    ParsedDump dump = parse_dump(range.dump());
    std::set<Size> covered;

    ASSERT_FALSE(dump.run_on_wrong_list);
    ASSERT_FALSE(dump.parent_mismatch);

    Size longest = 0;
    Size previous_end = 0;
    bool first = true;
    for (auto [start, length] : dump.runs) {
        ASSERT_TRUE(first || start > previous_end) << "runs " << previous_end << " and " << start
                                                   << " touch or overlap";
        first = false;
        previous_end = start + length;
        longest = std::max(longest, length);
        for (Size page = start; page < start + length; page++)
            ASSERT_TRUE(covered.insert(page).second);
    }
    EXPECT_EQ(dump.contiguous, longest);

    if (dump.depth == 0) {
        ASSERT_TRUE(dump.tree.empty());
        ASSERT_LE(dump.runs.size(), 1u);
        if (dump.runs.empty())
            EXPECT_FALSE(dump.has_singleton);
        else {
            ASSERT_TRUE(dump.has_singleton);
            EXPECT_EQ(dump.runs.begin()->first, dump.singleton.first);
            EXPECT_EQ(dump.runs.begin()->second, dump.singleton.second);
        }
    } else {
        EXPECT_FALSE(dump.has_singleton);
        std::map<Size, Size> leaf_keys;
        std::map<Size, const TreePageLine *> by_page;
        for (const TreePageLine &page : dump.tree) {
            ASSERT_TRUE(covered.insert(page.page).second) << "tree page " << page.page;
            by_page[page.page] = &page;
            ASSERT_FALSE(page.keys.empty());
            ASSERT_LE(page.keys.size(), 254u);
            ASSERT_EQ(page.leaf, page.level == (int) dump.depth - 1);
            for (size_t i = 1; i < page.keys.size(); i++)
                ASSERT_LT(page.keys[i - 1].first, page.keys[i].first);
            if (page.leaf) {
                for (auto key : page.keys)
                    ASSERT_TRUE(leaf_keys.insert(key).second);
            }
        }
        EXPECT_EQ(leaf_keys, dump.runs);
        for (const TreePageLine &page : dump.tree) {
            if (page.leaf)
                continue;
            for (auto [key_first, child] : page.keys) {
                ASSERT_TRUE(by_page.count(child));
                EXPECT_EQ(key_first, by_page[child]->keys.front().first)
                    << "internal key of child " << child;
            }
        }
    }
    for (Size page : dump.recycled)
        ASSERT_TRUE(covered.insert(page).second) << "recycled page " << page;

    EXPECT_EQ(covered, free_pages);
}

TEST(FreePageManagerTest, EmptyManagerDumpsOnlyMetadata)
{
    ManagedRange range(16);

    EXPECT_EQ(range.dump(), "metadata: self 64 max contiguous pages = 0\n");
    Size first = 99;
    EXPECT_FALSE(FreePageManagerGet(range.fpm(), 1, &first));
    EXPECT_EQ(first, 99u);
}

TEST(FreePageManagerTest, AdjacentRunsMergeIntoTheSingleton)
{
    ManagedRange range(64);

    range.put(10, 10);
    range.put(20, 10);
    EXPECT_EQ(range.dump(), "metadata: self 64 max contiguous pages = 20\n"
                            "singleton: 10(20)\n"
                            "freelists:\n"
                            "  20: 10\n");
    range.put(5, 5); /* directly before the singleton */
    EXPECT_EQ(fpm_largest(range.fpm()), 25u);
    EXPECT_NE(range.dump().find("singleton: 5(25)\n"), std::string::npos);
}

TEST(FreePageManagerTest, SecondRunBuildsTreeFromLowEndOfSingletonAndTidyingUndoesIt)
{
    ManagedRange range(64);

    range.put(10, 10);
    range.put(30, 10);
    EXPECT_EQ(range.dump(), "metadata: self 64 max contiguous pages = 10\n"
                            "btree depth 1:\n"
                            "  10@0 l: 11(9) 30(10)\n"
                            "freelists:\n"
                            "  9: 11\n"
                            "  10: 30\n");

    /* Filling the gap merges everything; the root page comes back as a free page. */
    range.put(20, 10);
    EXPECT_EQ(range.dump(), "metadata: self 64 max contiguous pages = 30\n"
                            "singleton: 10(30)\n"
                            "freelists:\n"
                            "  30: 10\n");
}

TEST(FreePageManagerTest, RootPageThatUsesUpTheSingletonTakesTheNewRun)
{
    ManagedRange range(64);

    range.put(10, 1);
    range.put(30, 5);
    /* The only page of the singleton became the root; the tree holds just the new run. */
    std::set<Size> given_back = {10, 30, 31, 32, 33, 34};
    check_invariants(range, given_back);
    EXPECT_EQ(fpm_largest(range.fpm()), 5u);
    Size first;
    ASSERT_TRUE(FreePageManagerGet(range.fpm(), 5, &first));
    EXPECT_EQ(first, 30u);
}

TEST(FreePageManagerTest, GetTakesTheLowEndOfTheRun)
{
    ManagedRange range(64);
    Size first;

    range.put(0 + 1, 10); /* page 0 holds the manager */
    ASSERT_TRUE(FreePageManagerGet(range.fpm(), 3, &first));
    EXPECT_EQ(first, 1u);
    EXPECT_NE(range.dump().find("singleton: 4(7)\n"), std::string::npos);
    EXPECT_EQ(fpm_largest(range.fpm()), 7u);
}

TEST(FreePageManagerTest, BestFitAmongLongRuns)
{
    struct Case
    {
        std::vector<std::pair<Size, Size>> runs;
        Size request;
        Size expected_first;
        Size expected_longest_after;
    };
    const std::vector<Case> cases = {
        /* An exact fit wins over a shorter or longer one. */
        {{{1000, 150}, {2000, 250}, {3000, 200}}, 200, 3000, 250},
        /* Otherwise the shortest run that fits gives its first pages. */
        {{{1000, 250}, {2000, 300}}, 200, 1000, 300},
        /* A short exact-size list is used before any longer run. */
        {{{1000, 7}, {2000, 300}}, 7, 1000, 300},
        /* An empty exact-size list moves on to the next longer one. */
        {{{1000, 9}, {2000, 300}}, 7, 1000, 300},
    };

    for (const Case &c : cases) {
        ManagedRange range(4000);
        std::set<Size> given_back = {10, 11};

        /* The first B-tree page comes from this run (page 10), leaving page 11. */
        range.put(10, 2);
        for (auto [start, length] : c.runs) {
            range.put(start, length);
            for (Size page = start; page < start + length; page++)
                given_back.insert(page);
        }
        Size first;
        ASSERT_TRUE(FreePageManagerGet(range.fpm(), c.request, &first));
        EXPECT_EQ(first, c.expected_first);
        EXPECT_EQ(fpm_largest(range.fpm()), c.expected_longest_after);
        for (Size page = first; page < first + c.request; page++)
            given_back.erase(page);
        check_invariants(range, given_back);
    }
}

TEST(FreePageManagerTest, GetLongerThanLongestRunChangesNothing)
{
    ManagedRange range(4000);

    range.put(100, 50);
    range.put(300, 130);
    range.put(1000, 20);
    std::string before = range.dump();
    Size first = 12345;
    EXPECT_FALSE(FreePageManagerGet(range.fpm(), 131, &first));
    EXPECT_EQ(first, 12345u);
    EXPECT_EQ(range.dump(), before);
    EXPECT_EQ(fpm_largest(range.fpm()), 130u);
}

TEST(FreePageManagerTest, LongestRunFollowsRemovalOfTheLongest)
{
    ManagedRange range(4000);
    Size first;

    range.put(10, 2); /* gives the first B-tree page */
    range.put(100, 200);
    range.put(400, 200);
    range.put(700, 50);
    range.put(900, 3);
    ASSERT_TRUE(FreePageManagerGet(range.fpm(), 200, &first));
    EXPECT_EQ(fpm_largest(range.fpm()), 200u); /* the other 200-page run */
    ASSERT_TRUE(FreePageManagerGet(range.fpm(), 200, &first));
    EXPECT_EQ(fpm_largest(range.fpm()), 50u);
    ASSERT_TRUE(FreePageManagerGet(range.fpm(), 50, &first));
    EXPECT_EQ(fpm_largest(range.fpm()), 3u);
}

/*
 * A randomised run: give back and take pages, comparing the manager with a model after
 * every step. Single-page gaps make many runs, so leaves fill, split and merge again.
 */
void
run_random_workload(Size pages, int steps, unsigned seed, int check_every)
{
    ManagedRange range(pages);
    std::mt19937 random(seed);
    std::set<Size> free_pages;         /* what the caller has given back */
    std::set<std::pair<Size, Size>> held; /* what the caller holds: (first, count) */

    /* Start with every other page free; the caller holds the others. */
    for (Size page = 1; page < pages; page += 2) {
        range.put(page, 1);
        free_pages.insert(page);
    }
    for (Size page = 2; page < pages; page += 2)
        held.insert({page, 1});
    check_invariants(range, free_pages);

    for (int step = 0; step < steps; step++) {
        bool give_back = !held.empty() && (random() % 3 != 0 || free_pages.size() < 10);
        if (give_back) {
            auto it = held.begin();
            std::advance(it, random() % held.size());
            auto [start, count] = *it;
            held.erase(it);
            range.put(start, count);
            for (Size page = start; page < start + count; page++)
                ASSERT_TRUE(free_pages.insert(page).second);
        } else {
            Size request = 1 + random() % (random() % 4 == 0 ? 300 : 20);
            Size longest = fpm_largest(range.fpm());
            Size first;
            bool found = FreePageManagerGet(range.fpm(), request, &first);
            ASSERT_EQ(found, request <= longest) << "request " << request << " longest " << longest;
            if (found) {
                for (Size page = first; page < first + request; page++)
                    ASSERT_EQ(free_pages.erase(page), 1u) << "page " << page << " was not free";
                held.insert({first, request});
            }
        }
        if (step % check_every == 0)
            check_invariants(range, free_pages);
        if (testing::Test::HasFatalFailure())
            return;
    }

    /* Everything back: one run of every page but page 0. */
    for (auto [start, count] : held)
        range.put(start, count);
    EXPECT_EQ(range.dump(), "metadata: self 64 max contiguous pages = " +
                                std::to_string(pages - 1) +
                                "\nsingleton: 1(" + std::to_string(pages - 1) +
                                ")\nfreelists:\n  129: 1(" + std::to_string(pages - 1) + ")\n");
}

TEST(FreePageManagerTest, RandomWorkloadKeepsInvariants)
{
    run_random_workload(1500, 4000, 1, 1);
    run_random_workload(6000, 8000, 2, 7);
}

TEST(FreePageManagerTest, DeepTreeWorkloadKeepsInvariants)
{
    /* More than 254 * 127 single-page runs: internal pages split, so the tree is 3 deep. */
    const Size pages = 80000;
    ManagedRange range(pages);
    std::set<Size> free_pages;

    for (Size page = 1; page < pages; page += 2) {
        range.put(page, 1);
        free_pages.insert(page);
    }
    ParsedDump dump = parse_dump(range.dump());
    EXPECT_EQ(dump.depth, 3u);
    check_invariants(range, free_pages);

    /* Give the other pages back in random order: runs merge and the tree shrinks away. */
    std::vector<Size> rest;
    for (Size page = 2; page < pages; page += 2)
        rest.push_back(page);
    std::shuffle(rest.begin(), rest.end(), std::mt19937(7));
    for (size_t i = 0; i < rest.size(); i++) {
        range.put(rest[i], 1);
        free_pages.insert(rest[i]);
        if (i % 8000 == 0)
            check_invariants(range, free_pages);
        if (testing::Test::HasFatalFailure())
            return;
    }
    EXPECT_EQ(range.dump(), "metadata: self 64 max contiguous pages = 79999\n"
                            "singleton: 1(79999)\n"
                            "freelists:\n"
                            "  129: 1(79999)\n");
}

TEST(FreePageManagerTest, ManagerWorksThroughAnotherMappingOfTheSameMemory)
{
    /* Relative pointers: the same memory mapped twice, used through both addresses. */
    const Size pages = 64;
    int fd = memfd_create("fpm", 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, pages * FPM_PAGE_SIZE), 0);
    char *first_view = (char *) mmap(nullptr, pages * FPM_PAGE_SIZE, PROT_READ | PROT_WRITE,
                                     MAP_SHARED, fd, 0);
    char *second_view = (char *) mmap(nullptr, pages * FPM_PAGE_SIZE, PROT_READ | PROT_WRITE,
                                      MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(first_view, second_view);

    FreePageManager *through_first = (FreePageManager *) first_view;
    FreePageManager *through_second = (FreePageManager *) second_view;
    FreePageManagerInitialize(through_first, first_view);
    FreePageManagerPut(through_first, 2, 5);
    FreePageManagerPut(through_second, 20, 5);
    FreePageManagerPut(through_first, 40, 5);
    Size first;
    /* Runs of one length are taken newest first. */
    ASSERT_TRUE(FreePageManagerGet(through_second, 5, &first));
    EXPECT_EQ(first, 40u);
    char *text_first = FreePageManagerDump(through_first);
    char *text_second = FreePageManagerDump(through_second);
    EXPECT_STREQ(text_first, text_second);
    pfree(text_first);
    pfree(text_second);

    munmap(first_view, pages * FPM_PAGE_SIZE);
    munmap(second_view, pages * FPM_PAGE_SIZE);
}

} // namespace
