/*
 * executor/functions.h
 *    The executor of SQL-language functions.
 *
 * PLACEHOLDER until the executor exists: the entry address every SQL-language function is
 * resolved to, and the factory of the receiver of a function's result.
 */
#ifndef EXECUTOR_FUNCTIONS_H
#define EXECUTOR_FUNCTIONS_H

#include "fmgr.h"
#include "tcop/dest.h"

Datum fmgr_sql(QZ_FUNCTION_ARGS);

/* The receiver that collects the result rows of a SQL-language function. */
DestReceiver *CreateSQLFunctionDestReceiver(void);

#endif /* EXECUTOR_FUNCTIONS_H */
