/*
 * ip.cpp
 *    Name resolution for network addresses and local socket paths through one interface.
 *
 * Relies on: getaddrinfo/getnameinfo for network addresses; local socket paths are turned
 * into addresses here, since the resolver does not know them.
 *
 * Invariant: a local socket path is never cut short: a path that does not fit the address
 * is refused, because a shortened path would name another socket.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "common/ip.h"

static int
getaddrinfo_unix(const char *path, const struct addrinfo *hintsp, struct addrinfo **result)
{
    if (strlen(path) >= sizeof(((struct sockaddr_un *) nullptr)->sun_path))
        return EAI_FAIL;

    struct addrinfo *aip = (struct addrinfo *) calloc(1, sizeof(struct addrinfo));
    if (aip == nullptr)
        return EAI_MEMORY;
    struct sockaddr_un *unp = (struct sockaddr_un *) calloc(1, sizeof(struct sockaddr_un));
    if (unp == nullptr) {
        free(aip);
        return EAI_MEMORY;
    }

    aip->ai_family = AF_UNIX;
    aip->ai_socktype = hintsp->ai_socktype != 0 ? hintsp->ai_socktype : SOCK_STREAM;
    aip->ai_protocol = hintsp->ai_protocol;
    aip->ai_next = nullptr;
    aip->ai_canonname = nullptr;
    aip->ai_addr = (struct sockaddr *) unp;
    aip->ai_addrlen = sizeof(struct sockaddr_un);

    unp->sun_family = AF_UNIX;
    strcpy(unp->sun_path, path);

    /*
     * An abstract socket ("@name") has a zero byte first, and its address covers the name
     * only: the bytes after it would otherwise become part of the name.
     */
    if (path[0] == '@') {
        unp->sun_path[0] = '\0';
        aip->ai_addrlen = offsetof(struct sockaddr_un, sun_path) + strlen(path);
    }

    *result = aip;
    return 0;
}

int
qz_getaddrinfo_all(const char *hostname, const char *servname, const struct addrinfo *hintp,
                   struct addrinfo **result)
{
    *result = nullptr;

    if (hintp->ai_family == AF_UNIX)
        return getaddrinfo_unix(servname, hintp, result);

    return getaddrinfo(hostname == nullptr || hostname[0] == '\0' ? nullptr : hostname,
                       servname, hintp, result);
}

void
qz_freeaddrinfo_all(int hint_ai_family, struct addrinfo *ai)
{
    if (hint_ai_family != AF_UNIX) {
        if (ai != nullptr)
            freeaddrinfo(ai);
        return;
    }

    while (ai != nullptr) {
        struct addrinfo *next = ai->ai_next;

        free(ai->ai_addr);
        free(ai);
        ai = next;
    }
}

/*
 * The path of a local socket address may fill sun_path without a terminator (and an
 * abstract name never has one), so its length comes from the address length.
 */
static int
getnameinfo_unix(const struct sockaddr_un *sa, int salen, char *node, int nodelen,
                 char *service, int servicelen)
{
    if (sa == nullptr || sa->sun_family != AF_UNIX || (node == nullptr && service == nullptr))
        return EAI_FAIL;

    if (node != nullptr) {
        int length = qz_snprintf(node, nodelen, "%s", "[local]");
        if (length < 0 || length >= nodelen)
            return EAI_MEMORY;
    }

    if (service != nullptr) {
        int path_room = salen - (int) offsetof(struct sockaddr_un, sun_path);
        path_room = Max(0, Min(path_room, (int) sizeof(sa->sun_path)));
        int length;

        if (path_room >= 2 && sa->sun_path[0] == '\0' && sa->sun_path[1] != '\0') {
            int name_length = (int) strnlen(sa->sun_path + 1, path_room - 1);
            length = qz_snprintf(service, servicelen, "@%.*s", name_length, sa->sun_path + 1);
        } else {
            int path_length = (int) strnlen(sa->sun_path, path_room);
            length = qz_snprintf(service, servicelen, "%.*s", path_length, sa->sun_path);
        }
        if (length < 0 || length >= servicelen)
            return EAI_MEMORY;
    }
    return 0;
}

int
qz_getnameinfo_all(const struct sockaddr_storage *addr, int salen, char *node, int nodelen,
                   char *service, int servicelen, int flags)
{
    int rc;

    if (addr != nullptr && addr->ss_family == AF_UNIX)
        rc = getnameinfo_unix((const struct sockaddr_un *) addr, salen, node, nodelen, service,
                              servicelen);
    else
        rc = getnameinfo((const struct sockaddr *) addr, salen, node, nodelen, service,
                         servicelen, flags);

    if (rc != 0) {
        if (node != nullptr)
            strlcpy(node, "???", nodelen);
        if (service != nullptr)
            strlcpy(service, "???", servicelen);
    }
    return rc;
}
