/*
 * ifaddr.cpp
 *    Network masks, address ranges and the host's interface addresses.
 *
 * Relies on the system's interface list (getifaddrs), which covers IPv4 and IPv6 in one
 * walk. Entries without an address, or of other families, are skipped; an interface address
 * without a usable mask (none, another family or all zero) is given the full mask of its
 * family, so that it still matches itself.
 */
#include "norvex.h"

#include <ifaddrs.h>

#include "libzk/ifaddr.h"

static bool
range_sockaddr_ipv4(const struct sockaddr_in *address, const struct sockaddr_in *network,
                    const struct sockaddr_in *mask)
{
    return ((address->sin_addr.s_addr ^ network->sin_addr.s_addr) & mask->sin_addr.s_addr) == 0;
}

static bool
range_sockaddr_ipv6(const struct sockaddr_in6 *address, const struct sockaddr_in6 *network,
                    const struct sockaddr_in6 *mask)
{
    for (int i = 0; i < 16; i++)
        if (((address->sin6_addr.s6_addr[i] ^ network->sin6_addr.s6_addr[i]) &
             mask->sin6_addr.s6_addr[i]) != 0)
            return false;
    return true;
}

bool
qz_range_sockaddr(const struct sockaddr_storage *address, const struct sockaddr_storage *network,
                  const struct sockaddr_storage *mask)
{
    if (address->ss_family != network->ss_family)
        return false;
    if (address->ss_family == AF_INET)
        return range_sockaddr_ipv4((const struct sockaddr_in *) address,
                                   (const struct sockaddr_in *) network,
                                   (const struct sockaddr_in *) mask);
    if (address->ss_family == AF_INET6)
        return range_sockaddr_ipv6((const struct sockaddr_in6 *) address,
                                   (const struct sockaddr_in6 *) network,
                                   (const struct sockaddr_in6 *) mask);
    return false;
}

int
qz_sockaddr_cidr_mask(struct sockaddr_storage *mask, const char *numbits, int family)
{
    long bits;
    if (numbits == nullptr) {
        bits = family == AF_INET ? 32 : 128;
    } else {
        char *end;
        errno = 0;
        bits = strtol(numbits, &end, 10);
        if (*numbits == '\0' || *end != '\0' || errno != 0)
            return -1;
    }

    memset(mask, 0, sizeof(*mask));
    if (family == AF_INET) {
        if (bits < 0 || bits > 32)
            return -1;
        auto *mask4 = (struct sockaddr_in *) mask;
        /* A shift by 32 is undefined: 0 bits is the all-zero mask. */
        uint32 value = bits > 0 ? 0xffffffffUL << (32 - bits) : 0;
        mask4->sin_addr.s_addr = htonl(value);
    } else if (family == AF_INET6) {
        if (bits < 0 || bits > 128)
            return -1;
        auto *mask6 = (struct sockaddr_in6 *) mask;
        for (int i = 0; i < 16; i++) {
            if (bits <= 0)
                mask6->sin6_addr.s6_addr[i] = 0;
            else if (bits >= 8)
                mask6->sin6_addr.s6_addr[i] = 0xff;
            else
                mask6->sin6_addr.s6_addr[i] = (uint8) (0xff << (8 - bits));
            bits -= 8;
        }
    } else {
        return -1;
    }
    mask->ss_family = (sa_family_t) family;
    return 0;
}

/* Whether the mask is of the family and has a bit set. */
static bool
usable_mask(const struct sockaddr *mask, int family)
{
    if (mask == nullptr || mask->sa_family != family)
        return false;
    if (family == AF_INET)
        return ((const struct sockaddr_in *) mask)->sin_addr.s_addr != 0;
    const auto *mask6 = (const struct sockaddr_in6 *) mask;
    for (int i = 0; i < 16; i++)
        if (mask6->sin6_addr.s6_addr[i] != 0)
            return true;
    return false;
}

int
qz_foreach_ifaddr(QzIfAddrCallback callback, void *arg)
{
    struct ifaddrs *interfaces;
    if (getifaddrs(&interfaces) < 0)
        return -1;

    /* The list is the C library's: a callback that raises must not leak it. */
    QZ_TRY();
    {
        for (struct ifaddrs *entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
            if (entry->ifa_addr == nullptr)
                continue;
            int family = entry->ifa_addr->sa_family;
            if (family != AF_INET && family != AF_INET6)
                continue;

            size_t length =
                family == AF_INET ? sizeof(struct sockaddr_in) : sizeof(struct sockaddr_in6);
            struct sockaddr_storage address;
            struct sockaddr_storage mask;
            memset(&address, 0, sizeof(address));
            memcpy(&address, entry->ifa_addr, length);
            if (usable_mask(entry->ifa_netmask, family)) {
                memset(&mask, 0, sizeof(mask));
                memcpy(&mask, entry->ifa_netmask, length);
            } else {
                qz_sockaddr_cidr_mask(&mask, nullptr, family);
            }
            callback((struct sockaddr *) &address, (struct sockaddr *) &mask, arg);
        }
    }
    QZ_FINALLY();
    {
        freeifaddrs(interfaces);
    }
    QZ_END_TRY();
    return 0;
}
