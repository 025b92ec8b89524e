/*
 * lib/stringinfo.h
 *    The growable string buffer: text and binary messages of any length are built in it.
 *
 * Invariants: length < capacity, and data[length] is zero after every operation except
 * appendBinaryStringInfoNT. The storage is a chunk of the memory context that was current
 * when the buffer was initialised; growth resizes that chunk, doubling its size, never beyond
 * 1,073,741,823 bytes. The caller may take data as an ordinary zero-terminated string at any
 * time; readers of a received message advance cursor themselves.
 *
 * Growth past the limit raises ERROR (SQLSTATE 54000) in the server; client programs print
 * the message and exit with status 1.
 */
#ifndef LIB_STRINGINFO_H
#define LIB_STRINGINFO_H

typedef struct StringInfoData
{
    char *data;   /* the storage, capacity bytes */
    int length;   /* bytes in use, terminator not counted */
    int capacity; /* allocated size of data */
    int cursor;   /* read position of code that parses a received message */
} StringInfoData;

typedef StringInfoData *StringInfo;

/* Default initial capacity. */
#define STRINGINFO_DEFAULT_SIZE 1024

/* Set-up and teardown. destroyStringInfo only for records made by makeStringInfo*. */
StringInfo makeStringInfo(void);
StringInfo makeStringInfoExt(int initsize);
void initStringInfo(StringInfo str);
void initStringInfoExt(StringInfo str, int initsize);
void resetStringInfo(StringInfo str);
void destroyStringInfo(StringInfo str);

/* Appending; "%m" in a format describes the errno at the call. */
void appendStringInfo(StringInfo str, const char *fmt, ...) qz_attribute_printf(2, 3);
int appendStringInfoVA(StringInfo str, const char *fmt, va_list args) qz_attribute_printf(2, 0);
void appendStringInfoString(StringInfo str, const char *s);
void appendStringInfoSpaces(StringInfo str, int count);
void appendBinaryStringInfo(StringInfo str, const void *data, int datalen);
void appendBinaryStringInfoNT(StringInfo str, const void *data, int datalen);

/* Makes room for needed more bytes and a terminator. */
void enlargeStringInfo(StringInfo str, int needed);

/* Out-of-line part of appendStringInfoChar: grows the buffer, then appends. */
void appendStringInfoCharSlow(StringInfo str, char ch);

/* Appends one byte; calls out only when the terminator would not fit. */
static inline void
appendStringInfoChar(StringInfo str, char ch)
{
    if (unlikely(str->length + 1 >= str->capacity)) {
        appendStringInfoCharSlow(str, ch);
        return;
    }
    str->data[str->length] = ch;
    str->length++;
    str->data[str->length] = '\0';
}

#endif /* LIB_STRINGINFO_H */
