/*
 * walreceiverfuncs.cpp
 *    The log receiver's shared state.
 *
 * PLACEHOLDER until this area is built: the log receiver's state takes no room in the main
 * segment and holds nothing yet; no receiver runs, so there is none to stop and it has
 * received nothing; a request to stream is not acted on, so the receiver never streams.
 */
#include "norvex.h"

#include "replication/walreceiver.h"

Size
WalRcvShmemSize(void)
{
    return 0;
}

void
WalRcvShmemInit(void)
{
}

void
ShutdownWalRcv(void)
{
}

XLogRecPtr
GetWalRcvFlushRecPtr(XLogRecPtr *latest_chunk_start, TimeLineID *receive_tli)
{
    if (latest_chunk_start != nullptr)
        *latest_chunk_start = InvalidXLogRecPtr;
    if (receive_tli != nullptr)
        *receive_tli = 0;
    return InvalidXLogRecPtr;
}

bool
WalRcvRunning(void)
{
    return false;
}

bool
WalRcvStreaming(void)
{
    return false;
}

void
RequestXLogStreaming(TimeLineID tli, XLogRecPtr recptr, const char *conninfo,
                     const char *slotname, bool create_temp_slot)
{
}

void
WalRcvForceReply(void)
{
}
