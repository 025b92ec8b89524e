/*
 * common/link-canary.h
 *    Tells which build of the common routines a program was linked with: a module linked
 *    against the client build by mistake would misbehave in the server in subtle ways.
 */
#ifndef COMMON_LINK_CANARY_H
#define COMMON_LINK_CANARY_H

/* False in the server build of the common routines, true in the client build. */
bool qz_link_canary_is_frontend(void);

#endif /* COMMON_LINK_CANARY_H */
