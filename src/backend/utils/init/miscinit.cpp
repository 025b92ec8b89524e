/*
 * miscinit.cpp
 *    Session identity and process set-up.
 *
 * So far the kind of the process and its description, which server log output and the
 * process title show, and the current user with its security context; the rest of session
 * identity and process set-up is still to come.
 */
#include "norvex.h"

#include "miscadmin.h"

BackendType MyBackendType = B_INVALID;

const char *
GetBackendTypeDesc(BackendType backend_type)
{
    switch (backend_type) {
        case B_INVALID: return "not initialized";
        case B_BACKEND: return "client backend";
        case B_DEAD_END_BACKEND: return "dead-end client backend";
        case B_AUTOVAC_LAUNCHER: return "autovacuum launcher";
        case B_AUTOVAC_WORKER: return "autovacuum worker";
        case B_BG_WORKER: return "background worker";
        case B_WAL_SENDER: return "walsender";
        case B_SLOTSYNC_WORKER: return "slotsync worker";
        case B_STANDALONE_BACKEND: return "standalone backend";
        case B_ARCHIVER: return "archiver";
        case B_BG_WRITER: return "background writer";
        case B_CHECKPOINTER: return "checkpointer";
        case B_IO_WORKER: return "io worker";
        case B_STARTUP: return "startup";
        case B_WAL_RECEIVER: return "walreceiver";
        case B_WAL_SUMMARIZER: return "walsummarizer";
        case B_WAL_WRITER: return "walwriter";
        case B_LOGGER: return "logger";
    }
    return "unknown process type";
}

/* The effective user of permission checks and the security-context bits; 0: not set. */
static Oid CurrentUserId = InvalidOid;
static int SecurityRestrictionContext = 0;

Oid
GetUserId(void)
{
    return CurrentUserId;
}

void
GetUserIdAndSecContext(Oid *user_id, int *sec_context)
{
    *user_id = CurrentUserId;
    *sec_context = SecurityRestrictionContext;
}

void
SetUserIdAndSecContext(Oid user_id, int sec_context)
{
    CurrentUserId = user_id;
    SecurityRestrictionContext = sec_context;
}

bool
InLocalUserIdChange(void)
{
    return (SecurityRestrictionContext & SECURITY_LOCAL_USERID_CHANGE) != 0;
}

bool
InSecurityRestrictedOperation(void)
{
    return (SecurityRestrictionContext & SECURITY_RESTRICTED_OPERATION) != 0;
}

bool
InNoForceRLSOperation(void)
{
    return (SecurityRestrictionContext & SECURITY_NOFORCE_RLS) != 0;
}
