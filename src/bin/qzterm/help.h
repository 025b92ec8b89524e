/*
 * help.h
 *    The terminal's fixed help texts: the usage text of its command-line options, the help
 *    of its backslash commands, the help of its special variables, display settings and
 *    environment variables, and the copyright notice.
 *
 * Each text is assembled line by line (every line through the message catalogue) into a
 * text buffer; the caller writes it out, through the pager when it wants one, giving the
 * pager the text's line count.
 */
#ifndef QZTERM_HELP_H
#define QZTERM_HELP_H

#include "client_support/print.h"
#include "libzk-fe.h"

/* The current settings that the backslash help shows. */
typedef struct BackslashHelpSettings
{
    bool html_format;          /* the table print format is HTML */
    bool tuples_only;
    uint16 expanded;           /* EXPANDED_OFF, EXPANDED_ON or EXPANDED_AUTO */
    bool timing;               /* command timing is on */
    const char *database;      /* database of the current connection; null when none */
} BackslashHelpSettings;

/* Append the whole text to buf. */
void build_usage_help(ZkTextBuffer *buf);
void build_backslash_help(ZkTextBuffer *buf, const BackslashHelpSettings *settings);
void build_variables_help(ZkTextBuffer *buf);

/* The number of line breaks in text: the line count the pager is given. */
int count_help_lines(const char *text);

/*
 * Write a help text to standard output, or through the pager when pager (the pager
 * setting of options) is not 0 and the pager routine decides to start one; with pager 0
 * options may be null and no pager is ever used.
 */
void show_usage_help(uint16 pager, const PrintTableOptions *options);
void show_backslash_help(uint16 pager, const PrintTableOptions *options,
                         const BackslashHelpSettings *settings);
void show_variables_help(uint16 pager, const PrintTableOptions *options);

/* Writes the copyright notice to standard output, never through the pager. */
void show_copyright_notice(void);

#endif /* QZTERM_HELP_H */
