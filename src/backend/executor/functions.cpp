/*
 * functions.cpp
 *    The executor of SQL-language functions.
 *
 * PLACEHOLDER until the executor exists: SQL-language functions cannot run yet, nor can the
 * receiver of their results be made.
 */
#include "norvex.h"

#include "executor/functions.h"

Datum
fmgr_sql(QZ_FUNCTION_ARGS)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("SQL-language functions are not supported yet"));
}

DestReceiver *
CreateSQLFunctionDestReceiver(void)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("SQL-language functions are not supported yet"));
}
