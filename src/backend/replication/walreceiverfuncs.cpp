/*
 * walreceiverfuncs.cpp
 *    The log receiver's shared state.
 *
 * PLACEHOLDER until this area is built: the log receiver's state takes no room in the main
 * segment and holds nothing yet.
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
