/*
 * cancel_target.h -- PLACEHOLDER seam for the connection that the interrupt key cancels.
 *
 * The terminal points the cancel handler at its connection around every server call.
 * The client library's cancellation routines (client_support/cancel.h) take that job;
 * until they are part of the build, pointing at a connection does nothing, so the
 * interrupt key only sets the cancel-pressed flag.
 */
#ifndef QZTERM_CANCEL_TARGET_H
#define QZTERM_CANCEL_TARGET_H

#include "qz_frontend.h"

#include "libzk-fe.h"

#if __has_include("client_support/cancel.h")
#include "client_support/cancel.h"
#else
static inline void
set_cancel_connection(ZkConn *connection)
{
    (void) connection;
}

static inline void
reset_cancel_connection(void)
{
}
#endif

#endif /* QZTERM_CANCEL_TARGET_H */
