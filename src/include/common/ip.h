/*
 * common/ip.h
 *    Network address routines shared by the server and the client programs.
 *
 * PLACEHOLDER until the network address routines exist: only the address-to-text service
 * that server log output uses.
 */
#ifndef COMMON_IP_H
#define COMMON_IP_H

#include <netdb.h>
#include <sys/socket.h>

/*
 * Text for an address: the host into node and the service into service (either may be
 * null). A Unix-domain address gives "[local]" and its path. 0 or a resolution error code;
 * on failure each given buffer holds "???".
 */
int qz_getnameinfo_all(const struct sockaddr_storage *addr, int salen, char *node, int nodelen,
                       char *service, int servicelen, int flags);

#endif /* COMMON_IP_H */
