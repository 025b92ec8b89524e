/*
 * noblock.cpp
 *    Blocking and non-blocking sockets, and the peer credentials of a local socket.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "port/net.h"

static bool
set_nonblocking_flag(int sock, bool nonblocking)
{
    int flags = fcntl(sock, F_GETFL);

    if (flags < 0)
        return false;
    flags = nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(sock, F_SETFL, flags) != -1;
}

bool
qz_set_noblock(int sock)
{
    return set_nonblocking_flag(sock, true);
}

bool
qz_set_block(int sock)
{
    return set_nonblocking_flag(sock, false);
}

/* The kernel records who connected a local socket; nothing the peer sends can change it. */
int
getpeereid(int sock, uid_t *uid, gid_t *gid)
{
    struct ucred peer;
    socklen_t length = sizeof(peer);

    if (getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return -1;
    if (length != sizeof(peer)) {
        errno = EIO;
        return -1;
    }
    *uid = peer.uid;
    *gid = peer.gid;
    return 0;
}
