/*
 * bufmask_test.cpp
 *    The five masking primitives on one page with a header, items and special space: what
 *    each one changes and, as much, what it leaves alone; and the refusal of insane bounds.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <functional>
#include <string>
#include <vector>

#include "access/bufmask.h"
#include "error_capture.h"
#include "storage/bufpage.h"

namespace {

/* A page with three items (one dead), special space, hint bits and a position stamp. */
std::string
mask_test_page()
{
    alignas(8) char page[BLCKSZ];
    PageInit(page, BLCKSZ, 16);
    for (int i = 0; i < 3; i++) {
        std::string item(40, (char) ('a' + i));
        EXPECT_NE(PageAddItem(page, item.data(), item.size(), InvalidOffsetNumber, false, false),
                  InvalidOffsetNumber);
    }
    PageGetItemId(page, 2)->state = LP_DEAD;
    PageHeader header = page_header(page);
    header->lsn_high = 1;
    header->lsn_low = 0x1234;
    header->checksum = 0xBEEF;
    header->flags |= PD_ALL_VISIBLE | PD_PAGE_FULL | PD_HAS_FREE_LINES;
    header->prune_xid = 777;
    memset(page + header->lower, 'u', header->upper - header->lower);
    memset(PageGetSpecialPointer(page), 's', 16);
    return std::string(page, BLCKSZ);
}

/* A byte range of the page: offset and length. */
struct MaskRange
{
    size_t offset;
    size_t length;
};

TEST(BufMask, EachPrimitiveMasksItsBytesOnly)
{
    const std::string original = mask_test_page();
    PageHeaderData header;
    memcpy(&header, original.data(), sizeof(header));
    const uint16 hint_flags = PD_ALL_VISIBLE | PD_PAGE_FULL | PD_HAS_FREE_LINES;

    struct Case
    {
        const char *name;
        std::function<void(Page)> mask;
        std::vector<MaskRange> zeroed; /* every byte here is 0 afterwards */
        std::vector<MaskRange> may_change; /* and only these (and the zeroed) may change */
    } const cases[] = {
        {"lsn and checksum", mask_page_lsn_and_checksum, {{0, 10}}, {}},
        {"hint bits", mask_page_hint_bits, {{20, 4}}, {{10, 2}}},
        {"unused space", mask_unused_space,
         {{header.lower, (size_t) (header.upper - header.lower)}}, {}},
        {"line pointer states", mask_lp_flags, {}, {{24, 12}}},
        {"content", mask_page_content, {{12, 4}, {24, BLCKSZ - 24}}, {}},
    };
    for (const Case &c : cases) {
        std::string page = original;
        c.mask(page.data());
        std::vector<bool> changeable(BLCKSZ, false);
        for (const MaskRange &range : c.zeroed) {
            for (size_t i = range.offset; i < range.offset + range.length; i++) {
                changeable[i] = true;
                ASSERT_EQ(page[i], '\0') << c.name << " byte " << i;
            }
        }
        for (const MaskRange &range : c.may_change)
            for (size_t i = range.offset; i < range.offset + range.length; i++)
                changeable[i] = true;
        for (size_t i = 0; i < BLCKSZ; i++)
            if (!changeable[i])
                ASSERT_EQ(page[i], original[i]) << c.name << " byte " << i;
    }

    /* Only the flag bits go; item offsets and lengths survive the state mask. */
    std::string page = original;
    mask_page_hint_bits(page.data());
    EXPECT_EQ(page_header(page.data())->flags, header.flags & ~hint_flags);
    page = original;
    mask_lp_flags(page.data());
    for (OffsetNumber offset = 1; offset <= 3; offset++) {
        ItemId masked = PageGetItemId(page.data(), offset);
        ItemId kept = PageGetItemId((Page) original.data(), offset);
        EXPECT_EQ(masked->state, (unsigned) LP_UNUSED);
        EXPECT_EQ(masked->offset, kept->offset);
        EXPECT_EQ(masked->length, kept->length);
    }
}

TEST(BufMask, EdgeCasesOfTheBounds)
{
    /* A new page has no line pointers; equal bounds leave nothing to mask. */
    alignas(8) char page[BLCKSZ];
    PageInit(page, BLCKSZ, 0);
    std::string before(page, BLCKSZ);
    mask_lp_flags(page);
    EXPECT_EQ(std::string(page, BLCKSZ), before);
    page_header(page)->upper = page_header(page)->lower;
    before.assign(page, BLCKSZ);
    mask_unused_space(page);
    EXPECT_EQ(std::string(page, BLCKSZ), before);

    struct
    {
        uint16 lower, upper, special;
    } const insane[] = {{200, 100, 8192}, {20, 100, 8192}, {100, 300, 200}, {100, 200, 9000}};
    for (const auto &bounds : insane) {
        PageInit(page, BLCKSZ, 0);
        page_header(page)->lower = bounds.lower;
        page_header(page)->upper = bounds.upper;
        page_header(page)->special = bounds.special;
        before.assign(page, BLCKSZ);
        ErrorData *error = capture_error([&page] { mask_unused_space(page); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(std::string(error->message),
                  "invalid page pd_lower " + std::to_string(bounds.lower) + " pd_upper " +
                      std::to_string(bounds.upper) + " pd_special " +
                      std::to_string(bounds.special));
        FreeErrorData(error);
        EXPECT_EQ(std::string(page, BLCKSZ), before) << "nothing is changed";
    }
}

}  // namespace
