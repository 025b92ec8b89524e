/*
 * stringinfo.cpp -- TEMPORARY STAND-IN, replaced by the string buffers.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "lib/stringinfo.h"

void
initStringInfoExt(StringInfo str, int initsize)
{
    str->data = (char *) palloc(initsize);
    str->capacity = initsize;
    str->length = 0;
    str->cursor = 0;
    str->data[0] = '\0';
}

void initStringInfo(StringInfo str) { initStringInfoExt(str, STRINGINFO_DEFAULT_SIZE); }

StringInfo
makeStringInfo(void)
{
    StringInfo str = (StringInfo) palloc(sizeof(StringInfoData));
    initStringInfo(str);
    return str;
}

void
resetStringInfo(StringInfo str)
{
    str->data[0] = '\0';
    str->length = 0;
    str->cursor = 0;
}

void
enlargeStringInfo(StringInfo str, int needed)
{
    int required = str->length + needed + 1;
    if (required <= str->capacity)
        return;
    int capacity = str->capacity * 2;
    while (capacity < required)
        capacity *= 2;
    str->data = (char *) repalloc(str->data, capacity);
    str->capacity = capacity;
}

void
appendBinaryStringInfo(StringInfo str, const void *data, int datalen)
{
    enlargeStringInfo(str, datalen);
    memcpy(str->data + str->length, data, datalen);
    str->length += datalen;
    str->data[str->length] = '\0';
}

void appendStringInfoString(StringInfo str, const char *s) { appendBinaryStringInfo(str, s, strlen(s)); }

void
appendStringInfoCharSlow(StringInfo str, char ch)
{
    enlargeStringInfo(str, 1);
    str->data[str->length++] = ch;
    str->data[str->length] = '\0';
}

void
appendStringInfo(StringInfo str, const char *fmt, ...)
{
    for (;;) {
        va_list args;
        va_start(args, fmt);
        int available = str->capacity - str->length;
        int n = vsnprintf(str->data + str->length, available, fmt, args);
        va_end(args);
        if (n < available) {
            str->length += n;
            return;
        }
        enlargeStringInfo(str, n);
    }
}

StringInfo
makeStringInfoExt(int initsize)
{
    StringInfo str = (StringInfo) palloc(sizeof(StringInfoData));
    initStringInfoExt(str, initsize);
    return str;
}

void destroyStringInfo(StringInfo str) { pfree(str->data); pfree(str); }

void
appendBinaryStringInfoNT(StringInfo str, const void *data, int datalen)
{
    enlargeStringInfo(str, datalen);
    memcpy(str->data + str->length, data, datalen);
    str->length += datalen;
}

void
appendStringInfoSpaces(StringInfo str, int count)
{
    for (int i = 0; i < count; i++)
        appendStringInfoChar(str, ' ');
}

int
appendStringInfoVA(StringInfo str, const char *fmt, va_list args)
{
    int available = str->capacity - str->length;
    int n = vsnprintf(str->data + str->length, available, fmt, args);
    if (n < available) {
        str->length += n;
        return 0;
    }
    str->data[str->length] = '\0';
    return n;
}
