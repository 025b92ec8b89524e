/*
 * commands/async.h
 *    LISTEN and NOTIFY.
 */
#ifndef COMMANDS_ASYNC_H
#define COMMANDS_ASYNC_H

/* Size and create-or-attach of the notification queue in the main segment. */
Size AsyncShmemSize(void);
void AsyncShmemInit(void);

/* The reaction to a notification signal; safe in a signal handler. */
void HandleNotifyInterrupt(void);
/* Set by that reaction; ProcessNotifyInterrupt delivers them, flushing when asked. */
extern QZ_EXPORT volatile sig_atomic_t notifyInterruptPending;
void ProcessNotifyInterrupt(bool flush);

/* Queues the transaction's notifications before commit. */
void PreCommit_Notify(void);

/* Sends the queued notifications after commit. */
void AtCommit_Notify(void);

/* Forgets the queued notifications at abort. */
void AtAbort_Notify(void);

/* Hands a committed subtransaction's notifications to its parent, or forgets them at abort. */
void AtSubCommit_Notify(void);
void AtSubAbort_Notify(void);

#endif /* COMMANDS_ASYNC_H */
