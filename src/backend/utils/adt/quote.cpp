/*
 * quote.cpp
 *    Quoting strings as SQL string literals and identifiers, for code that builds SQL text
 *    and for the SQL functions that do the same.
 *
 * The bytes are processed one by one whatever the encoding: only single quotes and
 * backslashes are doubled, and no byte of a multibyte character can be either, so every
 * character passes through unchanged.
 */
#include "norvex.h"

#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/ruleutils.h"
#include "utils/varlena.h"

/*
 * Writes the literal of length bytes of source into destination, which has room for
 * 2 * length + 3 bytes; returns the bytes written.
 */
static size_t
quote_literal_into(char *destination, const char *source, size_t length)
{
    char *out = destination;

    if (memchr(source, '\\', length) != nullptr)
        *out++ = 'E';
    *out++ = '\'';
    for (size_t i = 0; i < length; i++) {
        char ch = source[i];
        if (ch == '\'' || ch == '\\')
            *out++ = ch;
        *out++ = ch;
    }
    *out++ = '\'';
    return (size_t) (out - destination);
}

char *
quote_literal_cstr(const char *rawstr)
{
    size_t length = strlen(rawstr);
    char *result = (char *) palloc(length * 2 + 4);
    size_t written = quote_literal_into(result, rawstr, length);

    result[written] = '\0';
    return result;
}

Datum
quote_ident(QZ_FUNCTION_ARGS)
{
    char *name = text_to_cstring(QZ_GETARG_TEXT_PP(0));
    QZ_RETURN_TEXT_P(cstring_to_text(quote_identifier(name)));
}

/* The literal of a text value, as a new text value. */
static text *
quote_literal_text(text *value)
{
    size_t length = VARSIZE_ANY_EXHDR(value);
    text *result = (text *) palloc(length * 2 + 3 + VARHDRSZ);
    size_t written = quote_literal_into(VARDATA(result), VARDATA_ANY(value), length);

    SET_VARSIZE(result, written + VARHDRSZ);
    return result;
}

Datum
quote_literal(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(quote_literal_text(QZ_GETARG_TEXT_PP(0)));
}

/* Not strict: a null value becomes the word NULL, unquoted. */
Datum
quote_nullable(QZ_FUNCTION_ARGS)
{
    if (QZ_ARGISNULL(0))
        QZ_RETURN_TEXT_P(cstring_to_text("NULL"));
    QZ_RETURN_TEXT_P(quote_literal_text(QZ_GETARG_TEXT_PP(0)));
}
