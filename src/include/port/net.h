/*
 * port/net.h
 *    Network address text and socket modes: addresses with a prefix length as text, classic
 *    dotted IPv4 text, blocking and non-blocking sockets, and the peer credentials of a
 *    local socket.
 *
 * Error numbers are the platform's native ones.
 */
#ifndef PORT_NET_H
#define PORT_NET_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

/*
 * src (4 or 16 bytes, network order) as text into dst, followed by "/bits" unless bits is
 * the whole address (or -1 for IPv6); dst, or null with errno (EINVAL for bad bits,
 * EMSGSIZE when dst is too small, EAFNOSUPPORT for another family). af is AF_INET (2) or,
 * for IPv6, either the platform's AF_INET6 or 3, the family number that the system's own
 * network-address values store.
 */
char *qz_inet_net_ntop(int af, const void *src, int bits, char *dst, size_t size);

/*
 * Dotted IPv4 text (1 to 4 parts, each starting with a digit: decimal, octal or hexadecimal;
 * only white space after the last) into addr in network order when addr is not null; 1 when
 * the text is an address, else 0. Used instead of the C library's inet_aton, which accepts
 * anything after a blank.
 */
int qz_inet_aton(const char *cp, struct in_addr *addr);

/* Switch a socket to non-blocking or blocking mode; true on success. */
bool qz_set_noblock(int sock);
bool qz_set_block(int sock);

/* The user and group of the process at the other end of a local socket; 0 or -1. */
int getpeereid(int sock, uid_t *uid, gid_t *gid);

#ifndef QZ_FRONTEND
/*
 * Socket calls of server processes (src/backend/port/win32/socket.cpp). Sockets made by
 * qzwin32_socket and qzwin32_accept are non-blocking in the system; the wrappers wait for
 * them as blocking calls would, through poll, and a signal ends the wait: queued signals
 * that the mask lets through are dispatched and the call fails with EINTR. Before each
 * call, such signals are dispatched the same way (accept still accepts afterwards). Errors
 * are the native errno values.
 */
#include <sys/select.h>

/* Non-zero: qzwin32_recv and qzwin32_send fail with EWOULDBLOCK instead of waiting. */
extern QZ_EXPORT int qzwin32_noblock;

/* Events of qzwin32_waitforsinglesocket. */
#define QZ_FD_READ 0x01
#define QZ_FD_WRITE 0x02
#define QZ_FD_ACCEPT 0x08
#define QZ_FD_CONNECT 0x10
#define QZ_FD_CLOSE 0x20

/* A non-blocking socket, errno 0; or -1. */
int qzwin32_socket(int af, int type, int protocol);
int qzwin32_bind(int s, const struct sockaddr *addr, socklen_t addrlen);
int qzwin32_listen(int s, int backlog);
/* The accepted socket, non-blocking; or -1. */
int qzwin32_accept(int s, struct sockaddr *addr, socklen_t *addrlen);
/* Waits for the connection to complete; 0, or -1 with the connection's error. */
int qzwin32_connect(int s, const struct sockaddr *addr, socklen_t addrlen);
ssize_t qzwin32_recv(int s, void *buf, size_t len, int flags);
/* A zero-length send returns at once. Never raises SIGPIPE: a broken connection is EPIPE. */
ssize_t qzwin32_send(int s, const void *buf, size_t len, int flags);
/*
 * select over the read and write sets (exceptfds must be null). A socket of the write set
 * that can send at once makes the call return at once, with only such sockets in the write
 * set and the read set emptied. 0 on time-out, -1 with EINTR when a signal ended the wait
 * (both sets emptied), else the count of the sockets left in both sets.
 */
int qzwin32_select(int nfds, fd_set *readfds, fd_set *writefds, fd_set *exceptfds,
                   const struct timeval *timeout);
/*
 * Waits up to timeout_ms (-1: no limit) for one of the QZ_FD_* events on s: 1 when it came;
 * 0 with EINTR when a signal ended the wait, EWOULDBLOCK on time-out, or the error of the
 * wait. A closed or failed socket counts as every event.
 */
int qzwin32_waitforsinglesocket(int s, int what, int timeout_ms);
#endif

#endif /* PORT_NET_H */
