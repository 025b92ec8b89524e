/*
 * ip.cpp
 *    Network address routines.
 *
 * PLACEHOLDER until the network address routines exist: qz_getnameinfo_all only, over the
 * platform's getnameinfo, with Unix-domain addresses described without the resolver.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <sys/un.h>

#include "common/ip.h"

/* Copies text into a buffer of size bytes; false when it does not fit. */
static bool
copy_text(char *buffer, int size, const char *text)
{
    return qz_snprintf(buffer, size, "%s", text) < size;
}

static int
getnameinfo_unix(const struct sockaddr_un *address, int salen, char *node, int nodelen,
                 char *service, int servicelen)
{
    if (node == nullptr && service == nullptr)
        return EAI_FAIL;
    if (node != nullptr && !copy_text(node, nodelen, "[local]"))
        return EAI_MEMORY;
    if (service != nullptr) {
        bool fits;

        /* An abstract socket's path starts with a zero byte; it is shown with "@". */
        if (address->sun_path[0] == '\0' && address->sun_path[1] != '\0')
            fits = qz_snprintf(service, servicelen, "@%s", address->sun_path + 1) < servicelen;
        else
            fits = copy_text(service, servicelen, address->sun_path);
        if (!fits)
            return EAI_MEMORY;
    }
    return 0;
}

int
qz_getnameinfo_all(const struct sockaddr_storage *addr, int salen, char *node, int nodelen,
                   char *service, int servicelen, int flags)
{
    int result;

    if (addr != nullptr && addr->ss_family == AF_UNIX)
        result = getnameinfo_unix((const struct sockaddr_un *) addr, salen, node, nodelen,
                                  service, servicelen);
    else
        result = getnameinfo((const struct sockaddr *) addr, (socklen_t) salen, node,
                             (socklen_t) nodelen, service, (socklen_t) servicelen, flags);
    if (result != 0) {
        if (node != nullptr)
            copy_text(node, nodelen, "???");
        if (service != nullptr)
            copy_text(service, servicelen, "???");
    }
    return result;
}
