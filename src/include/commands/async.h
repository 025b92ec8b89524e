/*
 * commands/async.h
 *    LISTEN and NOTIFY.
 */
#ifndef COMMANDS_ASYNC_H
#define COMMANDS_ASYNC_H

/* Size and create-or-attach of the notification queue in the main segment. */
Size AsyncShmemSize(void);
void AsyncShmemInit(void);

#endif /* COMMANDS_ASYNC_H */
