/*
 * parser/scansup.h
 *    Small helpers of the SQL scanner that other subsystems share.
 *
 * PLACEHOLDER until the SQL scanner exists: identifier folding and truncation, which
 * settings and zone names with identifier-like values use, and the scanner's white-space
 * test.
 */
#ifndef PARSER_SCANSUP_H
#define PARSER_SCANSUP_H

/*
 * A new copy of len bytes of ident folded as unquoted identifiers are: ASCII upper-case
 * letters lowered, and in a single-byte encoding the other upper-case letters of the
 * character-class locale too; then truncated as truncate_identifier does.
 */
char *downcase_truncate_identifier(const char *ident, int len, bool warn);

/*
 * Cuts an identifier of NAMEDATALEN bytes or more to at most NAMEDATALEN - 1 bytes without
 * splitting a character, in place; with warn, a NOTICE names the old and new text first.
 */
void truncate_identifier(char *ident, int len, bool warn);

/* Space, tab, newline, vertical tab, carriage return or form feed. */
bool scanner_isspace(char ch);

#endif /* PARSER_SCANSUP_H */
