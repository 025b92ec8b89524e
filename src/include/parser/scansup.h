/*
 * parser/scansup.h
 *    Support routines of the SQL scanner.
 *
 * PLACEHOLDER until the SQL scanner exists: identifier truncation, which settings with
 * identifier-like values use.
 */
#ifndef PARSER_SCANSUP_H
#define PARSER_SCANSUP_H

/*
 * Cuts an identifier of NAMEDATALEN bytes or more to at most NAMEDATALEN - 1 bytes without
 * splitting a character, in place; with warn, a NOTICE names the old and new text first.
 */
void truncate_identifier(char *ident, int len, bool warn);

#endif /* PARSER_SCANSUP_H */
