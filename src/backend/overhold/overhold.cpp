/*
 * overhold.cpp
 *    The overhold and its children's start-up. Not available yet: each entry says so and
 *    ends the process.
 */
#include "norvex.h"

#include "overhold/overhold.h"

void
OverholdMain(int argc, char *argv[])
{
    ereport(FATAL, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("the server (overhold) is not available in this build yet"));
    qz_unreachable();
}

void
SubOverholdMain(int argc, char *argv[])
{
    ereport(FATAL, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg_internal("child process start-up (--forkchild) is not available in this build yet"));
    qz_unreachable();
}
