/*
 * regproc.cpp
 *    Object-name types.
 *
 * PLACEHOLDER until the object-name types exist: only stringToQualifiedNameList, and
 * format_procedure, which never qualifies the name with its schema (the search path is not
 * consulted) and gives the OID in decimal for a missing routine.
 * PLACEHOLDER for regprocin and regprocout, which the catalogs' procedure columns need from
 * bootstrap on: input takes "-" and OIDs only (a name is refused as bootstrap mode refuses
 * it, in every mode), output writes "-" or the OID in decimal.
 */
#include "norvex.h"

#include <cstring>

#include "lib/stringinfo.h"
#include "nodes/value.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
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

Datum
regprocin(QZ_FUNCTION_ARGS)
{
    char *text = QZ_GETARG_CSTRING(0);

    if (strcmp(text, "-") == 0)
        QZ_RETURN_OID(InvalidOid);
    if (text[0] >= '0' && text[0] <= '9' && strspn(text, "0123456789") == strlen(text))
        QZ_RETURN_DATUM(DirectFunctionCall1(oidin, CStringGetDatum(text)));
    elog(ERROR, "regproc values must be OIDs in bootstrap mode");
}

Datum
regprocout(QZ_FUNCTION_ARGS)
{
    Oid procedure = QZ_GETARG_OID(0);

    if (procedure == InvalidOid)
        QZ_RETURN_CSTRING(pstrdup("-"));
    QZ_RETURN_CSTRING(psprintf("%u", procedure));
}
