/*
 * datetime.cpp
 *    Date and time input vocabulary.
 *
 * PLACEHOLDER until the date and time subsystem exists: only the building of an
 * abbreviation set from parsed abbreviation-file entries. The block holds its header, the
 * rows, then one 8-aligned zone record per dynamic abbreviation, whose zone is resolved
 * later by the date/time code.
 */
#include "norvex.h"

#include "utils/datetime.h"
#include "utils/guc.h"

StaticAssertDecl(sizeof(DateToken) == 16, "DateToken is 16 bytes");
StaticAssertDecl(offsetof(AbbrevSetBlock, abbrevs) == 12, "rows follow the 12-byte header");

static size_t
zone_record_size(const char *zone_name)
{
    return MAXALIGN(offsetof(AbbrevZoneRef, zone_name) + strlen(zone_name) + 1);
}

AbbrevSetBlock *
ConvertTimeZoneAbbrevs(const TzAbbrevEntry *entries, int count)
{
    size_t size = MAXALIGN(offsetof(AbbrevSetBlock, abbrevs) + count * sizeof(DateToken));
    for (int i = 0; i < count; i++) {
        if (entries[i].zone != nullptr)
            size += zone_record_size(entries[i].zone);
    }

    AbbrevSetBlock *block = (AbbrevSetBlock *) guc_malloc(LOG, size);
    if (block == nullptr)
        return nullptr;
    memset(block, 0, size);
    block->total_size = (int64) size;
    block->count = count;

    size_t next_record = MAXALIGN(offsetof(AbbrevSetBlock, abbrevs) + count * sizeof(DateToken));
    for (int i = 0; i < count; i++) {
        const TzAbbrevEntry *entry = &entries[i];
        DateToken *row = &block->abbrevs[i];

        strlcpy(row->token, entry->abbreviation, sizeof(row->token));
        if (entry->zone != nullptr) {
            AbbrevZoneRef *record = (AbbrevZoneRef *) ((char *) block + next_record);
            record->zone = nullptr;
            strcpy(record->zone_name, entry->zone);
            row->type = TOK_DYN_ZONE;
            row->value = (int32) next_record;
            next_record += zone_record_size(entry->zone);
        } else {
            row->type = entry->is_daylight ? TOK_DST_ZONE : TOK_ZONE;
            row->value = entry->offset_seconds;
        }
    }
    Assert(next_record == size);
    return block;
}
