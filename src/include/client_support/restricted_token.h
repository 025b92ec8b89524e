/*
 * client_support/restricted_token.h
 *    The start-up step of tools that create or change a data directory and must not do so
 *    with an administrator's rights.
 */
#ifndef CLIENT_SUPPORT_RESTRICTED_TOKEN_H
#define CLIENT_SUPPORT_RESTRICTED_TOKEN_H

/* The value QZ_RESTRICT_EXEC had when reexec_with_restricted_token ran; null when unset. */
extern const char *restricted_exec_marker;

/*
 * Called first thing by such a tool. Returns when the tool may go on in this process; it
 * records QZ_RESTRICT_EXEC in restricted_exec_marker.
 */
void reexec_with_restricted_token(void);

#endif /* CLIENT_SUPPORT_RESTRICTED_TOKEN_H */
