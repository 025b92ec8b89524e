/*
 * mb/qz_wchar.h
 *    Character encodings of the server: identifiers, the server and message encodings, and
 *    character-boundary arithmetic on encoded text.
 */
#ifndef MB_QZ_WCHAR_H
#define MB_QZ_WCHAR_H

/* Encoding identifiers; 0 to 34 may be server encodings. */
#define QZ_SQL_ASCII 0
#define QZ_UTF8 6

int GetDatabaseEncoding(void);
int GetMessageEncoding(void);

/* Byte length of the longest whole-character prefix of at most limit bytes. */
int qz_mbcliplen(const char *mbstr, int len, int limit);

#endif /* MB_QZ_WCHAR_H */
