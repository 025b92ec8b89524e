/*
 * regproc.cpp
 *    Object-name types.
 *
 * PLACEHOLDER until the object-name types exist: only stringToQualifiedNameList, and
 * format_procedure, which never qualifies the name with its schema (the search path is not
 * consulted) and gives the OID in decimal for a missing routine.
 */
#include "norvex.h"

#include "lib/stringinfo.h"
#include "nodes/value.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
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

char *
format_procedure(Oid procedure_oid)
{
    char *name = get_func_name(procedure_oid);
    if (name == nullptr)
        return psprintf("%u", procedure_oid);
    Oid *argtypes;
    int nargs;
    (void) get_func_signature(procedure_oid, &argtypes, &nargs);
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "%s(", name);
    for (int i = 0; i < nargs; i++) {
        if (i > 0)
            appendStringInfoChar(&buf, ',');
        appendStringInfoString(&buf, format_type_be(argtypes[i]));
    }
    appendStringInfoChar(&buf, ')');
    return buf.data;
}
