/*
 * client_support/string_utils.h
 *    Quoting for the text that client programs build from user-supplied names and values:
 *    SQL identifiers and literals, array literals and reloptions arrays, connection-string
 *    values, terminal "\connect" commands for generated scripts, and version numbers for
 *    messages.
 *
 * Everything appends to a ZkTextBuffer. A buffer that cannot grow is left broken (see
 * libzk-fe.h) for the caller to notice; nothing here ends the process except a database
 * name that no generated script could carry (a newline or carriage return in it).
 *
 * Invariant: a multibyte character that is incomplete or invalid in the encoding is never
 * copied into quoted output; the encoding's invalid two-byte sequence takes its place, so
 * that the server refuses the text instead of reading a hidden quote out of it.
 */
#ifndef CLIENT_SUPPORT_STRING_UTILS_H
#define CLIENT_SUPPORT_STRING_UTILS_H

#include "qz_frontend.h"

#include "libzk-fe.h"

/* When set, every identifier is quoted, keyword or not. */
extern bool quote_all_identifiers;

/*
 * The scratch buffer in which quote_name and its relatives build their result. The default
 * keeps one buffer for the process; a program with worker threads installs a hook that
 * returns a buffer per thread. The hook hands the buffer out emptied.
 */
extern ZkTextBuffer *(*get_local_text_buffer)(void);
ZkTextBuffer *default_local_text_buffer(void);

/* The encoding quote_name assumes; UTF8 until set. */
void set_quote_encoding(int encoding);
int get_quote_encoding(void);

/*
 * An identifier as it must be written in SQL: unchanged when it is a lower-case name that
 * is not a reserved word, otherwise in double quotes. The result lives in the local text
 * buffer and stays valid until the next call that uses it.
 */
const char *quote_name(const char *identifier);
const char *quote_name_enc(const char *identifier, int encoding);
/* "schema.name", each part quoted as needed; a null or empty schema gives the name alone. */
const char *quote_qualified_name(const char *schema, const char *name);
const char *quote_qualified_name_enc(const char *schema, const char *name, int encoding);

/* A string literal in single quotes; backslashes doubled unless standard_strings. */
void append_quoted_literal(ZkTextBuffer *buffer, const char *text, int encoding,
                           bool standard_strings);
/* A string literal that is right for the connection's server and settings. */
void append_quoted_literal_conn(ZkTextBuffer *buffer, const char *text, ZkConn *conn);
/* text between dollar tags "$<prefix>...$" that the text itself does not contain. */
void append_dollar_quoted_literal(ZkTextBuffer *buffer, const char *text, const char *prefix);
/* A bytea literal in hexadecimal form. */
void append_bytea_literal(ZkTextBuffer *buffer, const unsigned char *bytes, size_t length,
                          bool standard_strings);

/* One element of an array literal being built after "{", double-quoted when it must be. */
void append_array_literal_element(ZkTextBuffer *buffer, const char *element);
/*
 * Splits a one-dimensional text array literal ("{a,\"b,c\"}") into its elements. *items is
 * one allocation (fe_free) holding the pointers and the texts; it is set before parsing, so
 * the caller frees it after a failure too. False when the text is not a well-formed
 * literal.
 */
bool parse_text_array_literal(const char *text, char ***items, int *count);
/*
 * Writes the options of a reloptions array ("{fillfactor=50,...}") as a list
 * "<prefix>name=value, ...", names quoted as identifiers and values as literals where
 * needed. False when the array does not parse.
 */
bool append_reloptions_array(ZkTextBuffer *buffer, const char *reloptions, const char *prefix,
                             int encoding, bool standard_strings);

/* A value of a "keyword=value" connection string, single-quoted when it must be. */
void append_conninfo_value(ZkTextBuffer *buffer, const char *value);
/*
 * A terminal command line that connects a script to the database; a name that holds a line
 * break ends the program, since no script line could carry it.
 */
void append_terminal_connect_command(ZkTextBuffer *buffer, const char *dbname);

/* A server version number (180003) as text ("18.3", or "18" without the minor number). */
char *format_version_number(int version_number, bool include_minor, char *buffer,
                            size_t size);

#endif /* CLIENT_SUPPORT_STRING_UTILS_H */
