/*
 * port/wait_error.h
 *    Descriptions and classifications of the exit status of a child process, as returned by
 *    waitpid, system and pclose (or -1 when the wait itself failed).
 */
#ifndef PORT_WAIT_ERROR_H
#define PORT_WAIT_ERROR_H

/* A newly allocated text saying how the child ended. */
char *wait_result_to_str(int exitstatus);
/* Did the child end through signal signum (or exit with 128 + signum, as shells report)? */
bool wait_result_is_signal(int exit_status, int signum);
/*
 * Did the child end through any signal? With include_command_not_found, the shell's "command
 * not found" and "not executable" exits (127 and 126) count too.
 */
bool wait_result_is_any_signal(int exit_status, bool include_command_not_found);
/* The status as a shell exit code: the exit code, or 128 + the signal; -1 stays -1. */
int wait_result_to_exit_code(int exit_status);

#endif /* PORT_WAIT_ERROR_H */
