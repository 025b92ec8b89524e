/*
 * bufpage_test.cpp
 *    The page format: the header PageInit writes, verification of read pages (flipped bytes,
 *    torn writes, zero pages, the report flags), the free-space and line-pointer edge cases
 *    in one table, compaction checked against a model of the items over random workloads,
 *    refusal of corrupted pointers with the page left as it was, and row-address order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>

#include "norvex.h"

#include "../storage_test_support.h"
#include "error_capture.h"
#include "storage/bufpage.h"
#include "storage/checksum.h"
#include "utils/guc.h"

namespace {

/* A page-sized, suitably aligned block. */
struct PageBuffer
{
    alignas(8) char data[BLCKSZ];
    Page page() { return data; }
};

std::string
bytes_of(Page page)
{
    return std::string(page, BLCKSZ);
}

/* Turns data checksums on for one test. */
class ChecksumsOn
{
public:
    ChecksumsOn() : saved_(data_checksums) { data_checksums = true; }
    ~ChecksumsOn() { data_checksums = saved_; }

private:
    bool saved_;
};

/* An initialised page holding a few items, with its checksum set for block 7. */
void
make_checksummed_page(Page page)
{
    PageInit(page, BLCKSZ, 16);
    for (int i = 0; i < 20; i++) {
        std::string item(40 + i, (char) ('a' + i));
        ASSERT_NE(PageAddItem(page, item.data(), item.size(), InvalidOffsetNumber, false, false),
                  InvalidOffsetNumber);
    }
    PageSetLSN(page, 0x123456789ABCULL);
    PageSetChecksumInplace(page, 7);
}

TEST(PageInit, GoldenHeader)
{
    PageBuffer buffer;
    memset(buffer.data, 0x7F, BLCKSZ);
    PageInit(buffer.page(), BLCKSZ, 0);

    PageHeader header = (PageHeader) buffer.page();
    EXPECT_EQ(header->lower, 24);
    EXPECT_EQ(header->upper, 8192);
    EXPECT_EQ(header->special, 8192);
    EXPECT_EQ(header->size_version, 0x2004);
    EXPECT_EQ(PageGetPageSize(buffer.page()), 8192u);
    EXPECT_EQ(PageGetPageLayoutVersion(buffer.page()), 4);

    /* Everything but lower, upper, special and size_version is zero. */
    for (int i = 0; i < BLCKSZ; i++) {
        if (i >= 12 && i < 20)
            continue;
        ASSERT_EQ(buffer.data[i], 0) << "byte " << i;
    }

    PageInit(buffer.page(), BLCKSZ, 13);
    EXPECT_EQ(header->special, 8192 - 16) << "a special size of 13 reserves 16 bytes";
    EXPECT_EQ(header->upper, 8192 - 16);
    EXPECT_EQ(PageGetSpecialSize(buffer.page()), 16);
}

TEST(PageIsVerified, OutcomeByFlags)
{
    ChecksumsOn checksums;
    PageBuffer good;
    make_checksummed_page(good.page());
    ASSERT_TRUE(PageIsVerified(good.page(), 7, PIV_LOG_WARNING, nullptr));

    /* The stored checksum is for block 7: at block 8 the same page fails. */
    EXPECT_FALSE(PageIsVerified(good.page(), 8, 0, nullptr));

    PageBuffer flipped = good;
    flipped.data[5000] ^= 0x01;
    uint16 stored = ((PageHeader) flipped.page())->checksum;
    std::string expected_message = "page verification failed, calculated checksum " +
                                   std::to_string(qz_checksum_page(flipped.page(), 7)) +
                                   " but expected " + std::to_string(stored);

    struct Case
    {
        const char *what;
        int flags;
        bool verified;
        int reported_level; /* 0: no report */
    };
    const Case cases[] = {
        {"no report flags: refused silently", 0, false, 0},
        {"warning flag: refused with a WARNING", PIV_LOG_WARNING, false, WARNING},
        {"log flag: refused with a LOG line", PIV_LOG_LOG, false, LOG},
        {"both report flags: WARNING wins", PIV_LOG_WARNING | PIV_LOG_LOG, false, WARNING},
        {"warning and ignore: accepted with the WARNING",
         PIV_LOG_WARNING | PIV_IGNORE_CHECKSUM_FAILURE, true, WARNING},
        {"ignore alone: accepted silently", PIV_IGNORE_CHECKSUM_FAILURE, true, 0},
    };
    for (const Case &c : cases) {
        ReportCapture capture;
        bool failure = false;
        EXPECT_EQ(PageIsVerified(flipped.page(), 7, c.flags, &failure), c.verified) << c.what;
        EXPECT_TRUE(failure) << c.what;
        if (c.reported_level == 0) {
            EXPECT_TRUE(capture.reports().empty()) << c.what;
        } else {
            ASSERT_EQ(capture.reports().size(), 1u) << c.what;
            EXPECT_EQ(capture.reports()[0].level, c.reported_level) << c.what;
            EXPECT_EQ(capture.reports()[0].message, expected_message) << c.what;
            EXPECT_EQ(capture.reports()[0].sqlstate, ERRCODE_DATA_CORRUPTED) << c.what;
        }
    }
}

TEST(PageIsVerified, TornWriteFails)
{
    ChecksumsOn checksums;
    PageBuffer old_version;
    make_checksummed_page(old_version.page());

    /* A later version of the same block: one more item and a new log position. */
    PageBuffer new_version = old_version;
    std::string item(300, 'z');
    ASSERT_NE(PageAddItem(new_version.page(), item.data(), item.size(), 0, false, false), 0);
    PageSetLSN(new_version.page(), 0x123456789FFFULL);
    PageSetChecksumInplace(new_version.page(), 7);
    ASSERT_TRUE(PageIsVerified(new_version.page(), 7, 0, nullptr));

    /* The first half reached the disk, the second half is still the old one. */
    PageBuffer torn = old_version;
    memcpy(torn.data, new_version.data, BLCKSZ / 2);
    ReportCapture capture;
    bool failure = false;
    EXPECT_FALSE(PageIsVerified(torn.page(), 7, PIV_LOG_WARNING, &failure));
    EXPECT_TRUE(failure);
    EXPECT_EQ(capture.at_least(WARNING).size(), 1u);
}

TEST(PageIsVerified, ZeroAndNewPages)
{
    PageBuffer zero;
    memset(zero.data, 0, BLCKSZ);

    for (bool checksums : {false, true}) {
        bool saved = data_checksums;
        data_checksums = checksums;
        ReportCapture capture;
        bool failure = true;
        EXPECT_TRUE(PageIsVerified(zero.page(), 3, PIV_LOG_WARNING, &failure));
        EXPECT_FALSE(failure);
        EXPECT_TRUE(capture.reports().empty()) << "an all-zero page is never checksummed";

        /* Not initialised (upper 0) yet not all zero: refused, never checksummed. */
        PageBuffer garbage = zero;
        garbage.data[4000] = 1;
        EXPECT_FALSE(PageIsVerified(garbage.page(), 3, PIV_LOG_WARNING, &failure));
        EXPECT_FALSE(failure);
        EXPECT_TRUE(capture.reports().empty());
        data_checksums = saved;
    }
}

TEST(PageIsVerified, HeaderSanityWithoutChecksums)
{
    struct Case
    {
        const char *what;
        uint16 flags, lower, upper, special;
        bool verified;
    };
    const Case cases[] = {
        {"fresh page", 0, 24, 8192, 8192, true},
        {"all three flags", 7, 24, 8000, 8192, true},
        {"unknown flag bit", 8, 24, 8000, 8192, false},
        {"lower above upper", 0, 200, 100, 8192, false},
        {"upper above special", 0, 24, 8192, 8000, false},
        {"special past the page", 0, 24, 8200, 8200, false},
        {"special not 8-aligned", 0, 24, 8000, 8100, false},
    };
    for (const Case &c : cases) {
        PageBuffer buffer;
        PageInit(buffer.page(), BLCKSZ, 0);
        PageHeader header = (PageHeader) buffer.page();
        header->flags = c.flags;
        header->lower = c.lower;
        header->upper = c.upper;
        header->special = c.special;
        EXPECT_EQ(PageIsVerified(buffer.page(), 0, 0, nullptr), c.verified) << c.what;
    }
}

TEST(PageChecksumOnWrite, InplaceAndCopy)
{
    PageBuffer page;
    make_checksummed_page(page.page());
    ((PageHeader) page.page())->checksum = 0;

    /* Without checksums nothing is set and the copy is the page itself. */
    PageSetChecksumInplace(page.page(), 7);
    EXPECT_EQ(((PageHeader) page.page())->checksum, 0);
    EXPECT_EQ(PageSetChecksumCopy(page.page(), 7), page.page());

    ChecksumsOn checksums;
    std::string before = bytes_of(page.page());
    char *copy = PageSetChecksumCopy(page.page(), 7);
    ASSERT_NE(copy, page.page());
    EXPECT_EQ(bytes_of(page.page()), before) << "the shared page is not touched";
    EXPECT_EQ((uintptr_t) copy % 4096, 0u);
    EXPECT_EQ(((PageHeader) copy)->checksum, qz_checksum_page(page.page(), 7));
    EXPECT_EQ(PageSetChecksumCopy(page.page(), 9), copy) << "one copy page per process";

    PageSetChecksumInplace(page.page(), 7);
    EXPECT_TRUE(PageIsVerified(page.page(), 7, 0, nullptr));

    /* A new page gets no checksum. */
    PageBuffer fresh;
    memset(fresh.data, 0, BLCKSZ);
    EXPECT_EQ(PageSetChecksumCopy(fresh.page(), 7), fresh.page());
    PageSetChecksumInplace(fresh.page(), 7);
    EXPECT_EQ(((PageHeader) fresh.page())->checksum, 0);
}

/* A page with `lines` line pointers, item i (1-based) of 8 bytes holding i. */
void
page_with_lines(Page page, int lines, bool is_heap = true)
{
    PageInit(page, BLCKSZ, 0);
    for (int i = 1; i <= lines; i++) {
        uint64 value = (uint64) i;
        ASSERT_EQ(PageAddItem(page, &value, sizeof(value), InvalidOffsetNumber, false, is_heap),
                  i);
    }
}

TEST(PageSpace, EdgeCases)
{
    struct Case
    {
        const char *what;
        std::function<void(Page)> prepare;
        std::function<int64(Page)> measure;
        int64 expected;
        const char *warning; /* expected WARNING, or null */
    };
    auto set_gap = [](Page page, int gap) {
        PageInit(page, BLCKSZ, 0);
        ((PageHeader) page)->upper = (LocationIndex) (24 + gap);
    };
    auto free_space = [](Page page) { return (int64) PageGetFreeSpace(page); };
    const Case cases[] = {
        {"3 free bytes: no room for a line pointer", [&](Page p) { set_gap(p, 3); }, free_space,
         0, nullptr},
        {"4 free bytes: exactly one line pointer", [&](Page p) { set_gap(p, 4); }, free_space, 0,
         nullptr},
        {"12 free bytes: 8 after the line pointer", [&](Page p) { set_gap(p, 12); }, free_space,
         8, nullptr},
        {"exact free space when upper < lower is 0",
         [&](Page p) {
             PageInit(p, BLCKSZ, 0);
             ((PageHeader) p)->lower = 100;
             ((PageHeader) p)->upper = 90;
         },
         [](Page p) { return (int64) PageGetExactFreeSpace(p); }, 0, nullptr},
        {"room for three line pointers and one byte", [&](Page p) { set_gap(p, 13); },
         [](Page p) { return (int64) PageGetFreeSpaceForMultipleTuples(p, 3); }, 1, nullptr},
        {"heap page with 291 used line pointers", [](Page p) { page_with_lines(p, 291); },
         [](Page p) { return (int64) PageGetHeapFreeSpace(p); }, 0, nullptr},
        {"heap page with 290 line pointers still has room",
         [](Page p) { page_with_lines(p, 290); },
         [](Page p) { return (int64) PageGetHeapFreeSpace(p); }, 8192 - 24 - 290 * 12 - 4,
         nullptr},
        {"291 line pointers, one unused and hinted",
         [](Page p) {
             page_with_lines(p, 291);
             ItemIdSetUnused(PageGetItemId(p, 100));
             PageSetHasFreeLinePointers(p);
         },
         [](Page p) { return (int64) PageGetHeapFreeSpace(p); }, 8192 - 24 - 291 * 12 - 4,
         nullptr},
        {"291 line pointers, hint set but none unused",
         [](Page p) {
             page_with_lines(p, 291);
             PageSetHasFreeLinePointers(p);
         },
         [](Page p) {
             int64 space = (int64) PageGetHeapFreeSpace(p);
             return PageHasFreeLinePointers(p) ? space : -1; /* the hint is never cleared */
         },
         0, nullptr},
        {"stale free-pointer hint: the item goes at the end and the hint is cleared",
         [](Page p) {
             page_with_lines(p, 5);
             PageSetHasFreeLinePointers(p);
         },
         [](Page p) {
             uint64 v = 99;
             OffsetNumber at = PageAddItem(p, &v, sizeof(v), InvalidOffsetNumber, false, true);
             return PageHasFreeLinePointers(p) ? -1 : (int64) at;
         },
         6, nullptr},
        {"hinted unused slot is reused",
         [](Page p) {
             page_with_lines(p, 5);
             ItemIdSetUnused(PageGetItemId(p, 3));
             PageSetHasFreeLinePointers(p);
         },
         [](Page p) {
             uint64 v = 99;
             return (int64) PageAddItem(p, &v, sizeof(v), InvalidOffsetNumber, false, true);
         },
         3, nullptr},
        {"insert in the middle shifts later pointers up",
         [](Page p) { page_with_lines(p, 5, false); },
         [](Page p) {
             uint64 v = 99;
             if (PageAddItem(p, &v, sizeof(v), 2, false, false) != 2)
                 return (int64) -1;
             /* Former item 2 is now at offset 3, former 5 at 6. */
             uint64 at3, at6;
             memcpy(&at3, PageGetItem(p, PageGetItemId(p, 3)), 8);
             memcpy(&at6, PageGetItem(p, PageGetItemId(p, 6)), 8);
             return (int64) (PageGetMaxOffsetNumber(p) * 100 + at3 * 10 + at6);
         },
         6 * 100 + 2 * 10 + 5, nullptr},
        {"overwrite of a used slot is refused", [](Page p) { page_with_lines(p, 5); },
         [](Page p) {
             uint64 v = 99;
             return (int64) PageAddItem(p, &v, sizeof(v), 2, true, false);
         },
         0, "will not overwrite a used ItemId"},
        {"overwrite of an unused slot reuses it",
         [](Page p) {
             page_with_lines(p, 5);
             ItemIdSetUnused(PageGetItemId(p, 2));
         },
         [](Page p) {
             uint64 v = 99;
             OffsetNumber at = PageAddItem(p, &v, sizeof(v), 2, true, false);
             return (int64) (at * 100 + PageGetMaxOffsetNumber(p));
         },
         205, nullptr},
        {"offset beyond the end plus one", [](Page p) { page_with_lines(p, 5); },
         [](Page p) {
             uint64 v = 99;
             return (int64) PageAddItem(p, &v, sizeof(v), 7, false, false);
         },
         0, "specified item offset is too large"},
        {"heap page refuses offset 292", [](Page p) { page_with_lines(p, 291); },
         [](Page p) {
             uint64 v = 99;
             return (int64) PageAddItem(p, &v, sizeof(v), InvalidOffsetNumber, false, true);
         },
         0, "can't put more than MaxHeapTuplesPerPage items in a heap page"},
        {"no room: 0 without a message", [&](Page p) { set_gap(p, 12); },
         [](Page p) {
             uint64 v[2] = {1, 2};
             return (int64) PageAddItem(p, v, sizeof(v), InvalidOffsetNumber, false, false);
         },
         0, nullptr},
        {"the largest item that fits an empty page, and one byte more",
         [&](Page p) { PageInit(p, BLCKSZ, 0); },
         [](Page p) {
             std::string item(8192 - 24 - 4 - 4, 'x');
             if (PageAddItem(p, item.data(), item.size() + 1, 0, false, false) != 0)
                 return (int64) -1;
             OffsetNumber at = PageAddItem(p, item.data(), item.size(), 0, false, false);
             return (int64) (at * 10000 + PageGetExactFreeSpace(p));
         },
         10004, nullptr},
        {"truncation of an all-unused array keeps one pointer",
         [](Page p) {
             page_with_lines(p, 4);
             for (int i = 1; i <= 4; i++)
                 ItemIdSetUnused(PageGetItemId(p, (OffsetNumber) i));
         },
         [](Page p) {
             PageTruncateLinePointerArray(p);
             return (int64) PageGetMaxOffsetNumber(p) * 10 + PageHasFreeLinePointers(p);
         },
         11, nullptr},
        {"truncation keeps an unused pointer below a used one and sets the hint",
         [](Page p) {
             page_with_lines(p, 6);
             ItemIdSetUnused(PageGetItemId(p, 2));
             ItemIdSetUnused(PageGetItemId(p, 5));
             ItemIdSetUnused(PageGetItemId(p, 6));
         },
         [](Page p) {
             PageTruncateLinePointerArray(p);
             return (int64) PageGetMaxOffsetNumber(p) * 10 + PageHasFreeLinePointers(p);
         },
         41, nullptr},
    };

    for (const Case &c : cases) {
        PageBuffer buffer;
        c.prepare(buffer.page());
        ReportCapture capture;
        EXPECT_EQ(c.measure(buffer.page()), c.expected) << c.what;
        if (c.warning == nullptr)
            EXPECT_TRUE(capture.at_least(WARNING).empty()) << c.what;
        else
            EXPECT_TRUE(capture.has(WARNING, c.warning)) << c.what;
    }
}

/*
 * A model of a page's items: offset number -> bytes (empty for an unused pointer). Checks
 * the page against it: every used pointer's data, data packed against the special space
 * with no overlap, and lower/upper consistent.
 */
using PageModel = std::map<int, std::string>;
const std::string kDead = "#dead#"; /* a used pointer without storage */

void
expect_page_matches(Page page, const PageModel &model, int nline, const char *what)
{
    PageHeader header = (PageHeader) page;
    ASSERT_EQ(PageGetMaxOffsetNumber(page), nline) << what;
    Size total = 0;
    std::vector<bool> occupied(BLCKSZ, false);
    for (int offnum = 1; offnum <= nline; offnum++) {
        ItemId item = PageGetItemId(page, (OffsetNumber) offnum);
        auto found = model.find(offnum);
        const std::string expected = found == model.end() ? "" : found->second;
        if (expected.empty() || expected == kDead) {
            ASSERT_EQ(ItemIdIsUsed(item), expected == kDead) << what << " offset " << offnum;
            ASSERT_EQ(item->length, 0u) << what;
            continue;
        }
        ASSERT_EQ(item->length, expected.size()) << what << " offset " << offnum;
        ASSERT_EQ(std::string(PageGetItem(page, item), item->length), expected)
            << what << " offset " << offnum;
        ASSERT_EQ(item->offset % 8, 0u);
        ASSERT_GE(item->offset, header->upper);
        for (Size b = item->offset; b < item->offset + MAXALIGN(item->length); b++) {
            ASSERT_FALSE(occupied[b]) << what << ": items overlap at " << b;
            occupied[b] = true;
        }
        total += MAXALIGN(item->length);
    }
    EXPECT_EQ(header->upper, header->special - total) << what << ": data packed";
}

TEST(PageCompaction, RandomWorkloadsAgainstModel)
{
    std::mt19937 random(20240607);

    for (int round = 0; round < 400; round++) {
        PageBuffer buffer;
        Page page = buffer.page();
        int special = (round % 3) * 8;
        PageInit(page, BLCKSZ, special);
        std::vector<std::string> items; /* in line-pointer order */

        /* Fill with items inserted at random positions, so data order differs from pointer order. */
        int wanted = 3 + (int) (random() % 150);
        bool shuffle_inserts = round % 2 == 0;
        for (int i = 0; i < wanted; i++) {
            std::string item(1 + random() % 60, (char) ('A' + random() % 50));
            item[0] = (char) i;
            OffsetNumber at = InvalidOffsetNumber;
            if (shuffle_inserts && !items.empty())
                at = (OffsetNumber) (1 + random() % (items.size() + 1));
            OffsetNumber placed = PageAddItem(page, item.data(), item.size(), at, false, false);
            if (placed == InvalidOffsetNumber)
                break;
            items.insert(items.begin() + (placed - 1), item);
        }
        int nline = (int) items.size();

        if (round % 4 < 2) {
            /* Heap-style: mark some unused, some dead without storage, then repair. */
            PageModel model;
            int keep_percent = (int) (random() % 100);
            int last_used = 0;
            for (int i = 1; i <= nline; i++) {
                ItemId item = PageGetItemId(page, (OffsetNumber) i);
                int choice = (int) (random() % 100);
                if (choice >= keep_percent) {
                    ItemIdSetUnused(item);
                } else if (choice % 10 == 0) {
                    ItemIdSetDead(item);
                    model[i] = kDead;
                    last_used = i;
                } else {
                    model[i] = items[i - 1];
                    last_used = i;
                }
            }
            PageRepairFragmentation(page);
            expect_page_matches(page, model, last_used, "repair");
            bool any_unused = false;
            for (int i = 1; i <= last_used; i++)
                if (!ItemIdIsUsed(PageGetItemId(page, (OffsetNumber) i)))
                    any_unused = true;
            EXPECT_EQ(PageHasFreeLinePointers(page), any_unused);
        } else {
            /* Index-style: delete an ascending selection. */
            std::vector<OffsetNumber> deleted;
            PageModel model;
            int kept = 0;
            for (int i = 1; i <= nline; i++) {
                if (random() % 3 == 0)
                    deleted.push_back((OffsetNumber) i);
                else
                    model[++kept] = items[i - 1];
            }
            PageIndexMultiDelete(page, deleted.data(), (int) deleted.size());
            expect_page_matches(page, model, kept, "multi-delete");
        }
    }
}

TEST(PageIndexItems, DeleteOverwriteAndNoCompact)
{
    PageBuffer buffer;
    Page page = buffer.page();
    PageInit(page, BLCKSZ, 16);
    std::vector<std::string> items;
    for (int i = 0; i < 10; i++) {
        items.push_back(std::string(5 + 3 * i, (char) ('a' + i)));
        ASSERT_EQ(PageAddItem(page, items.back().data(), items.back().size(), 0, false, false),
                  i + 1);
    }

    PageIndexTupleDelete(page, 4);
    items.erase(items.begin() + 3);
    PageModel model;
    for (size_t i = 0; i < items.size(); i++)
        model[(int) i + 1] = items[i];
    expect_page_matches(page, model, (int) items.size(), "single delete");

    /* Grow, shrink and keep the size of item 5. */
    for (Size size : {Size(60), Size(3), Size(3)}) {
        std::string replacement(size, 'R');
        ASSERT_TRUE(PageIndexTupleOverwrite(page, 5, replacement.data(), replacement.size()));
        model[5] = replacement;
        expect_page_matches(page, model, (int) items.size(), "overwrite");
    }
    std::string huge(8000, 'H');
    std::string before = bytes_of(page);
    EXPECT_FALSE(PageIndexTupleOverwrite(page, 5, huge.data(), huge.size()));
    EXPECT_EQ(bytes_of(page), before) << "a replacement that does not fit changes nothing";

    /* Deleting two items goes through the one-at-a-time path. */
    const OffsetNumber two[] = {1, 3};
    PageIndexMultiDelete(page, two, 2);
    items.erase(items.begin() + 2);
    items.erase(items.begin());
    std::string replaced = model[5];
    model.clear();
    for (size_t i = 0; i < items.size(); i++)
        model[(int) i + 1] = items[i];
    model[3] = replaced; /* former offset 5 */
    expect_page_matches(page, model, 7, "two deletions");

    /* Without compaction of the pointer array, only the last pointer goes away. */
    PageIndexTupleDeleteNoCompact(page, 2);
    model.erase(2);
    expect_page_matches(page, model, 7, "no-compact middle");
    PageIndexTupleDeleteNoCompact(page, 7);
    model.erase(7);
    expect_page_matches(page, model, 6, "no-compact last");
}

TEST(PageCorruption, RefusedWithPageUnchanged)
{
    struct Case
    {
        const char *what;
        std::function<void(Page)> corrupt;
        std::function<void(Page)> operate;
        const char *message;
    };
    const OffsetNumber three[] = {1, 2, 3};
    const OffsetNumber descending[] = {4, 3, 2};
    const OffsetNumber missing[] = {2, 3, 40};
    auto nothing = [](Page) {};
    const Case cases[] = {
        {"repair: lower above upper",
         [](Page p) { ((PageHeader) p)->lower = 8140; },
         [](Page p) { PageRepairFragmentation(p); },
         "corrupted page pointers: lower = 8140, upper = 8136, special = 8192"},
        {"repair: data before upper",
         [](Page p) { PageGetItemId(p, 2)->offset = 100; },
         [](Page p) { PageRepairFragmentation(p); }, "corrupted line pointer: 100"},
        {"repair: data running past the special space",
         [](Page p) { PageGetItemId(p, 1)->length = 300; },
         [](Page p) { PageRepairFragmentation(p); }, "corrupted line pointer: 8184"},
        {"repair: lengths that cannot fit",
         [](Page p) {
             /* Each item fits on its own; together they overlap. */
             ((PageHeader) p)->upper = 60;
             for (int i = 1; i <= 7; i++)
                 ItemIdSetNormal(PageGetItemId(p, (OffsetNumber) i), 64, 8128);
         },
         [](Page p) { PageRepairFragmentation(p); },
         "corrupted item lengths: total 56896, available space 8140"},
        {"index delete: offset number past the end", nothing,
         [](Page p) { PageIndexTupleDelete(p, 8); }, "invalid index offnum: 8"},
        {"index delete: unaligned data", [](Page p) { PageGetItemId(p, 3)->offset += 4; },
         [](Page p) { PageIndexTupleDelete(p, 3); },
         "corrupted line pointer: offset = 8172, size = 8"},
        {"multi-delete: offsets out of order", nothing,
         [&](Page p) { PageIndexMultiDelete(p, descending, 3); },
         "incorrect index offsets supplied"},
        {"multi-delete: an offset that does not exist", nothing,
         [&](Page p) { PageIndexMultiDelete(p, missing, 3); }, "incorrect index offsets supplied"},
        {"multi-delete: special past the page",
         [](Page p) { ((PageHeader) p)->special = 8200; },
         [&](Page p) { PageIndexMultiDelete(p, three, 3); },
         "corrupted page pointers: lower = 52, upper = 8136, special = 8200"},
        {"overwrite: corrupted line pointer",
         [](Page p) { PageGetItemId(p, 5)->offset = 16; },
         [](Page p) { PageIndexTupleOverwrite(p, 5, "x", 1); },
         "corrupted line pointer: offset = 16, size = 8"},
        {"no-compact delete: offset 0", nothing,
         [](Page p) { PageIndexTupleDeleteNoCompact(p, 0); }, "invalid index offnum: 0"},
    };

    for (const Case &c : cases) {
        PageBuffer buffer;
        page_with_lines(buffer.page(), 7, false);
        c.corrupt(buffer.page());
        std::string before = bytes_of(buffer.page());
        ErrorData *error = capture_error([&] { c.operate(buffer.page()); });
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_EQ(error->level, ERROR) << c.what;
        EXPECT_STREQ(error->message, c.message) << c.what;
        EXPECT_EQ(bytes_of(buffer.page()), before) << c.what << ": the page was changed";
    }
}

TEST(PageCorruption, AddingToCorruptedPageIsPanic)
{
    PageBuffer buffer;
    page_with_lines(buffer.page(), 3);
    ((PageHeader) buffer.page())->upper = 16;
    uint64 value = 1;
    EXPECT_DEATH(PageAddItem(buffer.page(), &value, sizeof(value), 0, false, false),
                 "PANIC:  corrupted page pointers: lower = 36, upper = 16, special = 8192");
}

TEST(PageTemp, CopiesAndRestore)
{
    PageBuffer buffer;
    PageInit(buffer.page(), BLCKSZ, 32);
    memset(PageGetSpecialPointer(buffer.page()), 0x5A, 32);
    uint64 value = 42;
    ASSERT_EQ(PageAddItem(buffer.page(), &value, sizeof(value), 0, false, false), 1);

    Page copy = PageGetTempPageCopy(buffer.page());
    EXPECT_EQ(bytes_of(copy), bytes_of(buffer.page()));
    pfree(copy);

    Page special = PageGetTempPageCopySpecial(buffer.page());
    EXPECT_TRUE(PageIsEmpty(special));
    EXPECT_EQ(std::string(PageGetSpecialPointer(special), 32), std::string(32, '\x5A'));
    std::string expected = bytes_of(special);
    PageRestoreTempPage(special, buffer.page());
    EXPECT_EQ(bytes_of(buffer.page()), expected);
}

TEST(ItemPointers, OrderAndSteps)
{
    auto make = [](BlockNumber block, OffsetNumber offset) {
        ItemPointerData pointer;
        ItemPointerSet(&pointer, block, offset);
        return pointer;
    };
    ItemPointerData a = make(1, 65535), b = make(2, 1), c = make(0x10000, 1);
    EXPECT_EQ(ItemPointerCompare(&a, &b), -1);
    EXPECT_EQ(ItemPointerCompare(&b, &a), 1);
    EXPECT_EQ(ItemPointerCompare(&b, &b), 0);
    EXPECT_EQ(ItemPointerCompare(&b, &c), -1) << "the high half of the block counts first";

    struct Step
    {
        BlockNumber block;
        OffsetNumber offset;
        BlockNumber next_block;
        OffsetNumber next_offset;
    };
    const Step increments[] = {
        {5, 65535, 6, 0}, {5, 7, 5, 8}, {0xFFFFFFFF, 65535, 0xFFFFFFFF, 65535}, {0xFFFF, 65535, 0x10000, 0}};
    for (const Step &step : increments) {
        ItemPointerData pointer = make(step.block, step.offset);
        ItemPointerInc(&pointer);
        EXPECT_EQ(ItemPointerGetBlockNumberNoCheck(&pointer), step.next_block);
        EXPECT_EQ(pointer.ip_posid, step.next_offset);
    }
    const Step decrements[] = {{6, 0, 5, 65535}, {5, 8, 5, 7}, {0, 0, 0, 0}, {0x10000, 0, 0xFFFF, 65535}};
    for (const Step &step : decrements) {
        ItemPointerData pointer = make(step.block, step.offset);
        ItemPointerDec(&pointer);
        EXPECT_EQ(ItemPointerGetBlockNumberNoCheck(&pointer), step.next_block);
        EXPECT_EQ(pointer.ip_posid, step.next_offset);
    }
}

} // namespace
