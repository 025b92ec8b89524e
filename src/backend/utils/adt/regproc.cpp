/*
 * regproc.cpp
 *    Object-name types.
 *
 * PLACEHOLDER until the object-name types exist: only stringToQualifiedNameList.
 */
#include "norvex.h"

#include "nodes/value.h"
#include "utils/regproc.h"
#include "utils/varlena.h"

List *
stringToQualifiedNameList(const char *string, struct Node *escontext)
{
    char *raw_name = pstrdup(string);
    List *names;

    if (!SplitIdentifierString(raw_name, '.', &names) || names == NIL)
        ereturn(escontext, NIL, errcode(ERRCODE_INVALID_NAME), errmsg("invalid name syntax"));

    List *result = NIL;
    for (int i = 0; i < list_length(names); i++)
        result = lappend(result, makeString(pstrdup((const char *) list_nth(names, i))));
    list_free(names);
    pfree(raw_name);
    return result;
}
