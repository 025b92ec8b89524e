/*
 * commands/proclang.h
 *    Procedural languages: their lookup by name, and the lookup of the transform between a
 *    type and a language.
 */
#ifndef COMMANDS_PROCLANG_H
#define COMMANDS_PROCLANG_H

/* The language's identifier; 0 for a missing name with missing_ok, else an ERROR. */
Oid get_language_oid(const char *langname, bool missing_ok);

/*
 * The transform of the type for the language; 0 when there is none and missing_ok, else an
 * ERROR.
 */
Oid get_transform_oid(Oid type_id, Oid lang_id, bool missing_ok);

#endif /* COMMANDS_PROCLANG_H */
