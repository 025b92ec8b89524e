/*
 * libzk/oauth.h
 *    OAuth bearer authentication.
 *
 * PLACEHOLDER until OAuth bearer authentication exists: only the load-time check of an
 * access rule's validator.
 */
#ifndef LIBZK_OAUTH_H
#define LIBZK_OAUTH_H

struct HbaLine;

/*
 * Whether the rule's validator is one that oauth_validator_libraries allows (filling it in
 * when the setting names exactly one); false with *err_msg set and the fault reported at
 * elevel otherwise.
 */
bool check_oauth_validator(struct HbaLine *hbaline, int elevel, char **err_msg);

#endif /* LIBZK_OAUTH_H */
