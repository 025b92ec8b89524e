/*
 * libzk/auth.h
 *    Client authentication: the dispatcher over the access rule's method, the request and
 *    password messages of the exchange, and the record of the authenticated identity.
 */
#ifndef LIBZK_AUTH_H
#define LIBZK_AUTH_H

#include "libzk/zk_be.h"

/* Authentication request codes of the 'R' message. */
#define AUTH_REQ_OK 0
#define AUTH_REQ_PASSWORD 3
#define AUTH_REQ_MD5 5
#define AUTH_REQ_SSPI 9
#define AUTH_REQ_GSS_CONT 8
#define AUTH_REQ_SASL 10
#define AUTH_REQ_SASL_CONT 11
#define AUTH_REQ_SASL_FIN 12

/* Longest body of a password message. */
#define ZK_LARGE_MESSAGE_LIMIT_PASSWORD 65535

/* Runs the method the access file selects; returns only on success, FATAL otherwise. */
void ClientAuthentication(Port *port);

/* Builds and sends one request; the payload only when extralen > 0. */
void sendAuthRequest(Port *port, int32 areq, const void *extradata, int32 extralen);

/* Records the authenticated identity, once per process. */
void set_authn_id(Port *port, const char *id);

/* The text of one password ('p') message, or null when the client went away. */
char *recv_password_packet(Port *port);

/* Called with the outcome of every attempt that got as far as a method; may be null. */
typedef void (*ClientAuthentication_hook_type)(Port *port, int status);
extern QZ_EXPORT ClientAuthentication_hook_type ClientAuthentication_hook;

/*
 * The methods that ask a service outside the server (each returns a status); they are
 * called only by the dispatcher.
 */
int ident_inet(Port *port);
int qz_SSPI_recvauth(Port *port);
int CheckLDAPAuth(Port *port);
int CheckRADIUSAuth(Port *port);

#endif /* LIBZK_AUTH_H */
