/*
 * command_loop.cpp
 *    The per-connection command loop and the single-user server.
 *
 * Only the process-wide state that the runtime core reads exists so far; the single-user
 * server is not available yet and says so.
 */
#include "norvex.h"

#include "tcop/tcopprot.h"

CommandDest whereToSendOutput = DestDebug;
const char *debug_query_string = nullptr;
bool ClientAuthInProgress = false;

void
NorvexSingleUserMain(int argc, char *argv[], const char *username)
{
    ereport(FATAL, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("single-user mode (--single) is not available in this build yet"));
    qz_unreachable();
}
