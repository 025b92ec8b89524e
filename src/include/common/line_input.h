/*
 * common/line_input.h
 *    Reading whole lines of any length from a stream into string buffers, optionally
 *    cancellable by an interactive interrupt.
 */
#ifndef COMMON_LINE_INPUT_H
#define COMMON_LINE_INPUT_H

#include <csignal>

struct StringInfoData;

/*
 * Lets an interrupt cancel a prompt: while *enabled is set, the interrupt handler may
 * siglongjmp to *jmpbuf (a sigjmp_buf); the reading routine then sets canceled and
 * returns false with the buffer as it was.
 */
typedef struct PromptInterruptContext
{
    void *jmpbuf;
    volatile sig_atomic_t *enabled;
    bool canceled;
} PromptInterruptContext;

/* One whole line (newline included) in a new string; null at end of input or on error. */
char *qz_get_line(FILE *stream, PromptInterruptContext *prompt_ctx);
/* Empties buf and reads one line into it; true when a line (or final text) was read. */
bool qz_get_line_buf(FILE *stream, struct StringInfoData *buf);
/* Appends one line to buf; on false buf is as it was at entry. */
bool qz_get_line_append(FILE *stream, struct StringInfoData *buf,
                        PromptInterruptContext *prompt_ctx);

#endif /* COMMON_LINE_INPUT_H */
