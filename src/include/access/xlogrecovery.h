/*
 * access/xlogrecovery.h
 *    Recovery as other subsystems see it.
 *
 * PLACEHOLDER until recovery exists: whether recovery has reached a consistent state.
 */
#ifndef ACCESS_XLOGRECOVERY_H
#define ACCESS_XLOGRECOVERY_H

extern QZ_EXPORT bool reachedConsistency;

#endif /* ACCESS_XLOGRECOVERY_H */
