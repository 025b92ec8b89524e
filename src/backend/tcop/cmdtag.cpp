/*
 * cmdtag.cpp
 *    The command tag table and the completion texts built from it.
 *
 * The rows are generated from tcop/cmdtaglist.txt; the generator has checked that they are
 * sorted by name without regard to case, which the bisection of GetCommandTagEnum relies
 * on, and that the row index of each name is the value of its tag.
 */
#include "norvex.h"

#include "tcop/cmdtag.h"

typedef struct CommandTagRow
{
    const char *name;
    uint8 name_length;
    bool event_trigger_ok;
    bool table_rewrite_ok;
    bool display_rowcount;
} CommandTagRow;

static const CommandTagRow tag_table[] = {
#include "tcop/cmdtagtable.inc"
};

StaticAssertDecl(lengthof(tag_table) == COMMAND_TAG_COUNT,
                 "the tag table and the tag enumeration must have the same rows");

void
InitializeQueryCompletion(QueryCompletion *qc)
{
    qc->tag = CMDTAG_UNKNOWN;
    qc->processed_rows = 0;
}

const char *
GetCommandTagName(CommandTag tag)
{
    return tag_table[tag].name;
}

const char *
GetCommandTagNameAndLen(CommandTag tag, Size *length)
{
    *length = tag_table[tag].name_length;
    return tag_table[tag].name;
}

bool
command_tag_display_rowcount(CommandTag tag)
{
    return tag_table[tag].display_rowcount;
}

bool
command_tag_event_trigger_ok(CommandTag tag)
{
    return tag_table[tag].event_trigger_ok;
}

bool
command_tag_table_rewrite_ok(CommandTag tag)
{
    return tag_table[tag].table_rewrite_ok;
}

/* strcmp without regard to ASCII letter case; other bytes compare as they are. */
static int
compare_ascii_caseless(const char *a, const char *b)
{
    for (;; a++, b++) {
        unsigned char ca = (unsigned char) *a;
        unsigned char cb = (unsigned char) *b;

        if (ca >= 'A' && ca <= 'Z')
            ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z')
            cb += 'a' - 'A';
        if (ca != cb || ca == '\0')
            return (int) ca - (int) cb;
    }
}

CommandTag
GetCommandTagEnum(const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return CMDTAG_UNKNOWN;

    int low = 0;
    int high = COMMAND_TAG_COUNT - 1;
    while (low <= high) {
        int middle = low + (high - low) / 2;
        int order = compare_ascii_caseless(name, tag_table[middle].name);

        if (order == 0)
            return (CommandTag) middle;
        if (order < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return CMDTAG_UNKNOWN;
}

Size
BuildQueryCompletionString(char *buffer, const QueryCompletion *qc, bool name_only)
{
    const CommandTagRow *row = &tag_table[qc->tag];
    char *end = buffer;

    memcpy(end, row->name, row->name_length);
    end += row->name_length;

    if (row->display_rowcount && !name_only) {
        /* Where the identifier of an inserted row used to be: always 0. */
        if (qc->tag == CMDTAG_INSERT) {
            memcpy(end, " 0", 2);
            end += 2;
        }
        *end++ = ' ';

        char digits[20];
        int count = 0;
        uint64 value = qc->processed_rows;
        do {
            digits[count++] = (char) ('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0)
            *end++ = digits[--count];
    }

    /* The longest name and a 20-digit count leave room to spare. */
    Assert(end - buffer < COMPLETION_TAG_BUFSIZE);
    *end = '\0';
    return (Size) (end - buffer);
}
