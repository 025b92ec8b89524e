/*
 * libzk/auth.h
 *    Client authentication.
 *
 * PLACEHOLDER until connection handling exists: only the entry of the exchange.
 */
#ifndef LIBZK_AUTH_H
#define LIBZK_AUTH_H

#include "libzk/zk_be.h"

/* Runs the method the access file selects; returns only on success, FATAL otherwise. */
void ClientAuthentication(Port *port);

#endif /* LIBZK_AUTH_H */
