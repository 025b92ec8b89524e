/*
 * tcop/cmdtag.h
 *    Command tags: what kind of statement ran, for its completion text and for event
 *    triggers; and the completion record (tag and row count) every statement fills.
 *
 * The tags and their properties come from one table (tcop/cmdtaglist.txt); a tag's value is
 * its row in that table, which is sorted by name without regard to case.
 */
#ifndef TCOP_CMDTAG_H
#define TCOP_CMDTAG_H

#include "tcop/cmdtaglist.h"

typedef struct QueryCompletion
{
    CommandTag tag;
    uint64 processed_rows;
} QueryCompletion;

/* Room a completion text always fits in, terminator included. */
#define COMPLETION_TAG_BUFSIZE 64

static inline void
SetQueryCompletion(QueryCompletion *qc, CommandTag tag, uint64 processed_rows)
{
    qc->tag = tag;
    qc->processed_rows = processed_rows;
}

/* The unknown tag and no rows. */
void InitializeQueryCompletion(QueryCompletion *qc);

const char *GetCommandTagName(CommandTag tag);
const char *GetCommandTagNameAndLen(CommandTag tag, Size *length);
/* The tag of a name, compared without regard to case; CMDTAG_UNKNOWN when none. */
CommandTag GetCommandTagEnum(const char *name);

bool command_tag_display_rowcount(CommandTag tag);
bool command_tag_event_trigger_ok(CommandTag tag);
bool command_tag_table_rewrite_ok(CommandTag tag);

/*
 * Writes the completion text ("INSERT 0 5", "UPDATE 12", "CREATE TABLE"; only the name with
 * name_only) into buffer, which holds COMPLETION_TAG_BUFSIZE bytes; its length.
 */
Size BuildQueryCompletionString(char *buffer, const QueryCompletion *qc, bool name_only);

#endif /* TCOP_CMDTAG_H */
