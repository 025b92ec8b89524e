/*
 * xact.cpp -- PLACEHOLDER for the transaction state machine, which replaces it.
 * There are no subtransactions yet, so the process is always at the top level.
 */
#include "norvex.h"

#include "access/xact.h"

int
GetCurrentTransactionNestLevel(void)
{
    return 1;
}
