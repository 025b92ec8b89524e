/*
 * help_output.cpp
 *    Writing the terminal's help texts out: each text is assembled whole, its line breaks
 *    are counted, and it is written in one piece to the stream the pager routine gives (a
 *    pager pipe or standard output), which is then closed through that routine.
 *
 * Kept apart from the texts themselves so that code needing only the texts does not pull
 * in the pager.
 */
#include "qz_frontend.h"

#include "help.h"

static void
show_help_text(ZkTextBuffer *text, uint16 pager, const PrintTableOptions *options)
{
    /* Without the pager flag no options are passed, which keeps the pager out. */
    FILE *output = open_pager_if_needed(count_help_lines(text->data),
                                        pager != 0 ? options : nullptr);
    fwrite(text->data, 1, text->len, output);
    close_pager(output);
}

void
show_usage_help(uint16 pager, const PrintTableOptions *options)
{
    ZkTextBuffer text;
    ZKbufferInit(&text);
    build_usage_help(&text);
    show_help_text(&text, pager, options);
    ZKbufferTerm(&text);
}

void
show_backslash_help(uint16 pager, const PrintTableOptions *options,
                    const BackslashHelpSettings *settings)
{
    ZkTextBuffer text;
    ZKbufferInit(&text);
    build_backslash_help(&text, settings);
    show_help_text(&text, pager, options);
    ZKbufferTerm(&text);
}

void
show_variables_help(uint16 pager, const PrintTableOptions *options)
{
    ZkTextBuffer text;
    ZKbufferInit(&text);
    build_variables_help(&text);
    show_help_text(&text, pager, options);
    ZKbufferTerm(&text);
}
