/*
 * tcop/dest.h
 *    Where the rows and the completion of a statement go: the destination kinds, the
 *    receiver operation table every destination starts with, and the messages that frame a
 *    statement for a client (CommandComplete, EmptyQueryResponse, ReadyForQuery).
 *
 * A receiver with state is a DestReceiver followed by its own fields; its owner creates it.
 * The receivers of the kinds none, debug, remote_simple and spi are constant records shared
 * by every user: they are never modified and never freed.
 */
#ifndef TCOP_DEST_H
#define TCOP_DEST_H

#include "tcop/cmdtag.h"

struct TupleTableSlot;
struct TupleDescData;

/* The order of the kinds is fixed. */
typedef enum CommandDestKind
{
    dest_none,              /* results are discarded */
    dest_debug,             /* the console of single-user mode */
    dest_remote,            /* the client */
    dest_remote_execute,    /* the client, through the extended protocol's Execute */
    dest_remote_simple,     /* the client, rows of text without a portal */
    dest_spi,               /* the server programming interface */
    dest_tuplestore,        /* a tuple store */
    dest_into_rel,          /* a new relation (CREATE TABLE AS, SELECT INTO) */
    dest_copy_out,          /* COPY TO */
    dest_sql_function,      /* a SQL-language function's result */
    dest_transient_rel,     /* a materialized view being refreshed */
    dest_tuple_queue,       /* a parallel worker's tuple queue */
    dest_explain_serialize, /* EXPLAIN's serialisation of the rows */
} CommandDestKind;

typedef struct DestReceiver DestReceiver;

struct DestReceiver
{
    /* Consumes one row; false asks the executor to stop producing rows. */
    bool (*receive_slot)(struct TupleTableSlot *slot, DestReceiver *self);
    /* Called once before the first row, with the operation code and the row shape. */
    void (*startup)(DestReceiver *self, int operation, struct TupleDescData *typeinfo);
    /* Called once after the last row. */
    void (*shutdown)(DestReceiver *self);
    /* Releases the receiver. */
    void (*destroy)(DestReceiver *self);
    CommandDestKind kind;
};

/* The no-op receiver. */
extern QZ_EXPORT DestReceiver *None_Receiver;

/* The kind of this process's own output: debug at start, remote in a client's process. */
extern QZ_EXPORT CommandDestKind whereToSendOutput;

DestReceiver *CreateDestReceiver(CommandDestKind kind);

void BeginCommand(CommandTag tag, CommandDestKind kind);
/* CommandComplete for a client destination; nothing for the others. */
void EndCommand(const QueryCompletion *qc, CommandDestKind kind, bool name_only);
void EndReplicationCommand(const char *completion_text);
/* EmptyQueryResponse for a client destination. */
void NullCommand(CommandDestKind kind);
/* ReadyForQuery with the transaction status, then a flush, for a client destination. */
void ReadyForQuery(CommandDestKind kind);

#endif /* TCOP_DEST_H */
