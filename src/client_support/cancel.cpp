/*
 * cancel.cpp
 *    The interrupt handler of client programs. On SIGINT it raises cancel_requested, runs the
 *    program's callback and, when a connection is current, sends the server a cancel
 *    request through that connection's cancel handle, reporting the outcome on standard
 *    error. The process goes on: the statement ends with the server's cancellation error.
 *
 * Relies on: ZKcancelSend being async-signal-safe (no allocation, no stdio).
 *
 * The current cancel handle is shared between the main thread, which replaces it around
 * each server call, and the handler, which may run on any thread. It is guarded by a spin
 * lock rather than a mutex because the handler cannot wait for a lock that the very thread
 * it interrupted holds. Invariants that keep this free of deadlock and of use after free:
 *  - a thread holds the lock only with SIGINT blocked, so the handler never runs on a thread
 *    that holds it and at most waits for another thread's short critical section;
 *  - the handler reads the handle only under the lock, and a handle is freed only after it
 *    stopped being current, so a handler never sends through a freed handle;
 *  - the program's callback runs before the handler takes the lock, so a callback that
 *    jumps out of the handler (to abandon a prompt) cannot leave the lock held.
 */
#include "qz_frontend.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "client_support/cancel.h"

volatile sig_atomic_t cancel_requested = false;
volatile sig_atomic_t cancel_pressed = false;

static ZkCancelHandle *current_cancel_handle = nullptr;
static std::atomic_flag cancel_handle_lock = ATOMIC_FLAG_INIT;

static cancel_callback_fn cancel_callback = nullptr;

/* Translated once at installation: the handler may not translate or allocate. */
static const char *cancel_sent_message = nullptr;
static const char *cancel_failed_message = nullptr;

/* Blocks SIGINT in this thread and takes the lock; *saved receives the previous mask. */
static void
lock_cancel_handle(sigset_t *saved)
{
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, saved);
    while (cancel_handle_lock.test_and_set(std::memory_order_acquire)) {
    }
}

static void
unlock_cancel_handle(const sigset_t *saved)
{
    cancel_handle_lock.clear(std::memory_order_release);
    pthread_sigmask(SIG_SETMASK, saved, nullptr);
}

/* Makes handle current and frees the one it replaces, outside the lock. */
static void
replace_cancel_handle(ZkCancelHandle *handle)
{
    sigset_t saved;
    lock_cancel_handle(&saved);
    ZkCancelHandle *previous = current_cancel_handle;
    current_cancel_handle = handle;
    unlock_cancel_handle(&saved);

    if (previous != nullptr)
        ZKcancelHandleFree(previous);
}

void
set_cancel_connection(ZkConn *conn)
{
    replace_cancel_handle(conn != nullptr ? ZKcancelHandleCreate(conn) : nullptr);
}

void
reset_cancel_connection(void)
{
    replace_cancel_handle(nullptr);
}

static void
write_stderr(const char *text)
{
    size_t length = strlen(text);
    while (length > 0) {
        ssize_t written = write(STDERR_FILENO, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= (size_t) written;
    }
}

static void
handle_interrupt(int)
{
    int saved_errno = errno;

    cancel_requested = true;
    if (cancel_callback != nullptr)
        cancel_callback();

    /* SIGINT is blocked while this handler runs, so this thread holds no lock here. */
    while (cancel_handle_lock.test_and_set(std::memory_order_acquire)) {
    }
    if (current_cancel_handle != nullptr) {
        char error[256];
        if (ZKcancelSend(current_cancel_handle, error, sizeof(error)) == 1) {
            write_stderr(cancel_sent_message);
        } else {
            write_stderr(cancel_failed_message);
            write_stderr(error);
        }
    }
    cancel_handle_lock.clear(std::memory_order_release);

    errno = saved_errno;
}

void
install_console_cancel_handler(cancel_callback_fn callback)
{
    cancel_callback = callback;
    cancel_sent_message = _("Cancel request sent\n");
    cancel_failed_message = _("Could not send cancel request: ");

    struct sigaction action = {};
    action.sa_handler = handle_interrupt;
    sigemptyset(&action.sa_mask);
    /* The interrupt is meant for the server; reads and waits here carry on. */
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}
