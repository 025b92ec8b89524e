/*
 * mb/qz_wchar.h
 *    Character encodings of the server: identifiers, the server and message encodings, and
 *    character-boundary arithmetic on encoded text.
 */
#ifndef MB_QZ_WCHAR_H
#define MB_QZ_WCHAR_H

/* Encoding identifiers; 0 to 34 may be server encodings, 35 to 41 only client encodings. */
typedef enum qz_enc
{
    QZ_SQL_ASCII = 0,
    QZ_EUC_JP,
    QZ_EUC_CN,
    QZ_EUC_KR,
    QZ_EUC_TW,
    QZ_EUC_JIS_2004,
    QZ_UTF8,
    QZ_MULE_INTERNAL,
    QZ_LATIN1,
    QZ_LATIN2,
    QZ_LATIN3,
    QZ_LATIN4,
    QZ_LATIN5,
    QZ_LATIN6,
    QZ_LATIN7,
    QZ_LATIN8,
    QZ_LATIN9,
    QZ_LATIN10,
    QZ_WIN1256,
    QZ_WIN1258,
    QZ_WIN866,
    QZ_WIN874,
    QZ_KOI8R,
    QZ_WIN1251,
    QZ_WIN1252,
    QZ_ISO_8859_5,
    QZ_ISO_8859_6,
    QZ_ISO_8859_7,
    QZ_ISO_8859_8,
    QZ_WIN1250,
    QZ_WIN1253,
    QZ_WIN1254,
    QZ_WIN1255,
    QZ_WIN1257,
    QZ_KOI8U,
    QZ_SJIS,
    QZ_BIG5,
    QZ_GBK,
    QZ_UHC,
    QZ_GB18030,
    QZ_JOHAB,
    QZ_SHIFT_JIS_2004,
    _QZ_LAST_ENCODING_
} qz_enc;

int GetDatabaseEncoding(void);
const char *GetDatabaseEncodingName(void);
int GetMessageEncoding(void);

/* Byte length of the longest whole-character prefix of at most limit bytes. */
int qz_mbcliplen(const char *mbstr, int len, int limit);

#endif /* MB_QZ_WCHAR_H */
