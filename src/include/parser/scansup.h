/*
 * parser/scansup.h
 *    Small helpers of the SQL scanner that other subsystems share.
 *
 * PLACEHOLDER until the SQL scanner exists: only the white-space test.
 */
#ifndef PARSER_SCANSUP_H
#define PARSER_SCANSUP_H

/* Space, tab, newline, vertical tab, carriage return or form feed. */
bool scanner_isspace(char ch);

#endif /* PARSER_SCANSUP_H */
