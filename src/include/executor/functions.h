/*
 * executor/functions.h
 *    The executor of SQL-language functions.
 *
 * PLACEHOLDER until the executor exists: the entry address every SQL-language function is
 * resolved to.
 */
#ifndef EXECUTOR_FUNCTIONS_H
#define EXECUTOR_FUNCTIONS_H

#include "fmgr.h"

Datum fmgr_sql(QZ_FUNCTION_ARGS);

#endif /* EXECUTOR_FUNCTIONS_H */
