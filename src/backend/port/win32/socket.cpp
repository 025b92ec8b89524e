/*
 * socket.cpp
 *    Socket calls of server processes: sockets that are non-blocking in the system behave
 *    as blocking ones whose waits a signal can end (see port/net.h).
 *
 * Relies on poll over the socket and the signal emulation's wake-up descriptor, so a signal
 * queued before or during a wait ends it; the queued signals are dispatched there, which
 * makes every wrapper a dispatch point.
 *
 * Invariant: a wait ended by the wake-up descriptor always dispatches before it returns, so
 * the descriptor is reset and the next wait does not end at once for the same signal.
 */
#include "norvex.h"

#include <poll.h>

#include "port/net.h"

int qzwin32_noblock = 0;

/* Before a call: a signal already queued interrupts it. */
static bool
interrupted_by_queued_signal(void)
{
    if (UNBLOCKED_SIGNAL_QUEUE() == 0)
        return false;
    qzwin32_dispatch_queued_signals();
    errno = EINTR;
    return true;
}

static void
dispatch_after_wake_up(void)
{
    qzwin32_dispatch_queued_signals();
    errno = EINTR;
}

int
qzwin32_socket(int af, int type, int protocol)
{
    int s = socket(af, type, protocol);

    if (s < 0)
        return -1;
    if (!qz_set_noblock(s)) {
        int save_errno = errno;
        close(s);
        errno = save_errno;
        return -1;
    }
    errno = 0;
    return s;
}

int
qzwin32_bind(int s, const struct sockaddr *addr, socklen_t addrlen)
{
    return bind(s, addr, addrlen);
}

int
qzwin32_listen(int s, int backlog)
{
    return listen(s, backlog);
}

int
qzwin32_accept(int s, struct sockaddr *addr, socklen_t *addrlen)
{
    /* The caller does not expect an interruption here: the signals run, the accept too. */
    (void) interrupted_by_queued_signal();
    return accept4(s, addr, addrlen, SOCK_NONBLOCK);
}

int
qzwin32_connect(int s, const struct sockaddr *addr, socklen_t addrlen)
{
    if (connect(s, addr, addrlen) == 0)
        return 0;
    if (errno != EINPROGRESS && errno != EAGAIN)
        return -1;

    while (qzwin32_waitforsinglesocket(s, QZ_FD_CONNECT | QZ_FD_CLOSE, -1) == 0) {
        if (errno != EINTR)
            return -1;
    }

    /* The wait ends for a refused connection as well as for a made one. */
    int error = 0;
    socklen_t length = sizeof(error);
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return -1;
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}

ssize_t
qzwin32_recv(int s, void *buf, size_t len, int flags)
{
    if (interrupted_by_queued_signal())
        return -1;

    ssize_t received = recv(s, buf, len, flags);
    if (received >= 0 || errno != EAGAIN)
        return received;
    if (qzwin32_noblock) {
        errno = EWOULDBLOCK;
        return -1;
    }

    /* Readiness may be reported before the data can be taken: a few more tries. */
    for (int attempt = 0; attempt < 5; attempt++) {
        if (qzwin32_waitforsinglesocket(s, QZ_FD_READ | QZ_FD_ACCEPT | QZ_FD_CLOSE, -1) == 0)
            return -1;
        received = recv(s, buf, len, flags);
        if (received >= 0 || errno != EAGAIN)
            return received;
        qz_usleep(10000);
    }
    ereport(NOTICE, errmsg("could not read from ready socket (after retries)"));
    errno = EWOULDBLOCK;
    return -1;
}

ssize_t
qzwin32_send(int s, const void *buf, size_t len, int flags)
{
    if (interrupted_by_queued_signal())
        return -1;

    for (;;) {
        ssize_t sent = send(s, buf, len, flags | MSG_NOSIGNAL);

        /* Nothing to send is done at once, not a wait for room that changes nothing. */
        if (sent > 0 || (sent == 0 && len == 0))
            return sent;
        if (sent < 0 && errno != EAGAIN)
            return -1;
        if (qzwin32_noblock) {
            errno = EWOULDBLOCK;
            return -1;
        }
        if (qzwin32_waitforsinglesocket(s, QZ_FD_WRITE | QZ_FD_CLOSE, -1) == 0)
            return -1;
    }
}

static short
poll_events(int what)
{
    short events = 0;

    if (what & (QZ_FD_READ | QZ_FD_ACCEPT))
        events |= POLLIN;
    if (what & (QZ_FD_WRITE | QZ_FD_CONNECT))
        events |= POLLOUT;
    if (what & QZ_FD_CLOSE)
        events |= POLLRDHUP;
    return events;
}

int
qzwin32_waitforsinglesocket(int s, int what, int timeout_ms)
{
    struct pollfd fds[2];
    int count = 1;

    fds[0].fd = s;
    fds[0].events = poll_events(what);
    fds[0].revents = 0;
    if (qzwin32_signal_event >= 0) {
        fds[1].fd = qzwin32_signal_event;
        fds[1].events = POLLIN;
        fds[1].revents = 0;
        count = 2;
    }

    int ready = poll(fds, count, timeout_ms);
    if (ready < 0) {
        if (errno == EINTR)
            dispatch_after_wake_up();
        return 0;
    }
    if (ready == 0) {
        errno = EWOULDBLOCK;
        return 0;
    }
    /* Signals first, as they were queued before the socket could be looked at. */
    if (count == 2 && fds[1].revents != 0) {
        dispatch_after_wake_up();
        return 0;
    }
    return 1;
}

int
qzwin32_select(int nfds, fd_set *readfds, fd_set *writefds, fd_set *exceptfds,
               const struct timeval *timeout)
{
    if (exceptfds != nullptr || nfds < 0 || nfds > FD_SETSIZE) {
        errno = EINVAL;
        return -1;
    }
    if (interrupted_by_queued_signal())
        return -1;

    /* One entry per socket of either set, then the wake-up descriptor. */
    struct pollfd fds[FD_SETSIZE + 1];
    int count = 0;
    for (int s = 0; s < nfds; s++) {
        bool reading = readfds != nullptr && FD_ISSET(s, readfds);
        bool writing = writefds != nullptr && FD_ISSET(s, writefds);
        if (!reading && !writing)
            continue;
        fds[count].fd = s;
        fds[count].events = (short) ((reading ? POLLIN : 0) | (writing ? POLLOUT : 0));
        fds[count].revents = 0;
        count++;
    }

    /* A socket that can send now wins without a wait. */
    if (writefds != nullptr) {
        fd_set writable;
        int found = 0;
        FD_ZERO(&writable);
        for (int i = 0; i < count; i++) {
            if (!FD_ISSET(fds[i].fd, writefds))
                continue;
            struct pollfd probe = {fds[i].fd, POLLOUT, 0};
            if (poll(&probe, 1, 0) > 0) {
                FD_SET(fds[i].fd, &writable);
                found++;
            }
        }
        if (found > 0) {
            *writefds = writable;
            if (readfds != nullptr)
                FD_ZERO(readfds);
            return found;
        }
    }

    int sockets = count;
    if (qzwin32_signal_event >= 0) {
        fds[count].fd = qzwin32_signal_event;
        fds[count].events = POLLIN;
        fds[count].revents = 0;
        count++;
    }
    int timeout_ms = timeout == nullptr
                         ? -1
                         : (int) (timeout->tv_sec * 1000 + timeout->tv_usec / 1000);

    int ready = poll(fds, count, timeout_ms);
    bool woken = ready < 0 ? errno == EINTR : count > sockets && fds[sockets].revents != 0;
    if (ready <= 0 || woken) {
        if (readfds != nullptr)
            FD_ZERO(readfds);
        if (writefds != nullptr)
            FD_ZERO(writefds);
        if (woken) {
            dispatch_after_wake_up();
            return -1;
        }
        return ready;
    }

    fd_set readable, writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    int found = 0;
    const short gone = POLLHUP | POLLERR;
    for (int i = 0; i < sockets; i++) {
        if ((fds[i].events & POLLIN) && (fds[i].revents & (POLLIN | gone))) {
            FD_SET(fds[i].fd, &readable);
            found++;
        }
        if ((fds[i].events & POLLOUT) && (fds[i].revents & (POLLOUT | gone))) {
            FD_SET(fds[i].fd, &writable);
            found++;
        }
    }
    if (readfds != nullptr)
        *readfds = readable;
    if (writefds != nullptr)
        *writefds = writable;
    return found;
}
