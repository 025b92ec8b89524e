/*
 * walreceiver.cpp
 *    The log receiver of a standby.
 *
 * PLACEHOLDER until this area is built: no log receiver runs yet.
 */
#include "norvex.h"

#include "replication/walreceiver.h"

void
XLogRequestWalReceiverReply(void)
{
}
