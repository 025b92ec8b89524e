/*
 * parser/scansup.h
 *    Small helpers of the SQL scanner that other subsystems share.
 *
 * PLACEHOLDER until the SQL scanner exists: identifier truncation, which settings with
 * identifier-like values use, and the scanner's white-space test.
 */
#ifndef PARSER_SCANSUP_H
#define PARSER_SCANSUP_H

/*
 * Cuts an identifier of NAMEDATALEN bytes or more to at most NAMEDATALEN - 1 bytes without
 * splitting a character, in place; with warn, a NOTICE names the old and new text first.
 */
void truncate_identifier(char *ident, int len, bool warn);

/* Space, tab, newline, vertical tab, carriage return or form feed. */
bool scanner_isspace(char ch);

#endif /* PARSER_SCANSUP_H */
