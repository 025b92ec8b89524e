/*
 * mb/stringinfo_mb.h
 *    String-buffer appends that must respect character boundaries of the server encoding.
 */
#ifndef MB_STRINGINFO_MB_H
#define MB_STRINGINFO_MB_H

#include "lib/stringinfo.h"

/*
 * Appends s in single quotes, each quote doubled. With maxlen 0 or more and s longer, only
 * the longest whole-character prefix of at most maxlen bytes is used, followed by "...".
 */
void appendStringInfoStringQuoted(StringInfo str, const char *s, int maxlen);

#endif /* MB_STRINGINFO_MB_H */
