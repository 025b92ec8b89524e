/*
 * qzstat.h
 *    Cumulative statistics.
 *
 * PLACEHOLDER until the statistics subsystem exists: only what the runtime core uses is
 * declared.
 */
#ifndef QZSTAT_H
#define QZSTAT_H

/* Why the session ended, as recorded in the database statistics. */
typedef enum SessionEndType
{
    DISCONNECT_NORMAL = 1,
    DISCONNECT_FATAL = 3,
} SessionEndType;

extern QZ_EXPORT SessionEndType qzStatSessionEndCause;

#endif /* QZSTAT_H */
