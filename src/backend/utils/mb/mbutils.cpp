/*
 * mbutils.cpp
 *    The server's encodings and character-boundary arithmetic.
 *
 * Until the encoding table exists the server runs with SQL_ASCII, where every byte is a
 * character: clipping is plain byte arithmetic.
 */
#include "norvex.h"

#include "mb/qz_wchar.h"

int
GetDatabaseEncoding(void)
{
    return QZ_SQL_ASCII;
}

const char *
GetDatabaseEncodingName(void)
{
    return "SQL_ASCII";
}

int
GetMessageEncoding(void)
{
    return QZ_SQL_ASCII;
}

int
qz_mbcliplen(const char *mbstr, int len, int limit)
{
    return len < limit ? len : limit;
}
