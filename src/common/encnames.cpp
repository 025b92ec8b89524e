/*
 * encnames.cpp
 *    Encoding names: the name of each identifier, its Windows code page, message code set
 *    and ICU converter name, and the lookup of an identifier from a name as users write it.
 *
 * Relies on: the tables generated from src/include/mb/encodings.txt; the alias table comes
 * sorted in byte order and holds only lower-case letters and digits, which is what the
 * normalisation below produces, so a binary search over it finds every spelling.
 *
 * Built for the server and for the client programs; nothing here raises an error.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <cctype>

#include "mb/qz_wchar.h"

typedef struct EncodingAlias
{
    const char *key; /* lower-case letters and digits only */
    qz_enc encoding;
} EncodingAlias;

#include "common/encnames_tables.h"

StaticAssertDecl(lengthof(qz_enc2name_tbl) == _QZ_LAST_ENCODING_,
                 "one name per encoding identifier");
StaticAssertDecl(lengthof(qz_enc2gettext_tbl) == _QZ_LAST_ENCODING_,
                 "one message code set per encoding identifier");
StaticAssertDecl(lengthof(qz_enc2icu_tbl) == QZ_ENCODING_BE_LAST + 1,
                 "one ICU name per server encoding");

/*
 * Normalises name into key: letters and digits only, ASCII capitals lowered. The caller has
 * checked that name is shorter than NAMEDATALEN, the size of key.
 */
static void
normalise_encoding_name(const char *name, char *key)
{
    char *out = key;

    for (const char *p = name; *p != '\0'; p++) {
        unsigned char ch = (unsigned char) *p;

        if (!isalnum(ch))
            continue;
        if (ch >= 'A' && ch <= 'Z')
            ch += 'a' - 'A';
        *out++ = (char) ch;
    }
    *out = '\0';
}

int
qz_char_to_encoding_private(const char *name)
{
    char key[NAMEDATALEN];

    if (name == nullptr || *name == '\0')
        return -1;
    if (strlen(name) >= NAMEDATALEN)
        return -1;
    normalise_encoding_name(name, key);

    const EncodingAlias *low = encoding_aliases;
    const EncodingAlias *high = encoding_aliases + lengthof(encoding_aliases) - 1;

    while (low <= high) {
        const EncodingAlias *middle = low + (high - low) / 2;
        /* The first characters settle most comparisons without a call. */
        int result = (unsigned char) key[0] - (unsigned char) middle->key[0];

        if (result == 0)
            result = strcmp(key, middle->key);
        if (result == 0)
            return middle->encoding;
        if (result < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -1;
}

const char *
qz_encoding_to_char_private(int encoding)
{
    if (!QZ_VALID_ENCODING(encoding))
        return "";
    Assert(qz_enc2name_tbl[encoding].encoding == encoding);
    return qz_enc2name_tbl[encoding].name;
}

int
qz_valid_client_encoding(const char *name)
{
    return qz_char_to_encoding_private(name);
}

int
qz_valid_server_encoding_private(const char *name)
{
    int encoding = qz_char_to_encoding_private(name);

    if (!QZ_VALID_BE_ENCODING(encoding))
        return -1;
    return encoding;
}

bool
qz_valid_server_encoding_id_private(int encoding)
{
    return QZ_VALID_BE_ENCODING(encoding);
}

const char *
get_encoding_name_for_icu(int encoding)
{
    if (!QZ_VALID_BE_ENCODING(encoding))
        return nullptr;
    return qz_enc2icu_tbl[encoding];
}

bool
is_encoding_supported_by_icu(int encoding)
{
    return get_encoding_name_for_icu(encoding) != nullptr;
}
