/*
 * pending_client_services.h -- PLACEHOLDER declarations of two frontend support routines
 * that the cluster initialisation program calls before the support library provides them:
 * shell quoting of one command argument and prompting for a line without echo. The support
 * library's own headers declare the same names with the same signatures; this header and
 * its source go once they are on the main line.
 */
#ifndef MKCLUSTER_PENDING_CLIENT_SERVICES_H
#define MKCLUSTER_PENDING_CLIENT_SERVICES_H

struct ZkTextBuffer;

/* Appends argument quoted so that the shell passes it to the program unchanged. */
void append_shell_quoted(ZkTextBuffer *buffer, const char *argument);

/* One line typed by the user, without its line end; "" at end of input. A new string. */
char *prompt_user_input(const char *prompt, bool echo);

#endif /* MKCLUSTER_PENDING_CLIENT_SERVICES_H */
