/*
 * varlena.cpp
 *    Text functions.
 *
 * PLACEHOLDER until the text subsystem exists: only SplitIdentifierString, SplitGUCList,
 * SplitDirectoriesString, the splitting of a qualified name, the conversions between C
 * strings and text, the text input, output and send functions, the B-tree comparison of
 * text (which the catalogs' text-keyed indexes need from bootstrap on), and comparison,
 * equality, hashing
 * and sort support of strings in byte order (every collation, until collations exist).
 * Names longer than an identifier may be are not cut here; the text subsystem's version
 * does that.
 */
#include "norvex.h"

#include <cctype>

#include "nodes/value.h"

#include "catalog/qz_type.h"
#include "fmgr.h"
#include "libzk/zkformat.h"
#include "utils/fmgrprotos.h"
#include "utils/sortsupport.h"
#include "utils/varlena.h"
#include "common/hashfn.h"
#include "varatt.h"

text *
cstring_to_text(const char *string)
{
    return cstring_to_text_with_len(string, (int) strlen(string));
}

text *
cstring_to_text_with_len(const char *string, int length)
{
    text *result = (text *) palloc(length + VARHDRSZ);

    SET_VARSIZE(result, length + VARHDRSZ);
    memcpy(VARDATA(result), string, length);
    return result;
}

char *
text_to_cstring(const text *value)
{
    /* The value may be compressed or stored out of line: expand it first. */
    text *plain = (text *) qz_detoast_datum_packed((struct varlena *) value);
    int length = VARSIZE_ANY_EXHDR(plain);
    char *result = (char *) palloc(length + 1);

    memcpy(result, VARDATA_ANY(plain), length);
    result[length] = '\0';
    if (plain != value)
        pfree(plain);
    return result;
}

static bool
is_blank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

/* The splitter of identifier lists; unquoted names are folded to lower case when asked. */
static bool
split_name_list(char *rawstring, char separator, bool fold_case, List **namelist)
{
    char *next = rawstring;

    *namelist = NIL;
    while (is_blank(*next))
        next++;
    if (*next == '\0')
        return true; /* an empty list */

    for (;;) {
        char *name;
        char *end;

        if (*next == '"') {
            /* Quoted name: a doubled quote inside stands for one quote character. */
            name = next + 1;
            for (;;) {
                end = strchr(next + 1, '"');
                if (end == nullptr)
                    return false;
                if (end[1] != '"')
                    break;
                memmove(end, end + 1, strlen(end));
                next = end;
            }
            if (end == name)
                return false; /* "" names nothing */
            next = end + 1;
        } else {
            name = next;
            while (*next != '\0' && *next != separator && !is_blank(*next))
                next++;
            end = next;
            if (name == end)
                return false;
            if (fold_case) {
                for (char *p = name; p < end; p++)
                    *p = (char) tolower((unsigned char) *p);
            }
        }

        while (is_blank(*next))
            next++;
        bool at_end = (*next == '\0');
        if (!at_end) {
            if (*next != separator)
                return false;
            next++;
            while (is_blank(*next))
                next++;
        }

        *end = '\0';
        *namelist = lappend(*namelist, name);
        if (at_end)
            return true;
    }
}

bool
SplitIdentifierString(char *rawstring, char separator, List **namelist)
{
    return split_name_list(rawstring, separator, true, namelist);
}

bool
SplitGUCList(char *rawstring, char separator, List **namelist)
{
    return split_name_list(rawstring, separator, false, namelist);
}

bool
SplitDirectoriesString(char *rawstring, char separator, List **namelist)
{
    char *next = rawstring;
    bool done = false;

    *namelist = NIL;
    while (is_blank(*next))
        next++;
    if (*next == '\0')
        return true; /* an empty list */

    do {
        char *name;
        char *end;

        if (*next == '"') {
            /* A quoted name ends at the next single quote; a doubled one stands for one. */
            name = next + 1;
            for (;;) {
                end = strchr(next + 1, '"');
                if (end == nullptr)
                    return false;
                if (end[1] != '"')
                    break;
                memmove(end, end + 1, strlen(end));
                next = end;
            }
            next = end + 1;
        } else {
            /* An unquoted name runs to the separator, without its trailing blanks. */
            name = end = next;
            while (*next != '\0' && *next != separator) {
                if (!is_blank(*next))
                    end = next + 1;
                next++;
            }
            if (name == end)
                return false;
        }

        while (is_blank(*next))
            next++;
        if (*next == separator) {
            next++;
            while (is_blank(*next))
                next++;
        } else if (*next == '\0') {
            done = true;
        } else {
            return false;
        }

        *end = '\0';
        if (strlen(name) >= MAXQZPATH)
            name[MAXQZPATH - 1] = '\0';
        name = pstrdup(name);
        canonicalize_path(name);
        *namelist = lappend(*namelist, name);
    } while (!done);

    return true;
}

List *
textToQualifiedNameList(const text *textval)
{
    char *rawname = text_to_cstring(textval);
    List *namelist = NIL;

    if (!SplitIdentifierString(rawname, '.', &namelist) || namelist == NIL)
        ereport(ERROR, errcode(ERRCODE_INVALID_NAME), errmsg("invalid name syntax"));

    List *result = NIL;
    for (int i = 0; i < list_length(namelist); i++)
        result = lappend(result, makeString(pstrdup((const char *) list_nth(namelist, i))));
    list_free(namelist);
    pfree(rawname);
    return result;
}

Datum
textin(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_TEXT_P(cstring_to_text(QZ_GETARG_CSTRING(0)));
}

Datum
textout(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(TextDatumGetCString(QZ_GETARG_DATUM(0)));
}

Datum
textsend(QZ_FUNCTION_ARGS)
{
    text *value = QZ_GETARG_TEXT_PP(0);
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendtext(&buf, VARDATA_ANY(value), VARSIZE_ANY_EXHDR(value));
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

int
varstr_cmp(const char *arg1, int len1, const char *arg2, int len2, Oid collid)
{
    int result = memcmp(arg1, arg2, Min(len1, len2));

    if (result == 0 && len1 != len2)
        result = len1 < len2 ? -1 : 1;
    return result;
}

static int
name_bytewise_comparator(Datum x, Datum y, SortSupport ssup)
{
    return strncmp(NameStr(*(Name) DatumGetPointer(x)), NameStr(*(Name) DatumGetPointer(y)),
                   NAMEDATALEN);
}

static int
varlena_bytewise_comparator(Datum x, Datum y, SortSupport ssup)
{
    struct varlena *a = qz_detoast_datum_packed((struct varlena *) DatumGetPointer(x));
    struct varlena *b = qz_detoast_datum_packed((struct varlena *) DatumGetPointer(y));
    int result = varstr_cmp(VARDATA_ANY(a), VARSIZE_ANY_EXHDR(a), VARDATA_ANY(b),
                            VARSIZE_ANY_EXHDR(b), InvalidOid);

    if ((Datum) a != x)
        pfree(a);
    if ((Datum) b != y)
        pfree(b);
    return result;
}

void
varstr_sortsupport(SortSupportData *ssup, Oid typid, Oid collid)
{
    ssup->comparator = typid == NAMEOID ? name_bytewise_comparator : varlena_bytewise_comparator;
}

/* Every collation is deterministic until collations exist: equal means equal bytes. */
Datum
texteq(QZ_FUNCTION_ARGS)
{
    text *left = QZ_GETARG_TEXT_PP(0);
    text *right = QZ_GETARG_TEXT_PP(1);
    size_t length = VARSIZE_ANY_EXHDR(left);
    bool equal = length == VARSIZE_ANY_EXHDR(right) &&
                 memcmp(VARDATA_ANY(left), VARDATA_ANY(right), length) == 0;

    QZ_FREE_IF_COPY(left, 0);
    QZ_FREE_IF_COPY(right, 1);
    QZ_RETURN_BOOL(equal);
}

/* Byte order, which agrees with texteq. */
Datum
bttextcmp(QZ_FUNCTION_ARGS)
{
    text *left = QZ_GETARG_TEXT_PP(0);
    text *right = QZ_GETARG_TEXT_PP(1);
    int result = varstr_cmp(VARDATA_ANY(left), (int) VARSIZE_ANY_EXHDR(left),
                            VARDATA_ANY(right), (int) VARSIZE_ANY_EXHDR(right), InvalidOid);

    QZ_FREE_IF_COPY(left, 0);
    QZ_FREE_IF_COPY(right, 1);
    QZ_RETURN_INT32(result);
}

/* The hash of the bytes, which agrees with texteq. */
Datum
hashtext(QZ_FUNCTION_ARGS)
{
    text *key = QZ_GETARG_TEXT_PP(0);
    uint32 hash = hash_bytes((const unsigned char *) VARDATA_ANY(key),
                             (int) VARSIZE_ANY_EXHDR(key));

    QZ_FREE_IF_COPY(key, 0);
    QZ_RETURN_UINT32(hash);
}
