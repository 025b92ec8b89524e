/*
 * client_support/prompt.h
 *    Asking the user for one line of input (a password without echo, for instance) on the
 *    terminal itself, even when the program's standard input and output are redirected.
 */
#ifndef CLIENT_SUPPORT_PROMPT_H
#define CLIENT_SUPPORT_PROMPT_H

#include "common/line_input.h"

/*
 * Writes prompt (translated; none when null) and reads one line without its line ending,
 * in a new string the caller releases with fe_free; the empty string at end of input.
 * With echo false the typed text is not shown and a newline follows the answer.
 */
char *prompt_user_input(const char *prompt, bool echo);

/*
 * As prompt_user_input; with an interruption context an interrupt during the read gives
 * the empty string and sets the context's canceled flag.
 */
char *prompt_user_input_ext(const char *prompt, bool echo, PromptInterruptContext *prompt_ctx);

#endif /* CLIENT_SUPPORT_PROMPT_H */
