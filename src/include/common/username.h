/*
 * common/username.h
 *    The operating-system user name of the process (its effective user).
 */
#ifndef COMMON_USERNAME_H
#define COMMON_USERNAME_H

/*
 * The user name in a static buffer, or null with *errstr set to a newly allocated
 * message.
 */
const char *get_user_name(char **errstr);

/* The same; on failure writes "<progname>: <message>" to standard error and exits 1. */
const char *get_user_name_or_exit(const char *progname);

#endif /* COMMON_USERNAME_H */
