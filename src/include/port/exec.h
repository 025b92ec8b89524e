/*
 * port/exec.h
 *    Finding the running program and its sibling programs, checking their version, running
 *    a command for its first output line, and setting up message translation from the
 *    program's location.
 *
 * The server reports failures here at LOG level (these routines never raise an error);
 * client programs get the same text on standard error. Every routine returns its outcome.
 */
#ifndef PORT_EXEC_H
#define PORT_EXEC_H

/* 0: a readable, executable regular file; -1: missing, not regular or not executable;
 * -2: executable but not readable. errno explains a non-zero result. */
int validate_exec(const char *path);

/* The absolute, canonical path of the running program into retpath (MAXQZPATH); 0 or -1. */
int find_my_exec(const char *argv0, char *retpath);

/*
 * The program target in the running program's directory into retpath; 0 when it runs and
 * its "-V" line equals versionstr byte for byte, -1 when missing or not runnable, -2 when
 * its version line differs.
 */
int find_other_exec(const char *argv0, const char *target, const char *versionstr,
                    char *retpath);

/* The first output line of cmd, newline included, newly allocated; null on failure. */
char *pipe_read_line(const char *cmd);

/* Closes a command stream; the command's exit status, anything but 0 reported. */
int pclose_check(FILE *stream);

/* Message translation for text domain app and the directories the client library reads. */
void set_qzlocale_qzservice(const char *argv0, const char *app);

/* Turns off address-space layout randomisation for programs this process executes. */
int qz_disable_aslr(void);

#endif /* PORT_EXEC_H */
