/*
 * client_support/cancel.h
 *    Cancelling the statement the server is running when the user presses the interrupt
 *    key: an interrupt handler sends a cancel request through the cancel handle of the
 *    current connection and tells the program through its callback.
 */
#ifndef CLIENT_SUPPORT_CANCEL_H
#define CLIENT_SUPPORT_CANCEL_H

#include <csignal>

#include "libzk-fe.h"

/* Set by the interrupt handler on every interrupt; never cleared here. */
extern volatile sig_atomic_t cancel_requested;

/*
 * Set by the terminal's cancel callback; long loops, the table printer, the pager and the
 * input loop stop early when they see it, and the program clears it when it has reacted.
 */
extern volatile sig_atomic_t cancel_pressed;

/* Runs in the interrupt handler: only async-signal-safe work (setting flags, a jump). */
typedef void (*cancel_callback_fn)(void);

/* Installs the interrupt handler with the program's callback (or none). */
void install_console_cancel_handler(cancel_callback_fn callback);

/* Makes conn's cancel handle the current one (none for a null conn). */
void set_cancel_connection(ZkConn *conn);
/* Drops the current cancel handle; an interrupt then only sets the flags. */
void reset_cancel_connection(void);

#endif /* CLIENT_SUPPORT_CANCEL_H */
