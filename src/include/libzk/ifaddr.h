/*
 * libzk/ifaddr.h
 *    Network masks, comparison of addresses under a mask, and the walk over the host's
 *    interface addresses that "samehost" and "samenet" rules need.
 */
#ifndef LIBZK_IFADDR_H
#define LIBZK_IFADDR_H

#include <netinet/in.h>
#include <sys/socket.h>

/* Called once per interface address with its mask (a full mask when it has none). */
typedef void (*QzIfAddrCallback)(struct sockaddr *address, struct sockaddr *netmask, void *arg);

/* Whether address lies in network under mask; IPv4 and IPv6 only, same family. */
bool qz_range_sockaddr(const struct sockaddr_storage *address,
                       const struct sockaddr_storage *network,
                       const struct sockaddr_storage *mask);

/*
 * Builds the mask of a bit count given as decimal text (null: every bit of the family);
 * 0, or -1 for a bad count or a family other than IPv4 and IPv6.
 */
int qz_sockaddr_cidr_mask(struct sockaddr_storage *mask, const char *numbits, int family);

/* Calls callback for every address of every interface; 0, or -1 with errno set. */
int qz_foreach_ifaddr(QzIfAddrCallback callback, void *arg);

#endif /* LIBZK_IFADDR_H */
