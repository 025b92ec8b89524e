/*
 * params.cpp
 *    Parameter lists: construction, copy, the flat form shipped to parallel workers, the log
 *    text of their values and the parameter-reference hook of parse analysis.
 *
 * Relies on the generic Datum routines (size, copy, serialisation), the type lookups for a
 * parameter's length and by-value flag, collation and output function, and the string
 * buffers.
 *
 * Invariants: every function reads entries by one rule (through fetchHook when it is set,
 * else from the array), so a list with a hook is copied, shipped and rendered with the values
 * the hook yields at that moment. The flat form is exactly EstimateParamListSpace bytes:
 * count (int32), then per parameter its type (Oid), flags (uint16) and the Datum form,
 * written unaligned in the machine's byte order. A type of 0 is an 8-byte by-value word.
 */
#include "norvex.h"

#include "access/xact.h"
#include "lib/stringinfo.h"
#include "mb/stringinfo_mb.h"
#include "nodes/nodedefs_all.h"
#include "nodes/params.h"
#include "parser/parse_node.h"
#include "fmgr.h"
#include "storage/shmem.h"
#include "utils/datum.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"

ParamList *
makeParamList(int32 count)
{
    Assert(count >= 0);
    Size size = offsetof(ParamList, entries) + (Size) count * sizeof(ParamEntry);
    ParamList *params = (ParamList *) palloc(size);

    params->fetchHook = nullptr;
    params->fetchHookArg = nullptr;
    params->compileHook = nullptr;
    params->compileHookArg = nullptr;
    params->parserSetupHook = param_list_parser_setup;
    params->parserSetupArg = (void *) params;
    params->valuesText = nullptr;
    params->count = count;
    return params;
}

/* The entry of parameter number (from 1): through the fetch hook when there is one. */
static const ParamEntry *
param_entry(ParamList *params, int32 number, ParamEntry *workspace)
{
    if (params->fetchHook != nullptr)
        return params->fetchHook(params, number, false, workspace);
    return &params->entries[number - 1];
}

/* A parameter's length and by-value flag; a parameter without a type is an 8-byte word. */
static void
param_type_storage(Oid type, int16 *typlen, bool *typbyval)
{
    if (type == InvalidOid) {
        *typlen = sizeof(Datum);
        *typbyval = true;
        return;
    }
    get_typlenbyval(type, typlen, typbyval);
}

ParamList *
copyParamList(ParamList *from)
{
    if (from == nullptr || from->count <= 0)
        return nullptr;

    ParamList *params = makeParamList(from->count);
    for (int32 number = 1; number <= from->count; number++) {
        ParamEntry workspace;
        const ParamEntry *source = param_entry(from, number, &workspace);
        ParamEntry *target = &params->entries[number - 1];

        *target = *source;
        if (target->isnull || target->type == InvalidOid)
            continue;
        int16 typlen;
        bool typbyval;
        get_typlenbyval(target->type, &typlen, &typbyval);
        target->value = datumCopy(target->value, typbyval, typlen);
    }
    return params;
}

Size
EstimateParamListSpace(ParamList *params)
{
    Size size = sizeof(int32);

    if (params == nullptr || params->count <= 0)
        return size;

    for (int32 number = 1; number <= params->count; number++) {
        ParamEntry workspace;
        const ParamEntry *entry = param_entry(params, number, &workspace);
        int16 typlen;
        bool typbyval;

        param_type_storage(entry->type, &typlen, &typbyval);
        size = add_size(size, sizeof(Oid));
        size = add_size(size, sizeof(uint16));
        size = add_size(size, datumEstimateSpace(entry->value, entry->isnull, typbyval, typlen));
    }
    return size;
}

void
SerializeParamList(ParamList *params, char **start_address)
{
    int32 count = params != nullptr && params->count > 0 ? params->count : 0;

    memcpy(*start_address, &count, sizeof(count));
    *start_address += sizeof(count);

    for (int32 number = 1; number <= count; number++) {
        ParamEntry workspace;
        const ParamEntry *entry = param_entry(params, number, &workspace);
        int16 typlen;
        bool typbyval;

        memcpy(*start_address, &entry->type, sizeof(Oid));
        *start_address += sizeof(Oid);
        memcpy(*start_address, &entry->flags, sizeof(uint16));
        *start_address += sizeof(uint16);

        param_type_storage(entry->type, &typlen, &typbyval);
        datumSerialize(entry->value, entry->isnull, typbyval, typlen, start_address);
    }
}

ParamList *
RestoreParamList(char **start_address)
{
    int32 count;

    memcpy(&count, *start_address, sizeof(count));
    *start_address += sizeof(count);

    ParamList *params = makeParamList(count);
    for (int32 i = 0; i < count; i++) {
        ParamEntry *entry = &params->entries[i];

        memcpy(&entry->type, *start_address, sizeof(Oid));
        *start_address += sizeof(Oid);
        memcpy(&entry->flags, *start_address, sizeof(uint16));
        *start_address += sizeof(uint16);
        entry->value = datumRestore(start_address, &entry->isnull);
    }
    return params;
}

char *
BuildParamLogString(ParamList *params, char **knownTextValues, int32 maxlen)
{
    /* Output functions must not run in a failed transaction block, nor through a hook. */
    if (params->fetchHook != nullptr || IsAbortedTransactionBlockState())
        return nullptr;

    StringInfoData buffer;
    initStringInfo(&buffer);

    /* Output functions allocate as they please: that memory goes with this context. */
    MemoryContext work_context = AllocSetContextCreate(CurrentMemoryContext, "BuildParamLogString",
                                                       MEMCTX_SIZES_DEFAULT);
    MemoryContext caller_context = MemoryContextSwitchTo(work_context);

    for (int32 number = 1; number <= params->count; number++) {
        ParamEntry workspace;
        const ParamEntry *entry = param_entry(params, number, &workspace);

        appendStringInfo(&buffer, "%s$%d = ", number > 1 ? ", " : "", number);
        if (entry->isnull || entry->type == InvalidOid) {
            appendStringInfoString(&buffer, "NULL");
            continue;
        }
        const char *text;
        if (knownTextValues != nullptr && knownTextValues[number - 1] != nullptr) {
            text = knownTextValues[number - 1];
        } else {
            Oid output_function;
            bool is_varlena;
            getTypeOutputInfo(entry->type, &output_function, &is_varlena);
            text = OidOutputFunctionCall(output_function, entry->value);
        }
        appendStringInfoStringQuoted(&buffer, text, maxlen);
    }

    MemoryContextSwitchTo(caller_context);
    MemoryContextDelete(work_context);
    return buffer.data;
}

void
ParamsErrorCallback(void *arg)
{
    const ParamsErrorContext *data = (const ParamsErrorContext *) arg;

    if (data == nullptr || data->params == nullptr || data->params->valuesText == nullptr)
        return;
    if (data->portal_name != nullptr && data->portal_name[0] != '\0')
        errcontext("portal \"%s\" with parameters: %s", data->portal_name,
                   data->params->valuesText);
    else
        errcontext("unnamed portal with parameters: %s", data->params->valuesText);
}

void
param_list_parser_setup(ParseState *pstate, void *arg)
{
    pstate->paramRefHook = param_list_param_ref;
    pstate->refHookState = arg;
}

Node *
param_list_param_ref(ParseState *pstate, ParamRef *pref)
{
    ParamList *params = (ParamList *) pstate->refHookState;
    int32 number = pref->number;

    if (number <= 0 || number > params->count)
        return nullptr;
    ParamEntry workspace;
    const ParamEntry *entry = param_entry(params, number, &workspace);
    if (entry->type == InvalidOid)
        return nullptr;

    Param *param = makeNode(Param);
    param->paramkind = PARAM_EXTERN;
    param->paramid = number;
    param->paramtype = entry->type;
    param->paramtypmod = -1;
    param->paramcollid = get_typcollation(entry->type);
    param->location = pref->location;
    return (Node *) param;
}
