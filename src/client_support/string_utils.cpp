/*
 * string_utils.cpp
 *    Quoting of SQL identifiers and literals, array literals, connection-string values and
 *    terminal connect commands, and the text form of server version numbers.
 *
 * Relies on the SQL keyword list shared with the server (a name that is a reserved word
 * must be quoted) and on the encoding routines of the common code.
 *
 * Invariants:
 *  - Quoted output never carries an incomplete or invalid multibyte character: the
 *    encoding's invalid sequence (two bytes, refused by the server) is written in its place
 *    and the walk resumes at the next byte. So one input byte yields at most two output
 *    bytes, which is what the buffers are grown by before writing.
 *  - quote_name and its relatives return text in the local text buffer; a qualified name is
 *    built in a buffer of its own first, since quoting each part reuses the local buffer.
 */
#include "qz_frontend.h"

#include "client_support/string_utils.h"

#include "common/keywords.h"
#include "mb/qz_wchar.h"

bool quote_all_identifiers = false;

ZkTextBuffer *(*get_local_text_buffer)(void) = default_local_text_buffer;

/* -1 until set; read as UTF8. */
static int quote_encoding = -1;

ZkTextBuffer *
default_local_text_buffer(void)
{
    static ZkTextBuffer *buffer = nullptr;

    if (buffer == nullptr) {
        buffer = ZKbufferCreate();
        if (buffer == nullptr) {
            fputs(_("out of memory\n"), stderr);
            exit(1);
        }
    } else {
        ZKbufferReset(buffer);
    }
    return buffer;
}

void
set_quote_encoding(int encoding)
{
    quote_encoding = encoding;
}

int
get_quote_encoding(void)
{
    return quote_encoding == -1 ? QZ_UTF8 : quote_encoding;
}

/*
 * Copies the character that starts at text (a byte with the high bit set, remaining bytes
 * left) to *out, or the encoding's invalid sequence when it is incomplete or invalid, and
 * advances *out. Returns the input bytes consumed: the whole character, or one byte.
 */
static size_t
copy_checked_character(char **out, const char *text, size_t remaining, int encoding)
{
    int length = qz_encoding_mblen(encoding, text);

    if (length > 0 && (size_t) length <= remaining &&
        qz_encoding_verifymbchar(encoding, text, length) == length) {
        memcpy(*out, text, (size_t) length);
        *out += length;
        return (size_t) length;
    }
    /* Single-byte encodings accept every byte, so only multibyte ones come here. */
    if (qz_encoding_max_length(encoding) > 1) {
        qz_encoding_set_invalid(encoding, *out);
        *out += 2;
    }
    return 1;
}

/* True when the name can stand unquoted: a lower-case name that no keyword rule forbids. */
static bool
is_plain_identifier(const char *identifier)
{
    if (quote_all_identifiers)
        return false;
    if (!((identifier[0] >= 'a' && identifier[0] <= 'z') || identifier[0] == '_'))
        return false;
    for (const char *p = identifier; *p != '\0'; p++) {
        if (!((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '_'))
            return false;
    }
    int keyword = ScanKeywordLookup(identifier, &ScanKeywords);
    return keyword < 0 || ScanKeywordCategories[keyword] == UNRESERVED_KEYWORD;
}

const char *
quote_name_enc(const char *identifier, int encoding)
{
    ZkTextBuffer *buffer = get_local_text_buffer();

    if (is_plain_identifier(identifier)) {
        ZKbufferAppendText(buffer, identifier);
        return buffer->data;
    }

    size_t length = strlen(identifier);
    if (!ZKbufferEnsure(buffer, 2 * length + 2))
        return buffer->data;
    char *out = buffer->data + buffer->len;
    *out++ = '"';
    for (size_t i = 0; i < length;) {
        char c = identifier[i];
        if (IS_HIGHBIT_SET(c)) {
            i += copy_checked_character(&out, identifier + i, length - i, encoding);
            continue;
        }
        if (c == '"')
            *out++ = '"';
        *out++ = c;
        i++;
    }
    *out++ = '"';
    *out = '\0';
    buffer->len = (size_t) (out - buffer->data);
    return buffer->data;
}

const char *
quote_name(const char *identifier)
{
    return quote_name_enc(identifier, get_quote_encoding());
}

const char *
quote_qualified_name_enc(const char *schema, const char *name, int encoding)
{
    ZkTextBuffer parts;

    ZKbufferInit(&parts);
    if (schema != nullptr && schema[0] != '\0') {
        ZKbufferAppendText(&parts, quote_name_enc(schema, encoding));
        ZKbufferAppendChar(&parts, '.');
    }
    ZKbufferAppendText(&parts, quote_name_enc(name, encoding));

    ZkTextBuffer *result = get_local_text_buffer();
    ZKbufferAppendText(result, parts.data);
    ZKbufferTerm(&parts);
    return result->data;
}

const char *
quote_qualified_name(const char *schema, const char *name)
{
    return quote_qualified_name_enc(schema, name, get_quote_encoding());
}

void
append_quoted_literal(ZkTextBuffer *buffer, const char *text, int encoding,
                      bool standard_strings)
{
    size_t length = strlen(text);

    if (!ZKbufferEnsure(buffer, 2 * length + 2))
        return;
    char *out = buffer->data + buffer->len;
    *out++ = '\'';
    for (size_t i = 0; i < length;) {
        char c = text[i];
        if (IS_HIGHBIT_SET(c)) {
            i += copy_checked_character(&out, text + i, length - i, encoding);
            continue;
        }
        if (c == '\'' || (c == '\\' && !standard_strings))
            *out++ = c;
        *out++ = c;
        i++;
    }
    *out++ = '\'';
    *out = '\0';
    buffer->len = (size_t) (out - buffer->data);
}

void
append_quoted_literal_conn(ZkTextBuffer *buffer, const char *text, ZkConn *conn)
{
    size_t length = strlen(text);

    /*
     * A backslash goes into an escape-string literal, which means the same whatever the
     * server's standard_conforming_strings says.
     */
    if (strchr(text, '\\') != nullptr && ZKserverVersionNumber(conn) >= 80100) {
        if (buffer->len > 0 && buffer->data[buffer->len - 1] != ' ')
            ZKbufferAppendChar(buffer, ' ');
        ZKbufferAppendChar(buffer, 'E');
        append_quoted_literal(buffer, text, ZKconnClientEncoding(conn), false);
        return;
    }

    if (!ZKbufferEnsure(buffer, 2 * length + 2))
        return;
    buffer->data[buffer->len++] = '\'';
    buffer->len += ZKescapeLiteralInto(conn, buffer->data + buffer->len, text, length, nullptr);
    buffer->data[buffer->len++] = '\'';
    buffer->data[buffer->len] = '\0';
}

void
append_dollar_quoted_literal(ZkTextBuffer *buffer, const char *text, const char *prefix)
{
    static const char suffixes[] = "_XXXXXXX";
    ZkTextBuffer tag;

    /* Lengthen the tag until the text cannot end the quoting early. */
    ZKbufferInit(&tag);
    ZKbufferAppendChar(&tag, '$');
    if (prefix != nullptr)
        ZKbufferAppendText(&tag, prefix);
    size_t next = 0;
    while (!ZKbufferBroken(&tag) && strstr(text, tag.data) != nullptr) {
        ZKbufferAppendChar(&tag, suffixes[next]);
        next = (next + 1) % (sizeof(suffixes) - 1);
    }
    ZKbufferAppendChar(&tag, '$');

    if (ZKbufferBroken(&tag)) {
        /* Leave the target broken as well, so that the caller sees the failure. */
        ZKbufferTerm(buffer);
        return;
    }
    ZKbufferAppendText(buffer, tag.data);
    ZKbufferAppendText(buffer, text);
    ZKbufferAppendText(buffer, tag.data);
    ZKbufferTerm(&tag);
}

void
append_bytea_literal(ZkTextBuffer *buffer, const unsigned char *bytes, size_t length,
                     bool standard_strings)
{
    static const char hex_digits[] = "0123456789abcdef";

    if (!ZKbufferEnsure(buffer, 2 * length + 5))
        return;
    char *out = buffer->data + buffer->len;
    *out++ = '\'';
    if (!standard_strings)
        *out++ = '\\';
    *out++ = '\\';
    *out++ = 'x';
    for (size_t i = 0; i < length; i++) {
        *out++ = hex_digits[bytes[i] >> 4];
        *out++ = hex_digits[bytes[i] & 0xf];
    }
    *out++ = '\'';
    *out = '\0';
    buffer->len = (size_t) (out - buffer->data);
}

/* True when an array element must be double-quoted to read back as the same text. */
static bool
array_element_needs_quotes(const char *element)
{
    if (element[0] == '\0' || qz_strcasecmp(element, "NULL") == 0)
        return true;
    return strpbrk(element, "\t\n\v\f\r \",\\{}") != nullptr;
}

void
append_array_literal_element(ZkTextBuffer *buffer, const char *element)
{
    if (buffer->len == 0 || buffer->data[buffer->len - 1] != '{')
        ZKbufferAppendChar(buffer, ',');

    if (!array_element_needs_quotes(element)) {
        ZKbufferAppendText(buffer, element);
        return;
    }
    ZKbufferAppendChar(buffer, '"');
    for (const char *p = element; *p != '\0'; p++) {
        if (*p == '"' || *p == '\\')
            ZKbufferAppendChar(buffer, '\\');
        ZKbufferAppendChar(buffer, *p);
    }
    ZKbufferAppendChar(buffer, '"');
}

bool
parse_text_array_literal(const char *text, char ***items, int *count)
{
    size_t length = strlen(text);

    *items = nullptr;
    *count = 0;
    if (length < 2 || text[0] != '{' || text[length - 1] != '}')
        return false;

    /*
     * Every element but the last is ended by a separator byte of the input, so there are
     * fewer elements than input bytes, and the element texts with their terminators fit in
     * as many bytes as the input has.
     */
    char **pointers = (char **) fe_malloc(length * (sizeof(char *) + 1));
    char *strings = (char *) (pointers + length);
    *items = pointers;

    int elements = 0;
    const char *p = text + 1;
    while (*p != '}') {
        pointers[elements++] = strings;
        bool in_quotes = false;
        while ((in_quotes || (*p != ',' && *p != '}')) && *p != '\0') {
            if (*p == '"') {
                in_quotes = !in_quotes;
                p++;
            } else if (*p == '\\' && in_quotes) {
                p++;
                if (*p == '\0')
                    return false;
                *strings++ = *p++;
            } else {
                *strings++ = *p++;
            }
        }
        if (*p == '\0')
            return false;
        *strings++ = '\0';
        if (*p == ',')
            p++;
    }
    *count = elements;
    return p[1] == '\0';
}

bool
append_reloptions_array(ZkTextBuffer *buffer, const char *reloptions, const char *prefix,
                        int encoding, bool standard_strings)
{
    char **options;
    int count;

    if (!parse_text_array_literal(reloptions, &options, &count)) {
        fe_free(options);
        return false;
    }

    for (int i = 0; i < count; i++) {
        char *name = options[i];
        char *separator = strchr(name, '=');
        const char *value = "";
        if (separator != nullptr) {
            *separator = '\0';
            value = separator + 1;
        }

        if (i > 0)
            ZKbufferAppendText(buffer, ", ");
        ZKbufferAppendPrintf(buffer, "%s%s=", prefix, quote_name_enc(name, get_quote_encoding()));

        /* A value that reads as a plain name or number needs no quotes. */
        if (strcmp(quote_name_enc(value, get_quote_encoding()), value) == 0)
            ZKbufferAppendText(buffer, value);
        else
            append_quoted_literal(buffer, value, encoding, standard_strings);
    }
    fe_free(options);
    return true;
}

/* True for a non-empty text of ASCII letters, digits, "." and "_" only. */
static bool
is_plain_word(const char *text)
{
    if (text[0] == '\0')
        return false;
    for (const char *p = text; *p != '\0'; p++) {
        if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
              *p == '.' || *p == '_'))
            return false;
    }
    return true;
}

void
append_conninfo_value(ZkTextBuffer *buffer, const char *value)
{
    if (is_plain_word(value)) {
        ZKbufferAppendText(buffer, value);
        return;
    }
    ZKbufferAppendChar(buffer, '\'');
    for (const char *p = value; *p != '\0'; p++) {
        if (*p == '\'' || *p == '\\')
            ZKbufferAppendChar(buffer, '\\');
        ZKbufferAppendChar(buffer, *p);
    }
    ZKbufferAppendChar(buffer, '\'');
}

void
append_terminal_connect_command(ZkTextBuffer *buffer, const char *dbname)
{
    if (strpbrk(dbname, "\n\r") != nullptr) {
        qz_fprintf(stderr, _("database name contains a newline or carriage return: \"%s\"\n"),
                   dbname);
        exit(1);
    }

    if (dbname[0] == '\0' || is_plain_word(dbname)) {
        ZKbufferAppendText(buffer, "\\connect ");
        ZKbufferAppendText(buffer, quote_name_enc(dbname, QZ_SQL_ASCII));
        ZKbufferAppendChar(buffer, '\n');
        return;
    }

    /*
     * Any other name travels inside a connection string, so that the terminal takes none
     * of its characters as its own syntax. SQL_ASCII keeps every byte of the name as it is.
     */
    ZkTextBuffer conninfo;
    ZKbufferInit(&conninfo);
    ZKbufferAppendText(&conninfo, "dbname=");
    append_conninfo_value(&conninfo, dbname);

    ZKbufferAppendText(buffer, "\\encoding SQL_ASCII\n");
    ZKbufferAppendText(buffer, "\\connect -reuse-previous=on ");
    if (ZKbufferBroken(&conninfo))
        ZKbufferTerm(buffer);
    else
        ZKbufferAppendText(buffer, quote_name_enc(conninfo.data, QZ_SQL_ASCII));
    ZKbufferAppendChar(buffer, '\n');
    ZKbufferTerm(&conninfo);
}

char *
format_version_number(int version_number, bool include_minor, char *buffer, size_t size)
{
    if (version_number < 100000) {
        if (include_minor)
            qz_snprintf(buffer, size, "%d.%d.%d", version_number / 10000,
                        (version_number / 100) % 100, version_number % 100);
        else
            qz_snprintf(buffer, size, "%d.%d", version_number / 10000,
                        (version_number / 100) % 100);
    } else {
        if (include_minor)
            qz_snprintf(buffer, size, "%d.%d", version_number / 10000, version_number % 10000);
        else
            qz_snprintf(buffer, size, "%d", version_number / 10000);
    }
    return buffer;
}
