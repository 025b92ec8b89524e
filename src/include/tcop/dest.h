/*
 * tcop/dest.h
 *    Where result rows go: the receiver every destination starts with, and the kinds of
 *    destination (their order is fixed).
 *
 * PLACEHOLDER until connection handling builds the destinations: the receiver record and
 * the kinds; the receivers themselves are made by their owners.
 */
#ifndef TCOP_DEST_H
#define TCOP_DEST_H

#include "access/tupdesc.h"

struct TupleTableSlot;

/* The kinds of destination; the first three are also where a process's own output goes. */
typedef enum
{
    DestNone = 0,           /* nowhere */
    DestDebug = 1,          /* the debug console of single-user mode */
    DestRemote = 2,         /* the remote client; rows are described first */
    DestRemoteExecute = 3,  /* the remote client, for an Execute of the extended protocol */
    DestRemoteSimple = 4,   /* the remote client, for built-in commands of a few types */
    DestSPI = 5,            /* the server programming interface */
    DestTuplestore = 6,     /* a tuple store */
    DestIntoRel = 7,        /* the table of CREATE TABLE AS or SELECT INTO */
    DestCopyOut = 8,        /* COPY TO */
    DestSQLFunction = 9,    /* the result of a SQL-language function */
    DestTransientRel = 10,  /* the new contents of a materialized view */
    DestTupleQueue = 11,    /* the leader of a parallel query */
    DestExplainSerialize = 12, /* EXPLAIN's measurement of the output */
} CommandDest;

typedef struct DestReceiver DestReceiver;

/*
 * The operations of a receiver; a receiver with state is this record followed by its own
 * fields.
 */
struct DestReceiver
{
    /* Consumes one row; false asks the executor to stop producing rows. */
    bool (*receive_slot)(struct TupleTableSlot *slot, DestReceiver *self);
    /* Called once before the first row, with the command's operation and the row shape. */
    void (*startup)(DestReceiver *self, int operation, TupleDesc typeinfo);
    /* Called once after the last row. */
    void (*shutdown)(DestReceiver *self);
    /* Releases the receiver. */
    void (*destroy)(DestReceiver *self);
    CommandDest kind;
};

#endif /* TCOP_DEST_H */
