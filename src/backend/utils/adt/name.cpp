/*
 * name.cpp
 *    The fixed-size identifier type name: input and output, binary form, comparison under a
 *    collation with B-tree and sort support, the routines that build and match catalog
 *    names, and the SQL functions that name the current and session roles and schemas.
 *
 * Relies on the server encoding's character boundaries (over-long input is cut at one),
 * the string comparison and sort support of the text code, the role names of the process
 * and the search path of the catalog code.
 *
 * Invariant: a name is NAMEDATALEN bytes, at most NAMEDATALEN - 1 of text followed by zero
 * bytes to the end, so comparing whole buffers with strncmp is comparing the texts.
 */
#include "norvex.h"

#include "catalog/namespace.h"
#include "catalog/qz_collation.h"
#include "catalog/qz_type.h"
#include "libzk/zkformat.h"
#include "mb/qz_wchar.h"
#include "miscadmin.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/sortsupport.h"
#include "utils/varlena.h"

#define QZ_RETURN_NAME(x) QZ_RETURN_POINTER(x)

/* ----------------------------------------------------------------
 * Input and output
 * ----------------------------------------------------------------
 */

/* Over-long input is cut at a character boundary, silently. */
Datum
namein(QZ_FUNCTION_ARGS)
{
    char *s = QZ_GETARG_CSTRING(0);
    int length = (int) strlen(s);

    if (length >= NAMEDATALEN)
        length = qz_mbcliplen(s, length, NAMEDATALEN - 1);

    Name result = (Name) palloc0(NAMEDATALEN);
    memcpy(NameStr(*result), s, length);
    QZ_RETURN_NAME(result);
}

Datum
nameout(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_CSTRING(pstrdup(NameStr(*QZ_GETARG_NAME(0))));
}

/* A received name that does not fit is refused, not cut: the client sent it exactly. */
Datum
namerecv(QZ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QZ_GETARG_POINTER(0);
    int nbytes;
    char *str = zk_getmsgtext(buf, buf->length - buf->cursor, &nbytes);

    if (nbytes >= NAMEDATALEN)
        ereport(ERROR, errcode(ERRCODE_NAME_TOO_LONG), errmsg("identifier too long"),
                errdetail("Identifier must be less than %d characters.", NAMEDATALEN));

    Name result = (Name) palloc0(NAMEDATALEN);
    memcpy(NameStr(*result), str, nbytes);
    pfree(str);
    QZ_RETURN_NAME(result);
}

Datum
namesend(QZ_FUNCTION_ARGS)
{
    Name s = QZ_GETARG_NAME(0);
    StringInfoData buf;

    zk_begintypsend(&buf);
    zk_sendtext(&buf, NameStr(*s), (int) strlen(NameStr(*s)));
    QZ_RETURN_BYTEA_P(zk_endtypsend(&buf));
}

/* ----------------------------------------------------------------
 * Comparison
 * ----------------------------------------------------------------
 */
static int
namecmp(Name arg1, Name arg2, Oid collid)
{
    /* The C collation is byte order, which the zero padding makes a buffer compare. */
    if (collid == C_COLLATION_OID)
        return strncmp(NameStr(*arg1), NameStr(*arg2), NAMEDATALEN);
    return varstr_cmp(NameStr(*arg1), (int) strlen(NameStr(*arg1)), NameStr(*arg2),
                      (int) strlen(NameStr(*arg2)), collid);
}

Datum
nameeq(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(namecmp(QZ_GETARG_NAME(0), QZ_GETARG_NAME(1), QZ_GET_COLLATION()) == 0);
}

Datum
namene(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(namecmp(QZ_GETARG_NAME(0), QZ_GETARG_NAME(1), QZ_GET_COLLATION()) != 0);
}

Datum
namelt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(namecmp(QZ_GETARG_NAME(0), QZ_GETARG_NAME(1), QZ_GET_COLLATION()) < 0);
}

Datum
namele(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(namecmp(QZ_GETARG_NAME(0), QZ_GETARG_NAME(1), QZ_GET_COLLATION()) <= 0);
}

Datum
namegt(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(namecmp(QZ_GETARG_NAME(0), QZ_GETARG_NAME(1), QZ_GET_COLLATION()) > 0);
}

Datum
namege(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_BOOL(namecmp(QZ_GETARG_NAME(0), QZ_GETARG_NAME(1), QZ_GET_COLLATION()) >= 0);
}

Datum
btnamecmp(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_INT32(namecmp(QZ_GETARG_NAME(0), QZ_GETARG_NAME(1), QZ_GET_COLLATION()));
}

Datum
btnamesortsupport(QZ_FUNCTION_ARGS)
{
    SortSupport ssup = (SortSupport) QZ_GETARG_POINTER(0);
    MemoryContext old_context = MemoryContextSwitchTo(ssup->memoryContext);

    /* Whatever the string sort keeps lives as long as the sort. */
    varstr_sortsupport(ssup, NAMEOID, ssup->collation);
    MemoryContextSwitchTo(old_context);
    QZ_RETURN_VOID();
}

/* ----------------------------------------------------------------
 * Building and matching names
 * ----------------------------------------------------------------
 */
void
namestrcpy(Name name, const char *string)
{
    /* strncpy fills with zeros; a string that does not fit loses its last byte. */
    strncpy(NameStr(*name), string, NAMEDATALEN);
    NameStr(*name)[NAMEDATALEN - 1] = '\0';
}

int
namestrcmp(Name name, const char *string)
{
    if (name == nullptr && string == nullptr)
        return 0;
    if (name == nullptr)
        return -1;
    if (string == nullptr)
        return 1;
    return strncmp(NameStr(*name), string, NAMEDATALEN);
}

/* name || '_' || oid, the name cut (at a character boundary) so that the suffix stays whole. */
Datum
nameconcatoid(QZ_FUNCTION_ARGS)
{
    Name nam = QZ_GETARG_NAME(0);
    Oid oid = QZ_GETARG_OID(1);
    char suffix[20];
    int suffix_length = qz_snprintf(suffix, sizeof(suffix), "_%u", oid);
    int name_length = (int) strlen(NameStr(*nam));

    if (name_length + suffix_length >= NAMEDATALEN)
        name_length = qz_mbcliplen(NameStr(*nam), name_length, NAMEDATALEN - 1 - suffix_length);

    Name result = (Name) palloc0(NAMEDATALEN);
    memcpy(NameStr(*result), NameStr(*nam), name_length);
    memcpy(NameStr(*result) + name_length, suffix, suffix_length);
    QZ_RETURN_NAME(result);
}

/* ----------------------------------------------------------------
 * Roles and schemas of the session
 * ----------------------------------------------------------------
 */
Datum
current_user(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_DATUM(
        DirectFunctionCall1(namein, CStringGetDatum(GetUserNameFromId(GetUserId(), false))));
}

Datum
session_user(QZ_FUNCTION_ARGS)
{
    QZ_RETURN_DATUM(DirectFunctionCall1(
        namein, CStringGetDatum(GetUserNameFromId(GetSessionUserId(), false))));
}

Datum
current_schema(QZ_FUNCTION_ARGS)
{
    List *search_path = fetch_search_path(false);

    if (search_path == NIL)
        QZ_RETURN_NULL();
    char *nspname = get_namespace_name(list_nth_oid(search_path, 0));
    list_free(search_path);
    /* The first schema may have been dropped since the path was computed. */
    if (nspname == nullptr)
        QZ_RETURN_NULL();
    QZ_RETURN_DATUM(DirectFunctionCall1(namein, CStringGetDatum(nspname)));
}

Datum
current_schemas(QZ_FUNCTION_ARGS)
{
    List *search_path = fetch_search_path(QZ_GETARG_BOOL(0));
    Datum *names = (Datum *) palloc(Max(list_length(search_path), 1) * sizeof(Datum));
    int count = 0;

    ListCell *cell;
    foreach(cell, search_path) {
        char *nspname = get_namespace_name(lfirst_oid(cell));

        /* Schemas dropped since the path was computed are left out. */
        if (nspname != nullptr)
            names[count++] = DirectFunctionCall1(namein, CStringGetDatum(nspname));
    }
    list_free(search_path);

    QZ_RETURN_POINTER(construct_array_builtin(names, count, NAMEOID));
}
