/*
 * zk_escape.cpp
 *    Encodings and escaping: character lengths and widths, encoding names, and text made
 *    safe for a string literal or an identifier of a statement.
 *
 * Relies on the encoding table of the common code (client build).
 *
 * Invariants: escaping walks whole characters of the client encoding; a character that is
 * incomplete or invalid is never copied, because its bytes could hide a quote from the
 * server's scanner. The escaping routines write a replacement that the server refuses
 * (and report the error); the quoting routines fail instead. The settings that
 * ZKescapeLiteralPlain uses are those of the last connection that reported them, kept in
 * atomics so that threads may race on them harmlessly.
 */
#include "zk-int.h"

#include <atomic>

#include "mb/qz_wchar.h"

/* Until a connection says otherwise, backslashes are doubled: the safe choice either way. */
static std::atomic<int> last_encoding{QZ_SQL_ASCII};
static std::atomic<bool> last_standard_conforming_strings{false};

void
zk_remember_escape_settings(int encoding, bool standard_conforming_strings)
{
    last_encoding.store(encoding);
    last_standard_conforming_strings.store(standard_conforming_strings);
}

void
ZKfreeMemory(void *pointer)
{
    free(pointer);
}

int
ZKcharLength(const char *s, int encoding)
{
    if (!QZ_VALID_ENCODING(encoding))
        encoding = QZ_SQL_ASCII;
    return qz_encoding_mblen(encoding, s);
}

int
ZKcharLengthBounded(const char *s, int encoding)
{
    if (!QZ_VALID_ENCODING(encoding))
        encoding = QZ_SQL_ASCII;
    return qz_encoding_mblen_bounded(encoding, s);
}

int
ZKcharDisplayWidth(const char *s, int encoding)
{
    if (!QZ_VALID_ENCODING(encoding))
        encoding = QZ_SQL_ASCII;
    return qz_encoding_dsplen(encoding, s);
}

const char *
ZKencodingName(int encoding)
{
    if (!QZ_VALID_ENCODING(encoding))
        return "";
    return qz_encoding_to_char_private(encoding);
}

int
ZKencodingFromName(const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return -1;
    return qz_char_to_encoding_private(name);
}

int
ZKencodingFromEnvironment(void)
{
    int encoding = qz_get_encoding_from_locale(nullptr, false);

    return encoding >= 0 ? encoding : QZ_SQL_ASCII;
}

int
ZKisServerEncoding(int encoding)
{
    return QZ_VALID_BE_ENCODING(encoding);
}

/*
 * The length of the character at text (length bytes left), or -1 when it is incomplete
 * or not valid in the encoding.
 */
static int
valid_character_length(const char *text, size_t remaining, int encoding)
{
    if (!IS_HIGHBIT_SET(*text))
        return 1;
    int length = qz_encoding_mblen(encoding, text);
    if ((size_t) length > remaining)
        return -1;
    if (qz_encoding_verifymbchar(encoding, text, length) != length)
        return -1;
    return length;
}

/*
 * Writes the escaped text into to (room for 2 * length + 1 bytes): quotes doubled,
 * backslashes doubled unless standard_conforming_strings is on. An invalid character
 * becomes the encoding's invalid sequence (two bytes) and the walk goes on after its
 * first byte.
 */
static size_t
escape_literal(char *to, const char *from, size_t length, int encoding,
               bool standard_conforming_strings, bool *invalid)
{
    char *out = to;
    size_t i = 0;

    *invalid = false;
    while (i < length && from[i] != '\0') {
        char c = from[i];
        if (!IS_HIGHBIT_SET(c)) {
            if (c == '\'' || (c == '\\' && !standard_conforming_strings))
                *out++ = c;
            *out++ = c;
            i++;
            continue;
        }
        int character_length = valid_character_length(from + i, length - i, encoding);
        if (character_length < 0) {
            *invalid = true;
            if (qz_encoding_max_length(encoding) > 1) {
                qz_encoding_set_invalid(encoding, out);
                out += 2;
            }
            i++;
            continue;
        }
        memcpy(out, from + i, (size_t) character_length);
        out += character_length;
        i += (size_t) character_length;
    }
    *out = '\0';
    return (size_t) (out - to);
}

size_t
ZKescapeLiteralInto(ZkConn *conn, char *to, const char *from, size_t length, int *error)
{
    bool invalid;

    if (error != nullptr)
        *error = 0;
    if (conn == nullptr) {
        if (error != nullptr)
            *error = 1;
        if (to != nullptr)
            *to = '\0';
        return 0;
    }
    size_t written = escape_literal(to, from, length, conn->client_encoding,
                                    conn->standard_conforming_strings, &invalid);
    if (invalid) {
        ZKbufferReset(&conn->error_message);
        zk_append_error(conn, "%s", libzk_gettext("invalid multibyte character\n"));
        if (error != nullptr)
            *error = 1;
    }
    return written;
}

size_t
ZKescapeLiteralPlain(char *to, const char *from, size_t length)
{
    bool invalid;

    return escape_literal(to, from, length, last_encoding.load(),
                          last_standard_conforming_strings.load(), &invalid);
}

/*
 * A literal ('...', or " E'...'" when it holds backslashes and the server does not take
 * them literally) or an identifier ("...") in a new allocation; null on failure.
 */
static char *
quote_text(ZkConn *conn, const char *text, size_t length, bool as_identifier)
{
    if (conn == nullptr)
        return nullptr;
    ZKbufferReset(&conn->error_message);

    char quote = as_identifier ? '"' : '\'';
    size_t quotes = 0;
    size_t backslashes = 0;
    size_t end = 0;
    while (end < length && text[end] != '\0') {
        if (!IS_HIGHBIT_SET(text[end])) {
            if (text[end] == quote)
                quotes++;
            else if (text[end] == '\\')
                backslashes++;
            end++;
            continue;
        }
        int character_length = valid_character_length(text + end, length - end,
                                                       conn->client_encoding);
        if (character_length < 0) {
            zk_append_error(conn, "%s",
                            (size_t) qz_encoding_mblen(conn->client_encoding, text + end) >
                                    length - end
                                ? libzk_gettext("incomplete multibyte character\n")
                                : libzk_gettext("invalid multibyte character\n"));
            return nullptr;
        }
        end += (size_t) character_length;
    }

    bool escape_string = !as_identifier && backslashes > 0;
    size_t size = end + quotes + (escape_string ? backslashes + 3 : 0) + 3;
    char *result = (char *) malloc(size);
    if (result == nullptr) {
        zk_append_error(conn, "%s", libzk_gettext("out of memory\n"));
        return nullptr;
    }
    char *out = result;
    if (escape_string) {
        *out++ = ' ';
        *out++ = 'E';
    }
    *out++ = quote;
    for (size_t i = 0; i < end;) {
        char c = text[i];
        if (IS_HIGHBIT_SET(c)) {
            /* Whole characters: a trailing byte may look like a quote in some encodings. */
            int character_length = qz_encoding_mblen(conn->client_encoding, text + i);
            memcpy(out, text + i, (size_t) character_length);
            out += character_length;
            i += (size_t) character_length;
            continue;
        }
        if (c == quote || (escape_string && c == '\\'))
            *out++ = c;
        *out++ = c;
        i++;
    }
    *out++ = quote;
    *out = '\0';
    return result;
}

char *
ZKquoteLiteral(ZkConn *conn, const char *text, size_t length)
{
    return quote_text(conn, text, length, false);
}

char *
ZKquoteIdentifier(ZkConn *conn, const char *text, size_t length)
{
    return quote_text(conn, text, length, true);
}
