/*
 * input_loop.h
 *    The terminal's input loop: one input source read line by line, each line fed through
 *    the statement scanner, each complete statement sent, each backslash command run.
 */
#ifndef QZTERM_INPUT_LOOP_H
#define QZTERM_INPUT_LOOP_H

#include "qz_frontend.h"

#include <cstdio>

/* Exit statuses of the input loop, of script files and of the program. */
#define EXIT_OK 0
#define EXIT_FAILURE_STATUS 1
#define EXIT_BAD_CONNECTION 2
#define EXIT_USER 3

/* Reads source to its end (or to \q); the status above. */
int run_input_loop(FILE *source);

#endif /* QZTERM_INPUT_LOOP_H */
