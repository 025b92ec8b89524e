/*
 * qz_get_line.cpp
 *    Reading whole lines of any length from a stream into string buffers.
 *
 * Relies on: string buffers for growth; fgets, whose interruption by an interactive
 * interrupt leaves the stream usable.
 *
 * Invariant: a read that returns false leaves the buffer exactly as it was at entry, so a
 * caller can retry or report without cleaning up a partial line.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <csetjmp>

#include "common/line_input.h"
#include "lib/stringinfo.h"

/* How much the buffer grows when a line does not fit yet. */
#define LINE_GROWTH 128

static void
restore_length(StringInfo buf, int length)
{
    buf->length = length;
    buf->data[length] = '\0';
}

bool
qz_get_line_append(FILE *stream, StringInfo buf, PromptInterruptContext *prompt_ctx)
{
    const int entry_length = buf->length;

    /* An interrupt of the prompt arrives here: the partial line is discarded. */
    if (prompt_ctx != nullptr && sigsetjmp(*(sigjmp_buf *) prompt_ctx->jmpbuf, 1) != 0) {
        /* The jump target dies with this call: no later interrupt may jump to it. */
        *prompt_ctx->enabled = false;
        prompt_ctx->canceled = true;
        restore_length(buf, entry_length);
        return false;
    }

    for (;;) {
        if (prompt_ctx != nullptr)
            *prompt_ctx->enabled = true;
        char *read = fgets(buf->data + buf->length, buf->capacity - buf->length, stream);
        if (prompt_ctx != nullptr)
            *prompt_ctx->enabled = false;

        if (read == nullptr)
            break;

        buf->length += (int) strlen(buf->data + buf->length);
        if (buf->length > entry_length && buf->data[buf->length - 1] == '\n')
            return true;

        enlargeStringInfo(buf, LINE_GROWTH);
    }

    /* A read error, or nothing at all: the buffer stays as it was. */
    if (ferror(stream) || buf->length == entry_length) {
        restore_length(buf, entry_length);
        return false;
    }
    /* Final text without a newline. */
    return true;
}

bool
qz_get_line_buf(FILE *stream, StringInfo buf)
{
    resetStringInfo(buf);
    return qz_get_line_append(stream, buf, nullptr);
}

char *
qz_get_line(FILE *stream, PromptInterruptContext *prompt_ctx)
{
    StringInfoData buf;

    initStringInfo(&buf);
    if (!qz_get_line_append(stream, &buf, prompt_ctx)) {
        int saved_errno = errno;
        pfree(buf.data);
        errno = saved_errno;
        return nullptr;
    }
    return buf.data;
}
