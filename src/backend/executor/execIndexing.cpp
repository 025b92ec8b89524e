/*
 * execIndexing.cpp
 *    Index maintenance by the executor: the uniqueness and exclusion checks against the
 *    other rows of a table.
 *
 * PLACEHOLDER until the executor's index maintenance exists: an exclusion check cannot be
 * made yet (it needs index scans with the constraint's operators and waiting for
 * conflicting transactions), so it is refused rather than passed: a table that an
 * exclusion index would reject must never be accepted silently.
 */
#include "norvex.h"

#include "executor/executor.h"
#include "storage/itemptr.h"
#include "utils/rel.h"

void
check_exclusion_constraint(Relation heap, Relation index, IndexInfo *indexInfo,
                           ItemPointer tupleid, const Datum *values, const bool *isnull,
                           ExecutorState *estate, bool newIndex)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("exclusion constraints cannot be checked yet"));
}
