/*
 * stringinfo.cpp
 *    The growable string buffer StringInfo: the one way text and binary messages of any
 *    length are built (error messages, log lines, protocol messages, file contents).
 *
 * Relies on palloc/repalloc of the memory context current at initialisation (the client build
 * allocates from the client memory family) and on qz_vsnprintf through pvsnprintf.
 *
 * Invariants: length < capacity; data[length] is zero after every operation except
 * appendBinaryStringInfoNT; capacity never exceeds the memory contexts' largest ordinary
 * request (1 GB minus one byte), so a buffer holds at most 1,073,741,822 bytes of text. A
 * failed enlargement leaves the buffer as it was. Growth doubles, so appends are amortised
 * constant time.
 *
 * The server build raises ERROR on failure; the client build prints the same texts to
 * standard error and ends the program with status 1.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"

#include "utils/memutils.h"
#else
#include "qz_frontend.h"

/* The client build has no memory contexts, but keeps the same limit. */
#define MEMCTX_MAX_ALLOC_SIZE ((Size) 0x3fffffff)
#endif

#include "lib/stringinfo.h"

/* appendStringInfoVA does not try to format into less free space than this... */
#define STRINGINFO_MIN_ATTEMPT 16
/* ...and asks for this much more instead. */
#define STRINGINFO_FIRST_GUESS 32

void
initStringInfoExt(StringInfo str, int initsize)
{
    /* The caller keeps initsize within 1 to MEMCTX_MAX_ALLOC_SIZE. */
    str->data = (char *) palloc(initsize);
    str->capacity = initsize;
    resetStringInfo(str);
}

void
initStringInfo(StringInfo str)
{
    initStringInfoExt(str, STRINGINFO_DEFAULT_SIZE);
}

StringInfo
makeStringInfoExt(int initsize)
{
    StringInfo str = palloc_object(StringInfoData);

    initStringInfoExt(str, initsize);
    return str;
}

StringInfo
makeStringInfo(void)
{
    return makeStringInfoExt(STRINGINFO_DEFAULT_SIZE);
}

void
resetStringInfo(StringInfo str)
{
    str->data[0] = '\0';
    str->length = 0;
    str->cursor = 0;
}

void
destroyStringInfo(StringInfo str)
{
    pfree(str->data);
    pfree(str);
}

qz_noreturn static qz_attribute_cold void
enlarge_size_invalid(int needed)
{
#ifndef QZ_FRONTEND
    elog(ERROR, "invalid string enlargement request size: %d", needed);
#else
    qz_fprintf(stderr, "invalid string enlargement request size: %d\n", needed);
    exit(1);
#endif
}

qz_noreturn static qz_attribute_cold void
enlarge_beyond_limit(const StringInfoData *str, int needed)
{
#ifndef QZ_FRONTEND
    ereport(ERROR, errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
            errmsg("string buffer exceeds maximum allowed length (%zu bytes)",
                   (size_t) MEMCTX_MAX_ALLOC_SIZE),
            errdetail("Cannot enlarge string buffer containing %d bytes by %d more bytes.",
                      str->length, needed));
#else
    qz_fprintf(stderr,
               _("string buffer exceeds maximum allowed length (%zu bytes)\n\nCannot enlarge "
                 "string buffer containing %d bytes by %d more bytes.\n"),
               (size_t) MEMCTX_MAX_ALLOC_SIZE, str->length, needed);
    exit(1);
#endif
}

/*
 * Makes room for needed more bytes plus the terminator. The capacity doubles until it
 * covers the request, clamped to the limit; the contents, length and cursor stay.
 */
void
enlargeStringInfo(StringInfo str, int needed)
{
    if (unlikely(needed < 0))
        enlarge_size_invalid(needed);
    /* In unsigned arithmetic, so that a length near the limit cannot overflow. */
    if (unlikely((Size) needed >= MEMCTX_MAX_ALLOC_SIZE - (Size) str->length))
        enlarge_beyond_limit(str, needed);

    Size required = (Size) str->length + (Size) needed + 1;

    if (required <= (Size) str->capacity)
        return;

    Size capacity = 2 * (Size) str->capacity;

    while (capacity < required)
        capacity *= 2;
    /* Doubling may overshoot the limit; the test above guarantees the limit still fits. */
    if (capacity > MEMCTX_MAX_ALLOC_SIZE)
        capacity = MEMCTX_MAX_ALLOC_SIZE;

    str->data = (char *) repalloc(str->data, capacity);
    str->capacity = (int) capacity;
}

void
appendStringInfoCharSlow(StringInfo str, char ch)
{
    enlargeStringInfo(str, 1);
    str->data[str->length] = ch;
    str->length++;
    str->data[str->length] = '\0';
}

void
appendBinaryStringInfo(StringInfo str, const void *data, int datalen)
{
    enlargeStringInfo(str, datalen);
    /* An empty buffer may come without an address; memcpy must not see it. */
    if (datalen > 0)
        memcpy(str->data + str->length, data, datalen);
    str->length += datalen;
    /* Text callers rely on the terminator even after binary data. */
    str->data[str->length] = '\0';
}

void
appendBinaryStringInfoNT(StringInfo str, const void *data, int datalen)
{
    enlargeStringInfo(str, datalen);
    if (datalen > 0)
        memcpy(str->data + str->length, data, datalen);
    str->length += datalen;
}

void
appendStringInfoString(StringInfo str, const char *s)
{
    size_t length = strlen(s);

    /* A string longer than any buffer can hold is refused by the limit test. */
    if (unlikely(length > (size_t) INT_MAX))
        enlarge_beyond_limit(str, INT_MAX);
    appendBinaryStringInfo(str, s, (int) length);
}

void
appendStringInfoSpaces(StringInfo str, int count)
{
    if (count <= 0)
        return;
    enlargeStringInfo(str, count);
    memset(str->data + str->length, ' ', count);
    str->length += count;
    str->data[str->length] = '\0';
}

/*
 * One formatting attempt into the free space. Returns 0 when the text was appended, else
 * the number of bytes to enlarge by before trying again with the same arguments.
 */
int
appendStringInfoVA(StringInfo str, const char *fmt, va_list args)
{
    int available = str->capacity - str->length;

    /* Too little room is not worth an attempt: ask for a guessed amount. */
    if (available < STRINGINFO_MIN_ATTEMPT)
        return STRINGINFO_FIRST_GUESS;

    size_t needed = pvsnprintf(str->data + str->length, (size_t) available, fmt, args);

    if (needed < (size_t) available) {
        str->length += (int) needed;
        return 0;
    }

    /* Drop the partial output; pvsnprintf has kept needed below the limit. */
    str->data[str->length] = '\0';
    return (int) needed;
}

void
appendStringInfo(StringInfo str, const char *fmt, ...)
{
    int save_errno = errno;

    for (;;) {
        va_list args;

        /* "%m" must describe the caller's error on every attempt, even after growth. */
        errno = save_errno;
        va_start(args, fmt);
        int needed = appendStringInfoVA(str, fmt, args);
        va_end(args);

        if (needed == 0)
            break;
        enlargeStringInfo(str, needed);
    }
}
