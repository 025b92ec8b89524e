/*
 * parser/scansup.h
 *    Identifier case folding and truncation, and the SQL scanner's white-space test: the
 *    scanner's companion routines, also used wherever names are read outside the grammar.
 *
 * A name is folded to lower case (ASCII letters always; other bytes only in a single-byte
 * database encoding) and cut to at most NAMEDATALEN - 1 bytes at a character boundary.
 */
#ifndef PARSER_SCANSUP_H
#define PARSER_SCANSUP_H

/*
 * A new copy of the first len bytes of ident, folded to lower case and, when len is
 * NAMEDATALEN or more, truncated; with warn, the truncation is reported as a NOTICE.
 */
char *downcase_truncate_identifier(const char *ident, int len, bool warn);

/* The same, truncating only when truncate is set. */
char *downcase_identifier(const char *ident, int len, bool warn, bool truncate);

/*
 * Cuts an identifier of NAMEDATALEN bytes or more to at most NAMEDATALEN - 1 bytes without
 * splitting a character, in place; with warn, a NOTICE names the old and new text first.
 */
void truncate_identifier(char *ident, int len, bool warn);

/* Space, tab, newline, vertical tab, carriage return or form feed. */
bool scanner_isspace(char ch);

#endif /* PARSER_SCANSUP_H */
