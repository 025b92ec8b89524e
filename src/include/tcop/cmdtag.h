/*
 * tcop/cmdtag.h
 *    Command tags: what kind of statement ran, for the CommandComplete message, and the
 *    completion record (tag and row count) of an executed query.
 *
 * PLACEHOLDER until connection handling builds the tag list: only the unknown tag and the
 * tag of a query, which the portal records carry.
 */
#ifndef TCOP_CMDTAG_H
#define TCOP_CMDTAG_H

typedef enum CommandTag
{
    CMDTAG_UNKNOWN = 0,
    CMDTAG_SELECT,
} CommandTag;

typedef struct QueryCompletion
{
    CommandTag commandTag;
    uint64 nprocessed; /* rows processed */
} QueryCompletion;

static inline void
SetQueryCompletion(QueryCompletion *qc, CommandTag commandTag, uint64 nprocessed)
{
    qc->commandTag = commandTag;
    qc->nprocessed = nprocessed;
}

#endif /* TCOP_CMDTAG_H */
