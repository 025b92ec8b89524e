/*
 * common/ip.h
 *    Name resolution through one interface for network addresses and local (Unix-domain)
 *    socket paths.
 *
 * Results are those of getaddrinfo and getnameinfo: 0 or an EAI_* code, described by
 * gai_strerror.
 */
#ifndef COMMON_IP_H
#define COMMON_IP_H

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>

/*
 * Resolves host and service with hints; *result is set to null first. With the
 * Unix-domain family, service is the socket path; a path beginning with "@" names an
 * abstract socket.
 */
int qz_getaddrinfo_all(const char *hostname, const char *servname, const struct addrinfo *hintp,
                       struct addrinfo **result);

/* Frees a result of qz_getaddrinfo_all; family is that of the hints used to obtain it. */
void qz_freeaddrinfo_all(int hint_ai_family, struct addrinfo *ai);

/*
 * Text for an address; local sockets give "[local]" and the path ("@" and the name for an
 * abstract socket). On failure each given buffer holds "???".
 */
int qz_getnameinfo_all(const struct sockaddr_storage *addr, int salen, char *node, int nodelen,
                       char *service, int servicelen, int flags);

#endif /* COMMON_IP_H */
