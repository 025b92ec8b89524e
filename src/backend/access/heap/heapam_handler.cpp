/*
 * heapam_handler.cpp
 *    The heap's table access-method routine table.
 *
 * PLACEHOLDER until the heap exists: it has no routine table yet, so asking for it is an
 * internal error.
 */
#include "norvex.h"

#include "access/tableam.h"

const TableAmRoutine *
GetHeapamTableAmRoutine(void)
{
    elog(ERROR, "the heap table access method is not available yet");
}
