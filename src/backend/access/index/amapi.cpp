/*
 * amapi.cpp
 *    Finding an index access method's routine table, translating between its strategy
 *    numbers and the generic compare types, and the SQL function amvalidate.
 *
 * A routine table is freshly allocated by its handler; the lookups here free the tables
 * they fetch only for their own use.
 */
#include "norvex.h"

#include "access/amapi.h"
#include "catalog/qz_am.h"
#include "catalog/qz_opclass.h"
#include "nodes/expr_nodes.h"
#include "utils/fmgrprotos.h"
#include "utils/syscache.h"

IndexAmRoutine *
GetIndexAmRoutine(Oid handler_id)
{
    Datum datum = OidFunctionCall0Coll(handler_id, InvalidOid);
    IndexAmRoutine *routine = (IndexAmRoutine *) DatumGetPointer(datum);

    if (routine == nullptr || !IsA(routine, IndexAmRoutine))
        elog(ERROR, "index access method handler function %u did not return an IndexAmRoutine struct",
             handler_id);
    return routine;
}

IndexAmRoutine *
GetIndexAmRoutineByAmId(Oid am_id, bool noerror)
{
    HeapTuple tuple = SearchSysCache1(CACHE_AM_BY_OID, ObjectIdGetDatum(am_id));
    if (tuple == nullptr) {
        if (noerror)
            return nullptr;
        elog(ERROR, "cache lookup failed for access method %u", am_id);
    }

    Form_qz_am am = (Form_qz_am) GETSTRUCT(tuple);
    if (am->amtype != AMTYPE_INDEX) {
        if (noerror) {
            ReleaseSysCache(tuple);
            return nullptr;
        }
        ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                errmsg("access method \"%s\" is not of type %s", NameStr(am->amname), "INDEX"));
    }
    Oid handler_id = am->amhandler;
    if (!OidIsValid(handler_id)) {
        if (noerror) {
            ReleaseSysCache(tuple);
            return nullptr;
        }
        ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                errmsg("index access method \"%s\" does not have a handler",
                       NameStr(am->amname)));
    }
    ReleaseSysCache(tuple);
    return GetIndexAmRoutine(handler_id);
}

CompareType
IndexAmTranslateStrategy(StrategyNumber strategy, Oid am_id, Oid opfamily_id, bool missing_ok)
{
    /* The B-tree's strategies are the compare types; nothing to look up. */
    if (am_id == BTREE_AM_OID && strategy >= BTLessStrategyNumber &&
        strategy <= BTMaxStrategyNumber)
        return (CompareType) strategy;

    IndexAmRoutine *routine = GetIndexAmRoutineByAmId(am_id, false);
    CompareType result = COMPARE_INVALID;
    if (routine->amtranslatestrategy != nullptr)
        result = routine->amtranslatestrategy(strategy, opfamily_id);
    pfree(routine);

    if (result == COMPARE_INVALID && !missing_ok)
        elog(ERROR, "could not translate strategy number %d for index AM %u", strategy, am_id);
    return result;
}

StrategyNumber
IndexAmTranslateCompareType(CompareType compare_type, Oid am_id, Oid opfamily_id,
                            bool missing_ok)
{
    if (am_id == BTREE_AM_OID && compare_type >= COMPARE_LT && compare_type <= COMPARE_GT)
        return (StrategyNumber) compare_type;

    IndexAmRoutine *routine = GetIndexAmRoutineByAmId(am_id, false);
    StrategyNumber result = InvalidStrategy;
    if (routine->amtranslatecmptype != nullptr)
        result = routine->amtranslatecmptype(compare_type, opfamily_id);
    pfree(routine);

    if (result == InvalidStrategy && !missing_ok)
        elog(ERROR, "could not translate compare type %u for index AM %u",
             (unsigned int) compare_type, am_id);
    return result;
}

/* Whether the operator class is consistent, as its access method judges it. */
Datum
amvalidate(QZ_FUNCTION_ARGS)
{
    Oid opclass_id = QZ_GETARG_OID(0);

    HeapTuple tuple = SearchSysCache1(CACHE_OPCLASS_BY_OID, ObjectIdGetDatum(opclass_id));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for operator class %u", opclass_id);
    Oid am_id = ((Form_qz_opclass) GETSTRUCT(tuple))->opcmethod;
    ReleaseSysCache(tuple);

    IndexAmRoutine *routine = GetIndexAmRoutineByAmId(am_id, false);
    if (routine->amvalidate == nullptr)
        elog(ERROR, "function amvalidate is not defined for index access method %u", am_id);
    bool result = routine->amvalidate(opclass_id);
    pfree(routine);
    QZ_RETURN_BOOL(result);
}
