/*
 * postinit.cpp
 *    Session start-up: the handlers of the session's timeouts.
 *
 * The handlers run inside the timer signal handler with interrupts held, so they do no
 * work of their own: the statement and lock timeouts signal the process (the interrupt
 * signal cancels the statement; during client authentication the statement timeout ends
 * the process with the terminate signal instead), the others set their pending flag,
 * InterruptPending and the latch, and the next interrupt check acts on them.
 */
#include "norvex.h"

#include "miscadmin.h"
#include "storage/latch.h"
#include "tcop/tcopprot.h"

void
statement_timeout_fired(void)
{
    qzkill(MyProcPid, ClientAuthInProgress ? SIGTERM : SIGINT);
}

void
lock_timeout_fired(void)
{
    qzkill(MyProcPid, SIGINT);
}

/* Marks one kind of interrupt pending and wakes the process. */
static inline void
raise_pending(volatile sig_atomic_t *pending)
{
    *pending = true;
    InterruptPending = true;
    SetLatch(MyLatch);
}

void
idle_in_transaction_timeout_fired(void)
{
    raise_pending(&IdleInTransactionSessionTimeoutPending);
}

void
transaction_timeout_fired(void)
{
    raise_pending(&TransactionTimeoutPending);
}

void
idle_session_timeout_fired(void)
{
    raise_pending(&IdleSessionTimeoutPending);
}

void
idle_stats_update_timeout_fired(void)
{
    raise_pending(&IdleStatsUpdateTimeoutPending);
}

void
client_check_timeout_fired(void)
{
    raise_pending(&CheckClientConnectionPending);
}
