/*
 * fastpath.cpp
 *    The fast-path function call of the protocol.
 *
 * PLACEHOLDER until fast-path calls exist: every call is refused with an ERROR, which the
 * command loop reports as for any failed message.
 */
#include "norvex.h"

#include "tcop/fastpath.h"

void
HandleFunctionRequest(StringInfo msgBuf)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("fast-path function calls are not available in this build yet"));
}
