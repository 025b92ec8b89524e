/*
 * dest.cpp
 *    Destination receivers by kind, and the messages that frame a statement for a client.
 *
 * The receivers of the kinds none, debug, remote_simple and spi need no state: they are
 * constant records here, handed out to every caller, whose shutdown and destroy do nothing.
 * The others are created by their owners' factories. Sending goes through the transport,
 * which handles its own failures; nothing here looks at a send's result.
 */
#include "norvex.h"

#include "access/printtup.h"
#include "access/xact.h"
#include "commands/copy.h"
#include "commands/createas.h"
#include "commands/explain_dr.h"
#include "commands/matview.h"
#include "executor/functions.h"
#include "executor/spi.h"
#include "executor/tqueue.h"
#include "executor/tstoreReceiver.h"
#include "libzk/zkcomm.h"
#include "libzk/zkformat.h"
#include "tcop/dest.h"

/* Single-user mode's console until a process says otherwise. */
CommandDestKind whereToSendOutput = dest_debug;

static bool
donothing_receive(struct TupleTableSlot *slot, DestReceiver *self)
{
    return true;
}

static void
donothing_startup(DestReceiver *self, int operation, struct TupleDescData *typeinfo)
{
}

static void
donothing_cleanup(DestReceiver *self)
{
}

static const DestReceiver donothing_receiver = {donothing_receive, donothing_startup,
                                                donothing_cleanup, donothing_cleanup,
                                                dest_none};
static const DestReceiver debug_receiver = {debugtup, debugStartup, donothing_cleanup,
                                            donothing_cleanup, dest_debug};
static const DestReceiver printsimple_receiver = {printsimple, printsimple_startup,
                                                  donothing_cleanup, donothing_cleanup,
                                                  dest_remote_simple};
static const DestReceiver spi_receiver = {spi_printtup, spi_dest_startup, donothing_cleanup,
                                          donothing_cleanup, dest_spi};

/* Callers never modify the shared records; the pointer type is the common one. */
DestReceiver *None_Receiver = const_cast<DestReceiver *>(&donothing_receiver);

DestReceiver *
CreateDestReceiver(CommandDestKind kind)
{
    switch (kind) {
        case dest_none:
            return const_cast<DestReceiver *>(&donothing_receiver);
        case dest_debug:
            return const_cast<DestReceiver *>(&debug_receiver);
        case dest_remote:
        case dest_remote_execute:
            return printtup_create_DR(kind);
        case dest_remote_simple:
            return const_cast<DestReceiver *>(&printsimple_receiver);
        case dest_spi:
            return const_cast<DestReceiver *>(&spi_receiver);
        case dest_tuplestore:
            return CreateTuplestoreDestReceiver();
        case dest_into_rel:
            return CreateIntoRelDestReceiver(nullptr);
        case dest_copy_out:
            return CreateCopyDestReceiver();
        case dest_sql_function:
            return CreateSQLFunctionDestReceiver();
        case dest_transient_rel:
            return CreateTransientRelDestReceiver(InvalidOid);
        case dest_tuple_queue:
            return CreateTupleQueueDestReceiver(nullptr);
        case dest_explain_serialize:
            return CreateExplainSerializeDestReceiver(nullptr);
    }
    elog(ERROR, "unrecognized destination kind: %d", (int) kind);
    return nullptr;
}

static bool
is_client_destination(CommandDestKind kind)
{
    return kind == dest_remote || kind == dest_remote_execute || kind == dest_remote_simple;
}

void
BeginCommand(CommandTag tag, CommandDestKind kind)
{
}

void
EndCommand(const QueryCompletion *qc, CommandDestKind kind, bool name_only)
{
    if (!is_client_destination(kind))
        return;

    char completion[COMPLETION_TAG_BUFSIZE];
    Size length = BuildQueryCompletionString(completion, qc, name_only);
    (void) ZkCommMethods->put_message('C', completion, length + 1);
}

void
EndReplicationCommand(const char *completion_text)
{
    (void) ZkCommMethods->put_message('C', completion_text, strlen(completion_text) + 1);
}

void
NullCommand(CommandDestKind kind)
{
    if (is_client_destination(kind))
        zk_putemptymessage('I');
}

void
ReadyForQuery(CommandDestKind kind)
{
    if (!is_client_destination(kind))
        return;

    char status = TransactionBlockStatusCode();
    (void) ZkCommMethods->put_message('Z', &status, 1);
    /* The client waits for this message: it must go out now. */
    (void) ZkCommMethods->flush();
}
