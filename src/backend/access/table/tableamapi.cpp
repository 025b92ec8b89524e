/*
 * tableamapi.cpp
 *    Finding a table access method's routine table, and the setting that names the method
 *    of new tables.
 *
 * A handler returns its routine table; nothing but the node tag is checked, since the table
 * is the access method's own contract (the heap's is a constant that is never freed).
 */
#include "norvex.h"

#include "access/tableam.h"
#include "access/xact.h"
#include "commands/defrem.h"
#include "miscadmin.h"
#include "utils/guc_hooks.h"

const TableAmRoutine *
GetTableAmRoutine(Oid handler_id)
{
    Datum datum = OidFunctionCall0Coll(handler_id, InvalidOid);
    const TableAmRoutine *routine = (const TableAmRoutine *) DatumGetPointer(datum);

    if (routine == nullptr || !IsA(routine, TableAmRoutine))
        elog(ERROR, "table access method handler %u did not return a TableAmRoutine struct",
             handler_id);
    return routine;
}

bool
check_default_table_access_method(char **newval, void **extra, GucSource source)
{
    if (**newval == '\0') {
        GUC_check_errdetail("\"%s\" cannot be empty.", "default_table_access_method");
        return false;
    }
    if (strlen(*newval) >= NAMEDATALEN) {
        GUC_check_errdetail("\"%s\" is too long (maximum %d characters).",
                            "default_table_access_method", NAMEDATALEN - 1);
        return false;
    }

    /* The catalog can be read only inside a transaction of a database session. */
    if (!IsTransactionState() || !OidIsValid(MyDatabaseId))
        return true;
    if (OidIsValid(get_table_am_oid(*newval, true)))
        return true;

    /*
     * A value being tested (a database or role default being stored) may name a method
     * created later: warn, but accept it.
     */
    if (source == QZC_S_TEST) {
        ereport(NOTICE, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("table access method \"%s\" does not exist", *newval));
        return true;
    }
    GUC_check_errdetail("Table access method \"%s\" does not exist.", *newval);
    return false;
}
