/*
 * libzk/oauth.h
 *    OAuth bearer authentication.
 *
 * PLACEHOLDER until OAuth bearer authentication exists: the load-time check of an access
 * rule's validator and a mechanism that offers OAUTHBEARER but accepts no token.
 */
#ifndef LIBZK_OAUTH_H
#define LIBZK_OAUTH_H

#include "libzk/sasl.h"

struct HbaLine;

extern QZ_EXPORT const SaslMechanism qz_be_oauth_mech;

/*
 * Whether the rule's validator is one that oauth_validator_libraries allows (filling it in
 * when the setting names exactly one); false with *err_msg set and the fault reported at
 * elevel otherwise.
 */
bool check_oauth_validator(struct HbaLine *hbaline, int elevel, char **err_msg);

#endif /* LIBZK_OAUTH_H */
