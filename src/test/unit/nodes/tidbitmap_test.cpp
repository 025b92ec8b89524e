/*
 * tidbitmap_test.cpp
 *    TID bitmaps: offset limits, single page and page table, lossy chunks and the memory
 *    limit, union and intersection against a simple model of pages, ordered iteration with
 *    offset extraction, shared iteration (in one process and split between four forked
 *    processes), shared reference counts, and errors that leave the bitmap usable.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <vector>

#include "error_capture.h"
#include "forked_child.h"
#include "test_shmem.h"
#include "nodes/tidbitmap.h"
#include "storage/lwlock.h"
#include "utils/dsa.h"
#include "utils/memutils.h"
#include "utils/resowner.h"

namespace {

constexpr int TEST_TRANCHE = 71;
constexpr size_t MB = 1048576;

/* What iteration says about one page. */
struct PageView
{
    bool lossy = false;
    bool recheck = false;
    std::vector<OffsetNumber> offsets; /* exact pages only */

    bool operator==(const PageView &other) const
    {
        return lossy == other.lossy && recheck == other.recheck && offsets == other.offsets;
    }
};

std::ostream &
operator<<(std::ostream &out, const PageView &page)
{
    if (page.lossy)
        return out << "lossy";
    out << (page.recheck ? "recheck{" : "{");
    for (OffsetNumber offset : page.offsets)
        out << offset << ",";
    return out << "}";
}

using BitmapView = std::map<BlockNumber, PageView>;

PageView
exact(std::vector<OffsetNumber> offsets, bool recheck = false)
{
    return PageView{false, recheck, offsets};
}

PageView
lossy()
{
    return PageView{true, true, {}};
}

ItemPointerData
tid(BlockNumber block, OffsetNumber offset)
{
    ItemPointerData pointer;
    ItemPointerSet(&pointer, block, offset);
    return pointer;
}

void
add(TidBitmap *tbm, BlockNumber block, const std::vector<OffsetNumber> &offsets,
    bool recheck = false)
{
    std::vector<ItemPointerData> tids;
    for (OffsetNumber offset : offsets)
        tids.push_back(tid(block, offset));
    tbm_add_tuples(tbm, tids.data(), (int32) tids.size(), recheck);
}

PageView
view_of(const TidBitmapPageResult &result)
{
    if (result.lossy) {
        EXPECT_EQ(result.page, nullptr);
        return PageView{true, result.recheck, {}};
    }
    OffsetNumber offsets[TBM_MAX_TUPLES_PER_PAGE];
    int32 count = tbm_extract_page_tuple(&result, offsets, TBM_MAX_TUPLES_PER_PAGE);
    return PageView{false, result.recheck, std::vector<OffsetNumber>(offsets, offsets + count)};
}

/* Iterates privately; pages must come in strictly ascending order. */
BitmapView
read_private(TidBitmap *tbm)
{
    BitmapView view;
    TidBitmapIterator iterator = tbm_begin_iterate(tbm, nullptr, InvalidDsaPointer);
    TidBitmapPageResult result;

    while (tbm_iterate(&iterator, &result)) {
        if (!view.empty()) {
            EXPECT_GT(result.blockno, view.rbegin()->first) << "pages out of order";
        }
        view[result.blockno] = view_of(result);
    }
    EXPECT_EQ(result.blockno, InvalidBlockNumber);
    tbm_end_iterate(&iterator);
    EXPECT_EQ(iterator.i.private_iterator, nullptr);
    return view;
}

/* The same through a shared preparation, iterated by this process alone. */
BitmapView
read_shared(TidBitmap *tbm, dsa_area *area)
{
    BitmapView view;
    dsa_relative_pointer state = tbm_prepare_shared_iterate(tbm);
    TidBitmapIterator iterator = tbm_begin_iterate(tbm, area, state);
    TidBitmapPageResult result;

    EXPECT_TRUE(iterator.shared);
    while (tbm_iterate(&iterator, &result)) {
        if (!view.empty()) {
            EXPECT_GT(result.blockno, view.rbegin()->first) << "pages out of order";
        }
        view[result.blockno] = view_of(result);
    }
    tbm_end_iterate(&iterator);
    tbm_free_shared_area(area, state);
    return view;
}

/* The counters agree with one another and with the status. */
void
expect_consistent(const TidBitmap *tbm)
{
    EXPECT_EQ(tbm->entry_count, tbm->exact_pages + tbm->lossy_chunks);
    if (tbm->status == TBM_EMPTY) {
        EXPECT_EQ(tbm->entry_count, 0);
    }
    if (tbm->status == TBM_ONE_PAGE) {
        EXPECT_EQ(tbm->entry_count, 1);
        EXPECT_EQ(tbm->page_table, nullptr);
    }
}

class TidBitmapTest : public testing::Test
{
protected:
    void SetUp() override
    {
        /* Waits for a lightweight lock held by another process need a process entry. */
        shmem_.take_process_entry();
        CurrentResourceOwner = nullptr;
        context_ = AllocSetContextCreate(TopMemoryContext, "tidbitmap test",
                                         MEMCTX_SIZES_DEFAULT);
        saved_context_ = MemoryContextSwitchTo(context_);
    }
    void TearDown() override
    {
        LWLockReleaseAll();
        MemoryContextSwitchTo(saved_context_);
        MemoryContextDelete(context_);
        dsm_backend_shutdown();
    }

    dsa_area *make_area()
    {
        return dsa_create_ext(TEST_TRANCHE, MB, DSA_MAX_SEGMENT_SIZE);
    }

    MemoryContext context_ = nullptr;
    MemoryContext saved_context_ = nullptr;
    TestSharedMemory shmem_;
};

TEST_F(TidBitmapTest, EntryLimitFollowsTheBudget)
{
    const struct
    {
        Size budget;
        int32 entries;
    } cases[] = {
        {0, 16}, {1023, 16}, {64000, 1000}, {(Size) 1 << 40, 2147483646},
        {SIZE_MAX, 2147483646},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tbm_calculate_entries(c.budget), c.entries) << "budget " << c.budget;
}

TEST_F(TidBitmapTest, OffsetsOutsideOneTo291AreRefused)
{
    const struct
    {
        OffsetNumber offset;
        bool accepted;
    } cases[] = {{1, true}, {291, true}, {0, false}, {292, false}, {320, false}};

    for (const auto &c : cases) {
        TidBitmap *tbm = tbm_create(MB, nullptr);
        /* An address before the bad one in the same call is kept. */
        ItemPointerData tids[2] = {tid(7, 5), tid(7, c.offset)};
        ErrorData *error = capture_error([&] { tbm_add_tuples(tbm, tids, 2, false); });
        if (c.accepted) {
            EXPECT_EQ(error, nullptr) << "offset " << c.offset;
            std::vector<OffsetNumber> offsets = {5, c.offset};
            std::sort(offsets.begin(), offsets.end());
            EXPECT_EQ(read_private(tbm), (BitmapView{{7, exact(offsets)}}));
        } else {
            ASSERT_NE(error, nullptr) << "offset " << c.offset;
            EXPECT_EQ(std::string(error->message),
                      "tuple offset out of range: " + std::to_string(c.offset));
            /* The bitmap is whole and goes on accepting addresses. */
            expect_consistent(tbm);
            add(tbm, 8, {1});
            EXPECT_EQ(read_private(tbm), (BitmapView{{7, exact({5})}, {8, exact({1})}}));
        }
        tbm_free(tbm);
    }
}

TEST_F(TidBitmapTest, OnePageNeedsNoTableAndASecondPageMakesOne)
{
    TidBitmap *tbm = tbm_create(MB, nullptr);
    EXPECT_TRUE(tbm_is_empty(tbm));
    add(tbm, 42, {1, 2, 3}, false);
    add(tbm, 42, {200}, true);
    EXPECT_EQ(tbm->status, TBM_ONE_PAGE);
    EXPECT_EQ(tbm->page_table, nullptr);
    expect_consistent(tbm);

    add(tbm, 41, {9});
    EXPECT_EQ(tbm->status, TBM_HASH);
    EXPECT_EQ(tbm->exact_pages, 2);
    expect_consistent(tbm);
    EXPECT_EQ(read_private(tbm),
              (BitmapView{{41, exact({9})}, {42, exact({1, 2, 3, 200}, true)}}));
    tbm_free(tbm);
}

TEST_F(TidBitmapTest, LossyPagesAndChunkHeaders)
{
    TidBitmap *tbm = tbm_create(MB, nullptr);

    /* A lossy page lands in the chunk of its run of 256 pages. */
    tbm_add_page(tbm, 515);
    EXPECT_EQ(tbm->lossy_chunks, 1);
    EXPECT_EQ(tbm->entry_count, 1);
    add(tbm, 515, {4});  /* already lossy: nothing to add */
    add(tbm, 516, {4});  /* a page of its own */
    EXPECT_EQ(tbm->exact_pages, 1);
    EXPECT_EQ(tbm->entry_count, 2);

    /* An exact header page that turns lossy becomes the chunk, keeping itself covered. */
    add(tbm, 1024, {1});
    add(tbm, 1030, {2});
    EXPECT_EQ(tbm->exact_pages, 3);
    tbm_add_page(tbm, 1024);
    EXPECT_EQ(tbm->exact_pages, 2);
    EXPECT_EQ(tbm->lossy_chunks, 2);
    EXPECT_EQ(tbm->entry_count, 4);
    tbm_add_page(tbm, 1030); /* its exact entry goes, its chunk bit comes */
    EXPECT_EQ(tbm->exact_pages, 1);
    EXPECT_EQ(tbm->entry_count, 3);

    /* An exact add on the header of a chunk that does not yet cover it marks it lossy. */
    tbm_add_page(tbm, 2050);
    add(tbm, 2048, {7});
    expect_consistent(tbm);

    EXPECT_EQ(read_private(tbm), (BitmapView{{515, lossy()},
                                             {516, exact({4})},
                                             {1024, lossy()},
                                             {1030, lossy()},
                                             {2048, lossy()},
                                             {2050, lossy()}}));
    tbm_free(tbm);
}

TEST_F(TidBitmapTest, LossificationHalvesTheEntriesOrRaisesTheLimit)
{
    /* Seventeen pages of one chunk in a bitmap limited to 16 entries. */
    TidBitmap *folding = tbm_create(0, nullptr);
    for (BlockNumber block = 1; block <= 16; block++)
        add(folding, block, {1});
    EXPECT_EQ(folding->entry_count, 16);
    add(folding, 17, {1});
    EXPECT_EQ(folding->entry_count, 8);
    EXPECT_EQ(folding->lossy_chunks, 1);
    EXPECT_EQ(folding->max_entries, 16);
    expect_consistent(folding);
    BitmapView view = read_private(folding);
    EXPECT_EQ(view.size(), 17u);
    int lossy_pages = 0;
    for (const auto &[block, page] : view)
        lossy_pages += page.lossy;
    EXPECT_EQ(lossy_pages, 10);
    tbm_free(folding);

    /* Header pages cannot be folded: the limit is raised instead. */
    TidBitmap *headers = tbm_create(0, nullptr);
    for (BlockNumber i = 0; i < 17; i++)
        add(headers, i * 256, {3});
    EXPECT_EQ(headers->entry_count, 17);
    EXPECT_EQ(headers->exact_pages, 17);
    EXPECT_EQ(headers->max_entries, 34);
    tbm_free(headers);
}

TEST_F(TidBitmapTest, SmallBudgetKeepsTenThousandPagesWithinTheLimit)
{
    /* 1,000 entries for 10,000 pages spread over 391 chunks. */
    TidBitmap *tbm = tbm_create(64000, nullptr);
    std::mt19937 random(7);
    std::map<BlockNumber, std::set<OffsetNumber>> added;

    while (added.size() < 10000) {
        BlockNumber block = random() % 100000;
        std::vector<OffsetNumber> offsets;
        for (int n = 1 + random() % 4; n > 0; n--)
            offsets.push_back((OffsetNumber) (1 + random() % TBM_MAX_TUPLES_PER_PAGE));
        std::sort(offsets.begin(), offsets.end());
        add(tbm, block, offsets);
        added[block].insert(offsets.begin(), offsets.end());
        ASSERT_LE(tbm->entry_count, tbm->max_entries);
    }
    EXPECT_EQ(tbm->max_entries, 1000);
    EXPECT_GT(tbm->lossy_chunks, 0);
    EXPECT_GT(tbm->exact_pages, 0);
    expect_consistent(tbm);

    BitmapView view = read_private(tbm);
    ASSERT_EQ(view.size(), added.size());
    int exact_pages = 0;
    for (const auto &[block, offsets] : added) {
        const PageView &page = view[block];
        if (page.lossy) {
            EXPECT_TRUE(page.recheck) << block;
        } else {
            exact_pages++;
            EXPECT_EQ(page.offsets, std::vector<OffsetNumber>(offsets.begin(), offsets.end()))
                << block;
        }
    }
    EXPECT_EQ(exact_pages, tbm->exact_pages);
    tbm_free(tbm);
}

/* A bitmap's content as written in a table: exact pages with offsets, and lossy pages. */
struct Content
{
    std::map<BlockNumber, std::vector<OffsetNumber>> exact;
    std::vector<BlockNumber> lossy;
    bool recheck = false;
};

TidBitmap *
build(const Content &content, dsa_area *area = nullptr)
{
    TidBitmap *tbm = tbm_create(MB, area);
    for (const auto &[block, offsets] : content.exact)
        add(tbm, block, offsets, content.recheck);
    for (BlockNumber block : content.lossy)
        tbm_add_page(tbm, block);
    return tbm;
}

TEST_F(TidBitmapTest, UnionAndIntersection)
{
    const Content exact_pages = {{{10, {1, 2}}, {20, {3}}}, {}};
    const Content lossy_pages = {{}, {10, 30}};
    const Content other_lossy = {{}, {11, 30, 600}};
    const Content one_page = {{{10, {2, 5}}}, {}, true};
    const Content empty = {};
    const struct
    {
        const char *name;
        Content a;
        Content b;
        BitmapView united;
        BitmapView intersected;
    } cases[] = {
        {"exact with lossy", exact_pages, lossy_pages,
         {{10, lossy()}, {20, exact({3})}, {30, lossy()}},
         {{10, exact({1, 2}, true)}}},
        {"lossy with exact", lossy_pages, exact_pages,
         {{10, lossy()}, {20, exact({3})}, {30, lossy()}},
         {{10, lossy()}}},
        {"lossy with lossy", lossy_pages, other_lossy,
         {{10, lossy()}, {11, lossy()}, {30, lossy()}, {600, lossy()}},
         {{30, lossy()}}},
        {"exact with exact", exact_pages, one_page,
         {{10, exact({1, 2, 5}, true)}, {20, exact({3})}},
         {{10, exact({2}, true)}}},
        {"one page with disjoint offsets", one_page, {{{10, {1}}}, {}},
         {{10, exact({1, 2, 5}, true)}},
         {}},
        {"exact with empty", exact_pages, empty,
         {{10, exact({1, 2})}, {20, exact({3})}},
         {}},
        {"lossy with empty", lossy_pages, empty,
         {{10, lossy()}, {30, lossy()}},
         {}},
        {"empty with lossy", empty, lossy_pages,
         {{10, lossy()}, {30, lossy()}},
         {}},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TidBitmap *b = build(c.b);
        TidBitmap *united = build(c.a);
        tbm_union(united, b);
        expect_consistent(united);
        EXPECT_EQ(read_private(united), c.united);

        TidBitmap *intersected = build(c.a);
        tbm_intersect(intersected, b);
        expect_consistent(intersected);
        EXPECT_EQ(tbm_is_empty(intersected), c.intersected.empty());
        EXPECT_EQ(read_private(intersected), c.intersected);

        /* b is left as it was. */
        EXPECT_EQ(read_private(b), read_private(build(c.b)));
        tbm_free(united);
        tbm_free(intersected);
        tbm_free(b);
    }
}

/* ---------------------------------------------------------------- randomised model */

/* The model: a page is absent, exact with offsets, or lossy. */
struct ModelPage
{
    bool lossy = false;
    bool recheck = false;
    std::set<OffsetNumber> offsets;
};
using Model = std::map<BlockNumber, ModelPage>;

/* A page made lossy turns its chunk's header page lossy too, when present. */
void
normalise(Model &model)
{
    std::set<BlockNumber> lossy_chunks;
    for (const auto &[block, page] : model)
        if (page.lossy)
            lossy_chunks.insert(block - block % TBM_PAGES_PER_CHUNK);
    for (BlockNumber header : lossy_chunks) {
        auto found = model.find(header);
        if (found != model.end())
            found->second = ModelPage{true, true, {}};
    }
}

BitmapView
view_of_model(const Model &model)
{
    BitmapView view;
    for (const auto &[block, page] : model)
        view[block] = page.lossy ? lossy()
                                 : exact(std::vector<OffsetNumber>(page.offsets.begin(),
                                                                   page.offsets.end()),
                                         page.recheck);
    return view;
}

Model
random_model(std::mt19937 &random, int pages)
{
    Model model;
    for (int i = 0; i < pages; i++) {
        /* Blocks crowd a few chunks, so chunks and headers meet often. */
        BlockNumber block = random() % 1300;
        ModelPage &page = model[block];
        if (random() % 8 == 0) {
            page = ModelPage{true, true, {}};
            continue;
        }
        if (page.lossy)
            continue;
        for (int n = 1 + random() % 5; n > 0; n--)
            page.offsets.insert((OffsetNumber) (1 + random() % TBM_MAX_TUPLES_PER_PAGE));
        page.recheck |= random() % 5 == 0;
    }
    normalise(model);
    return model;
}

TidBitmap *
build_model(const Model &model)
{
    TidBitmap *tbm = tbm_create(64 * MB, nullptr);
    for (const auto &[block, page] : model) {
        if (page.lossy) {
            tbm_add_page(tbm, block);
            continue;
        }
        std::vector<ItemPointerData> tids;
        for (OffsetNumber offset : page.offsets)
            tids.push_back(tid(block, offset));
        tbm_add_tuples(tbm, tids.data(), (int32) tids.size(), page.recheck);
    }
    return tbm;
}

Model
model_union(const Model &a, const Model &b)
{
    Model result = a;
    for (const auto &[block, page] : b) {
        ModelPage &target = result[block];
        if (target.lossy || page.lossy) {
            target = ModelPage{true, true, {}};
            continue;
        }
        target.offsets.insert(page.offsets.begin(), page.offsets.end());
        target.recheck |= page.recheck;
    }
    normalise(result);
    return result;
}

Model
model_intersection(const Model &a, const Model &b)
{
    Model result;
    for (const auto &[block, page] : a) {
        auto other = b.find(block);
        if (other == b.end())
            continue;
        if (page.lossy) {
            result[block] = page;
        } else if (other->second.lossy) {
            result[block] = ModelPage{false, true, page.offsets};
        } else {
            ModelPage both{false, page.recheck || other->second.recheck, {}};
            for (OffsetNumber offset : page.offsets)
                if (other->second.offsets.count(offset))
                    both.offsets.insert(offset);
            if (!both.offsets.empty())
                result[block] = both;
        }
    }
    return result;
}

TEST_F(TidBitmapTest, RandomUnionsAndIntersectionsFollowTheModel)
{
    std::mt19937 random(11);
    for (int round = 0; round < 40; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        Model a = random_model(random, 1 + random() % 900);
        Model b = random_model(random, 1 + random() % 900);
        TidBitmap *left = build_model(a);
        TidBitmap *right = build_model(b);
        ASSERT_EQ(read_private(build_model(a)), view_of_model(a));

        if (round % 2 == 0) {
            tbm_union(left, right);
            expect_consistent(left);
            ASSERT_EQ(read_private(left), view_of_model(model_union(a, b)));
        } else {
            tbm_intersect(left, right);
            expect_consistent(left);
            ASSERT_EQ(read_private(left), view_of_model(model_intersection(a, b)));
        }
        tbm_free(left);
        tbm_free(right);
    }
}

/* ---------------------------------------------------------------- iteration */

TEST_F(TidBitmapTest, IterationMergesExactAndLossyPagesInOrder)
{
    TidBitmap *tbm = tbm_create(MB, nullptr);
    add(tbm, 300, {2});
    add(tbm, 5, {1});
    tbm_add_page(tbm, 258);
    tbm_add_page(tbm, 256);
    tbm_add_page(tbm, 257);

    const struct
    {
        BlockNumber block;
        bool lossy;
    } expected[] = {{5, false}, {256, true}, {257, true}, {258, true}, {300, false}};

    TidBitmapPrivateIterator *iterator = tbm_begin_private_iterate(tbm);
    TidBitmapPageResult result;
    for (const auto &e : expected) {
        ASSERT_TRUE(tbm_private_iterate(iterator, &result));
        EXPECT_EQ(result.blockno, e.block);
        EXPECT_EQ(result.lossy, e.lossy);
        EXPECT_EQ(result.recheck, e.lossy);
        EXPECT_EQ(result.page == nullptr, e.lossy);
    }
    EXPECT_FALSE(tbm_private_iterate(iterator, &result));
    EXPECT_EQ(result.blockno, InvalidBlockNumber);
    tbm_end_private_iterate(iterator);

    /* A second iterator reuses the sorted arrays and sees the same pages. */
    EXPECT_EQ(read_private(tbm).size(), 5u);
    tbm_free(tbm);
}

TEST_F(TidBitmapTest, ExtractingOffsetsStopsAtTheCapacityButCountsThemAll)
{
    TidBitmap *tbm = tbm_create(MB, nullptr);
    add(tbm, 3, {65, 1, 64, 291});

    TidBitmapPrivateIterator *iterator = tbm_begin_private_iterate(tbm);
    TidBitmapPageResult result;
    ASSERT_TRUE(tbm_private_iterate(iterator, &result));
    OffsetNumber offsets[3] = {0, 0, 0};
    EXPECT_EQ(tbm_extract_page_tuple(&result, offsets, 2), 4);
    EXPECT_EQ(offsets[0], 1);
    EXPECT_EQ(offsets[1], 64);
    EXPECT_EQ(offsets[2], 0) << "written past the capacity";
    tbm_end_private_iterate(iterator);
    tbm_free(tbm);
}

/* ---------------------------------------------------------------- shared iteration */

TEST_F(TidBitmapTest, SharedIterationShowsWhatPrivateIterationShows)
{
    const Content contents[] = {
        {},                                         /* empty */
        {{{77, {1, 291}}}, {}, true},               /* one page */
        {{{5, {1}}, {300, {2, 3}}}, {256, 257, 258}}, /* exact and lossy */
        {{}, {1, 2, 3, 5000}},                      /* lossy only */
    };
    dsa_area *area = make_area();

    for (const Content &content : contents) {
        TidBitmap *shared = build(content, area);
        TidBitmap *local = build(content);
        EXPECT_EQ(read_shared(shared, area), read_private(local));
        tbm_free(shared);
        tbm_free(local);
    }
    dsa_detach(area);
}

TEST_F(TidBitmapTest, SharedArraysLiveUntilTheLastPreparationIsReleased)
{
    dsa_area *area = make_area();
    TidBitmap *tbm = build({{{5, {1}}, {300, {2, 3}}, {9000, {4}}}, {256, 258}}, area);
    TidBitmap *local = build({{{5, {1}}, {300, {2, 3}}, {9000, {4}}}, {256, 258}});
    BitmapView expected = read_private(local);

    dsa_relative_pointer first = tbm_prepare_shared_iterate(tbm);
    dsa_relative_pointer second = tbm_prepare_shared_iterate(tbm);
    tbm_free(tbm); /* the shared arrays belong to the preparations now */
    tbm_free_shared_area(area, first);

    /* Memory the first release wrongly gave back would be handed out and overwritten here. */
    std::vector<dsa_relative_pointer> scribbles;
    for (int i = 0; i < 2000; i++) {
        Size size = 8 + (i % 64) * 8;
        dsa_relative_pointer pointer = dsa_allocate_extended(area, size, 0);
        memset(dsa_get_address(area, pointer), 0xA5, size);
        scribbles.push_back(pointer);
    }

    BitmapView view;
    TidBitmapSharedIterator *iterator = tbm_attach_shared_iterate(area, second);
    TidBitmapPageResult result;
    while (tbm_shared_iterate(iterator, &result))
        view[result.blockno] = view_of(result);
    tbm_end_shared_iterate(iterator);
    EXPECT_EQ(view, expected);

    tbm_free_shared_area(area, second);
    for (dsa_relative_pointer pointer : scribbles)
        dsa_free(area, pointer);
    tbm_free(local);
    dsa_detach(area);
}

TEST_F(TidBitmapTest, FreeingAnUnpreparedSharedBitmapGivesItsTableBack)
{
    /* Each bitmap's table outgrows 100 KB; without giving it back the area fills up. */
    dsa_area *area = make_area();
    dsa_set_size_limit(area, 2 * MB);
    for (int round = 0; round < 60; round++) {
        TidBitmap *tbm = tbm_create(64 * MB, area);
        ErrorData *error = capture_error([&] {
            for (BlockNumber block = 0; block < 2000; block++)
                add(tbm, block * 3 + 1, {1});
        });
        ASSERT_EQ(error, nullptr) << "round " << round << ": " << error->message;
        tbm_free(tbm);
    }
    dsa_detach(area);
}

TEST_F(TidBitmapTest, AreaExhaustedWhileGrowingLeavesTheBitmapWhole)
{
    dsa_area *area = make_area();
    dsa_set_size_limit(area, MB);
    TidBitmap *tbm = tbm_create(64 * MB, area);

    BlockNumber added = 0;
    ErrorData *error = capture_error([&] {
        for (;; added++)
            add(tbm, added, {1, 2});
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error->message), "out of memory");
    expect_consistent(tbm);
    EXPECT_EQ(tbm->exact_pages, (int32) added);

    /* With room again, growth goes on and nothing added before is lost. */
    dsa_set_size_limit(area, 64 * MB);
    add(tbm, added, {1, 2});
    BitmapView view = read_shared(tbm, area);
    ASSERT_EQ(view.size(), (size_t) added + 1);
    for (const auto &[block, page] : view)
        ASSERT_EQ(page, exact({1, 2})) << block;
    tbm_free(tbm);
    dsa_detach(area);
}

/* The same bitmap, built in an area or privately: exact pages, lossy pages, chunks. */
void
build_mixed(TidBitmap *tbm)
{
    std::mt19937 random(5);
    for (int i = 0; i < 20000; i++) {
        BlockNumber block = random() % 400000;
        if (random() % 50 == 0)
            tbm_add_page(tbm, block);
        else
            add(tbm, block, {(OffsetNumber) (1 + random() % TBM_MAX_TUPLES_PER_PAGE)},
                random() % 10 == 0);
    }
}

TEST_F(TidBitmapTest, FourProcessesTakeEveryPageExactlyOnce)
{
    dsa_area *area = make_area();
    TidBitmap *tbm = tbm_create(640000, area);
    build_mixed(tbm);
    ASSERT_GT(tbm->lossy_chunks, 0);
    ASSERT_GT(tbm->exact_pages, 0);
    TidBitmap *local = tbm_create(640000, nullptr);
    build_mixed(local);
    BitmapView expected = read_private(local);

    dsa_relative_pointer state = tbm_prepare_shared_iterate(tbm);
    dsa_handle handle = dsa_get_handle(area);
    constexpr uint64 END = UINT64_MAX - 1;

    std::vector<std::unique_ptr<ForkedChild>> children;
    for (int i = 0; i < 4; i++) {
        children.push_back(std::make_unique<ForkedChild>([&](ForkedChild &parent) {
            become_forked_server_process();
            dsa_area *attached = dsa_attach(handle);
            TidBitmapSharedIterator *iterator = tbm_attach_shared_iterate(attached, state);
            parent.receive(); /* all four start together */
            TidBitmapPageResult result;
            BlockNumber previous = 0;
            bool first = true;
            while (tbm_shared_iterate(iterator, &result)) {
                if (!first && result.blockno <= previous)
                    return 2; /* each process sees its pages in ascending order too */
                first = false;
                previous = result.blockno;
                OffsetNumber offsets[TBM_MAX_TUPLES_PER_PAGE];
                uint64 count = result.lossy ? 0
                                            : (uint64) tbm_extract_page_tuple(
                                                  &result, offsets, TBM_MAX_TUPLES_PER_PAGE);
                parent.send((uint64) result.blockno | (uint64) result.lossy << 32 |
                            (uint64) result.recheck << 33 | count << 34);
            }
            parent.send(END);
            tbm_end_shared_iterate(iterator);
            dsa_detach(attached);
            return 0;
        }));
    }
    for (auto &child : children)
        child->send(1);

    std::map<BlockNumber, int> times_seen;
    std::vector<size_t> pages_per_process;
    for (auto &child : children) {
        size_t pages = 0;
        for (uint64 value; (value = child->receive()) != END && value != UINT64_MAX; pages++) {
            BlockNumber block = (BlockNumber) value;
            times_seen[block]++;
            auto wanted = expected.find(block);
            if (wanted == expected.end()) {
                ADD_FAILURE() << "page " << block << " is not in the bitmap";
                continue;
            }
            EXPECT_EQ((value >> 32 & 1) != 0, wanted->second.lossy) << block;
            EXPECT_EQ((value >> 33 & 1) != 0, wanted->second.recheck) << block;
            EXPECT_EQ(value >> 34, wanted->second.offsets.size()) << block;
        }
        pages_per_process.push_back(pages);
    }
    for (auto &child : children)
        EXPECT_EQ(child->wait(), 0);

    EXPECT_EQ(times_seen.size(), expected.size());
    for (const auto &[block, times] : times_seen)
        EXPECT_EQ(times, 1) << "page " << block;

    tbm_free_shared_area(area, state);
    tbm_free(tbm);
    tbm_free(local);
    dsa_detach(area);
}

} // namespace
