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

#endif /* PORT_NET_H */
