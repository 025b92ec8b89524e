/*
 * commands/proclang.h
 *    Procedural languages: their lookup by name.
 */
#ifndef COMMANDS_PROCLANG_H
#define COMMANDS_PROCLANG_H

/* The language's identifier; 0 for a missing name with missing_ok, else an ERROR. */
Oid get_language_oid(const char *langname, bool missing_ok);

#endif /* COMMANDS_PROCLANG_H */
