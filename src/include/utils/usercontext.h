/*
 * utils/usercontext.h
 *    Running code as another, possibly untrusted, role: the switch and its undoing.
 */
#ifndef UTILS_USERCONTEXT_H
#define UTILS_USERCONTEXT_H

/* What a switch saved; owned by the caller. */
typedef struct UserContext
{
    Oid save_userid;
    int save_sec_context;
    int save_nestlevel; /* setting nesting level opened by the switch, -1 when none */
} UserContext;

/*
 * Becomes role, which the current user must be allowed to SET ROLE to. A role that could
 * not SET ROLE back runs restricted, in a setting nesting level of its own.
 */
void SwitchToUntrustedUser(Oid userid, UserContext *context);

/* Undoes the switch: the settings changed since, then the user and security context. */
void RestoreUserContext(UserContext *context);

#endif /* UTILS_USERCONTEXT_H */
