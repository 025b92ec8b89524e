/*
 * startup.h
 *    The terminal's entry: command-line options, connecting, the start-up files, and
 *    either the actions given on the command line or the interactive input loop.
 */
#ifndef QZTERM_STARTUP_H
#define QZTERM_STARTUP_H

#include "qz_frontend.h"

enum StartupActionKind
{
    ACTION_QUERY = 0,
    ACTION_BACKSLASH = 1,
    ACTION_SCRIPT_FILE = 2,
};

struct StartupAction
{
    StartupAction *next;
    StartupActionKind kind;
    char *text; /* owned; a script file without a name is standard input */
};

struct StartupOptions
{
    char *database;
    char *host;
    char *port;
    char *user;
    char *log_file_name;
    bool no_line_editing;
    bool skip_startup_files;
    bool single_transaction;
    bool list_databases;
    StartupAction *actions_head;
    StartupAction *actions_tail;
};

/* The program's exit status. */
int terminal_main(int argc, char *argv[]);
/* Fills options, the settings record and the variables; exits on bad options. */
void parse_terminal_options(int argc, char *argv[], StartupOptions *options);
void load_startup_files(const char *argv0);
void process_startup_file_variants(const char *path);

#endif /* QZTERM_STARTUP_H */
