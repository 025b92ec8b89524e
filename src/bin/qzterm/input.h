/*
 * input.h
 *    Line input of the terminal and its prompts. This terminal has no line editing and no
 *    command history: a line is read with plain stream input after the prompt is printed,
 *    and the history operations do nothing.
 */
#ifndef QZTERM_INPUT_H
#define QZTERM_INPUT_H

#include "qz_frontend.h"

#include <csignal>
#include <cstdio>

#include "client_support/conditional.h"
#include "client_support/sqlscan.h"
#include "libzk-fe.h"

/* Set while a blocking line read is in progress. */
extern volatile sig_atomic_t line_input_interruptible;

/* A new line without its newline (client memory), or null at end of input or on error. */
char *read_source_line(FILE *stream);
/* The same from standard input, after printing prompt. */
char *read_interactive_line(const char *prompt, ZkTextBuffer *query_buffer);

/* The prompt for the next line; valid until the next call. */
const char *build_prompt(PromptKind kind, const CondStack *stack);

void add_line_to_history(const char *line, ZkTextBuffer *history_buffer);
void flush_history_entry(ZkTextBuffer *history_buffer);

#endif /* QZTERM_INPUT_H */
