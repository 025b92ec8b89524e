/*
 * char.cpp
 *    The internal single-byte type "char": text and binary input and output, comparisons,
 *    and conversions to and from integer and text.
 *
 * Invariants: comparisons treat the byte as unsigned (0 to 255), the conversion to integer
 * as signed (-128 to 127); the text form of a byte of 128 or more is a backslash and three
 * octal digits, which input reads back, so every byte survives output and input.
 */
#include "norvex.h"

#include "libzk/zkformat.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

static inline bool
is_octal_digit(char ch)
{
    return ch >= '0' && ch <= '7';
}

/* The byte of a text of length bytes: a four-byte octal escape, else its first byte. */
static char
char_from_text(const char *text, Size length)
{
    if (length == 4 && text[0] == '\\' && is_octal_digit(text[1]) && is_octal_digit(text[2]) &&
        is_octal_digit(text[3]))
        return (char) (((text[1] - '0') * 64 + (text[2] - '0') * 8 + (text[3] - '0')) & 0xFF);
    /* An empty text gives the zero byte; bytes after the first are ignored. */
    return length > 0 ? text[0] : '\0';
}

/* Writes the text form of ch into buffer (at least 5 bytes), terminated; returns its length. */
static int
char_to_text(char ch, char *buffer)
{
    unsigned char byte = (unsigned char) ch;

    if (byte >= 128) {
        buffer[0] = '\\';
        buffer[1] = (char) ('0' + (byte >> 6));
        buffer[2] = (char) ('0' + ((byte >> 3) & 7));
        buffer[3] = (char) ('0' + (byte & 7));
        buffer[4] = '\0';
        return 4;
    }
    /* The zero byte is the empty text. */
    buffer[0] = ch;
    buffer[1] = '\0';
    return ch == '\0' ? 0 : 1;
}

Datum
charin(QZ_FUNCTION_ARGS)
{
    char *ch = QZ_GETARG_CSTRING(0);

    QZ_RETURN_CHAR(char_from_text(ch, strlen(ch)));
}

Datum
charout(QZ_FUNCTION_ARGS)
{
    char *result = (char *) palloc(5);

    char_to_text(QZ_GETARG_CHAR(0), result);
    QZ_RETURN_CSTRING(result);
}

Datum
charrecv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);

    QZ_RETURN_CHAR((char) zk_getmsgbyte(buf));
}

Datum
charsend(QZ_FUNCTION_ARGS)
{
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendbyte(&buf, (uint8) QZ_GETARG_CHAR(0));
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

/* Comparisons as unsigned bytes. */
#define CHAR_ARG(n) ((uint8) QZ_GETARG_CHAR(n))

Datum
chareq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(CHAR_ARG(0) == CHAR_ARG(1));
}

Datum
charne(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(CHAR_ARG(0) != CHAR_ARG(1));
}

Datum
charlt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(CHAR_ARG(0) < CHAR_ARG(1));
}

Datum
charle(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(CHAR_ARG(0) <= CHAR_ARG(1));
}

Datum
chargt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(CHAR_ARG(0) > CHAR_ARG(1));
}

Datum
charge(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(CHAR_ARG(0) >= CHAR_ARG(1));
}

Datum
chartoi4(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32((int32) (int8) QZ_GETARG_CHAR(0));
}

Datum
i4tochar(QZ_FUNCTION_ARGS)
{
    int32 arg1 = QZ_GETARG_INT32(0);

    if (arg1 < QZ_INT8_MIN || arg1 > QZ_INT8_MAX)
        ereport(ERROR, errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                errmsg("\"char\" out of range"));
    QZ_RETURN_CHAR((char) (int8) arg1);
}

Datum
text_char(QZ_FUNCTION_ARGS)
{
    text *arg1 = QZ_GETARG_TEXT_PP(0);

    QZ_RETURN_CHAR(char_from_text(VARDATA_ANY(arg1), VARSIZE_ANY_EXHDR(arg1)));
}

Datum
char_text(QZ_FUNCTION_ARGS)
{
    char buffer[5];
    int length = char_to_text(QZ_GETARG_CHAR(0), buffer);

    QZ_RETURN_TEXT_P(cstring_to_text_with_len(buffer, length));
}
