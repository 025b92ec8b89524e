/*
 * execExprInterp.cpp
 *    Running compiled expression programs: readying (choosing the evaluator), the shortcut
 *    evaluators for frequent short programs, the first-run check that the input rows still
 *    fit the program, and the dispatch loop over the steps.
 *
 * Invariants:
 *  - Opcodes are never rewritten: a program's steps stay exactly as the compiler left them.
 *  - eval_entry moves from the first-run check to the chosen evaluator only after the check
 *    succeeded, so a program whose first run failed checks again on the next run.
 *  - The loop keeps no state outside its own frame and the steps' output locations, so a
 *    called function that raises an ERROR leaves the program ready for the next row.
 */
#include "norvex.h"

#include "executor/execExpr.h"

#include "access/tupdesc.h"
#include "catalog/qz_type.h"
#include "executor/tuptable.h"
#include "nodes/params.h"
#include "qzstat.h"
#include "utils/builtins.h"
#include "utils/typcache.h"

#include <initializer_list>

namespace {

inline TupleTableSlot *
slot_for_index(ExprContext *econtext, int index)
{
    switch (index) {
    case 0:
        return econtext->inner_tuple;
    case 1:
        return econtext->outer_tuple;
    case 2:
        return econtext->scan_tuple;
    case 3:
        return econtext->old_tuple;
    default:
        return econtext->new_tuple;
    }
}

/* Calls the step's function through its call record; the record's null flag is the result's. */
inline Datum
call_function(ExprStepCall *call)
{
    FunctionCallRecord *record = call->call;
    record->is_null = false;
    return call->entry(record);
}

inline bool
any_argument_null(const FunctionCallRecord *record, int count)
{
    for (int i = 0; i < count; i++) {
        if (record->args[i].is_null)
            return true;
    }
    return false;
}

/* A value passed where it must not be changed; expanded objects have no writable form here. */
inline Datum
read_only_form(Datum value)
{
    return value;
}

inline uint32
rotate_left_1(uint32 value)
{
    return (value << 1) | (value >> 31);
}

inline uint32
call_hash(ExprStep *step)
{
    FunctionCallRecord *record = step->d.hash.call;
    record->is_null = false;
    return DatumGetUInt32(step->d.hash.entry(record));
}

/* ---- Shortcut evaluators ---- */

template <int SlotIndex>
Datum
shortcut_var_deforming(CompiledExpr *program, ExprContext *econtext, bool *isnull)
{
    TupleTableSlot *slot = slot_for_index(econtext, SlotIndex);
    int column = program->steps[1].d.var.column;
    slot_ensureattrs(slot, column + 1);
    *isnull = slot->isnull[column];
    return slot->values[column];
}

template <int SlotIndex>
Datum
shortcut_var_virtual(CompiledExpr *program, ExprContext *econtext, bool *isnull)
{
    TupleTableSlot *slot = slot_for_index(econtext, SlotIndex);
    int column = program->steps[0].d.var.column;
    *isnull = slot->isnull[column];
    return slot->values[column];
}

template <int SlotIndex>
Datum
shortcut_project_deforming(CompiledExpr *program, ExprContext *econtext, bool *)
{
    TupleTableSlot *slot = slot_for_index(econtext, SlotIndex);
    const ExprStep *step = &program->steps[1];
    int source = step->d.project.source_column;
    int result = step->d.project.result_column;
    slot_ensureattrs(slot, source + 1);
    program->result_slot->values[result] = slot->values[source];
    program->result_slot->isnull[result] = slot->isnull[source];
    return 0;
}

template <int SlotIndex>
Datum
shortcut_project_virtual(CompiledExpr *program, ExprContext *econtext, bool *)
{
    TupleTableSlot *slot = slot_for_index(econtext, SlotIndex);
    const ExprStep *step = &program->steps[0];
    int source = step->d.project.source_column;
    int result = step->d.project.result_column;
    program->result_slot->values[result] = slot->values[source];
    program->result_slot->isnull[result] = slot->isnull[source];
    return 0;
}

/* Hash of one column: var_index/hash_index name the steps; strict: a null column is null. */
template <int SlotIndex, bool Deform, bool Strict>
Datum
shortcut_hash(CompiledExpr *program, ExprContext *econtext, bool *isnull)
{
    TupleTableSlot *slot = slot_for_index(econtext, SlotIndex);
    int var_index = Deform ? 1 : 0;
    if (Deform)
        slot_ensureattrs(slot, program->steps[0].d.fetch.last_column);
    int column = program->steps[var_index].d.var.column;
    ExprStep *hash_step = &program->steps[var_index + 1];
    if (slot->isnull[column]) {
        *isnull = Strict;
        return 0;
    }
    hash_step->d.hash.call->args[0].value = slot->values[column];
    hash_step->d.hash.call->args[0].is_null = false;
    *isnull = false;
    return UInt32GetDatum(call_hash(hash_step));
}

Datum
shortcut_hash_inner_seeded(CompiledExpr *program, ExprContext *econtext, bool *isnull)
{
    TupleTableSlot *slot = econtext->inner_tuple;
    slot_ensureattrs(slot, program->steps[0].d.fetch.last_column);
    uint32 hash = rotate_left_1(DatumGetUInt32(program->steps[1].d.hash_seed.seed));
    int column = program->steps[2].d.var.column;
    if (!slot->isnull[column]) {
        ExprStep *hash_step = &program->steps[3];
        hash_step->d.hash.call->args[0].value = slot->values[column];
        hash_step->d.hash.call->args[0].is_null = false;
        hash ^= call_hash(hash_step);
    }
    *isnull = false;
    return UInt32GetDatum(hash);
}

Datum
shortcut_const(CompiledExpr *program, ExprContext *, bool *isnull)
{
    *isnull = program->steps[0].d.constant.is_null;
    return program->steps[0].d.constant.value;
}

Datum
shortcut_case_call(CompiledExpr *program, ExprContext *, bool *isnull)
{
    ExprStep *case_step = &program->steps[0];
    ExprStep *call_step = &program->steps[1];
    *case_step->value_out = *case_step->d.case_value.value;
    *case_step->null_out = *case_step->d.case_value.is_null;
    FunctionCallRecord *record = call_step->d.call.call;
    if (any_argument_null(record, call_step->d.call.arg_count)) {
        *isnull = true;
        return 0;
    }
    Datum result = call_function(&call_step->d.call);
    *isnull = record->is_null;
    return result;
}

bool
opcodes_are(const CompiledExpr *program, std::initializer_list<intptr_t> opcodes)
{
    int index = 0;
    for (intptr_t opcode : opcodes) {
        if (program->steps[index++].opcode != opcode)
            return false;
    }
    return true;
}

/* The shortcut for the program's shape, or null for the general loop. */
ExprEvalEntry
choose_shortcut(const CompiledExpr *program)
{
    switch (program->step_count) {
    case 5:
        if (opcodes_are(program, {XOP_FETCH_INNER, XOP_HASH_SEED, XOP_VAR_INNER, XOP_HASH_NEXT}))
            return shortcut_hash_inner_seeded;
        break;
    case 4:
        if (opcodes_are(program, {XOP_FETCH_OUTER, XOP_VAR_OUTER, XOP_HASH_FIRST}))
            return shortcut_hash<1, true, false>;
        if (opcodes_are(program, {XOP_FETCH_OUTER, XOP_VAR_OUTER, XOP_HASH_FIRST_STRICT}))
            return shortcut_hash<1, true, true>;
        if (opcodes_are(program, {XOP_FETCH_INNER, XOP_VAR_INNER, XOP_HASH_FIRST}))
            return shortcut_hash<0, true, false>;
        break;
    case 3:
        if (opcodes_are(program, {XOP_FETCH_INNER, XOP_VAR_INNER}))
            return shortcut_var_deforming<0>;
        if (opcodes_are(program, {XOP_FETCH_OUTER, XOP_VAR_OUTER}))
            return shortcut_var_deforming<1>;
        if (opcodes_are(program, {XOP_FETCH_SCAN, XOP_VAR_SCAN}))
            return shortcut_var_deforming<2>;
        if (opcodes_are(program, {XOP_FETCH_INNER, XOP_PROJECT_INNER}))
            return shortcut_project_deforming<0>;
        if (opcodes_are(program, {XOP_FETCH_OUTER, XOP_PROJECT_OUTER}))
            return shortcut_project_deforming<1>;
        if (opcodes_are(program, {XOP_FETCH_SCAN, XOP_PROJECT_SCAN}))
            return shortcut_project_deforming<2>;
        if (program->steps[0].opcode == XOP_CASE_VALUE &&
            (program->steps[1].opcode == XOP_CALL_STRICT ||
             program->steps[1].opcode == XOP_CALL_STRICT_ONE ||
             program->steps[1].opcode == XOP_CALL_STRICT_TWO))
            return shortcut_case_call;
        if (opcodes_are(program, {XOP_VAR_INNER, XOP_HASH_FIRST}))
            return shortcut_hash<0, false, false>;
        if (opcodes_are(program, {XOP_VAR_OUTER, XOP_HASH_FIRST}))
            return shortcut_hash<1, false, false>;
        break;
    case 2:
        switch (program->steps[0].opcode) {
        case XOP_CONST:
            return shortcut_const;
        case XOP_VAR_INNER:
            return shortcut_var_virtual<0>;
        case XOP_VAR_OUTER:
            return shortcut_var_virtual<1>;
        case XOP_VAR_SCAN:
            return shortcut_var_virtual<2>;
        case XOP_PROJECT_INNER:
            return shortcut_project_virtual<0>;
        case XOP_PROJECT_OUTER:
            return shortcut_project_virtual<1>;
        case XOP_PROJECT_SCAN:
            return shortcut_project_virtual<2>;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return nullptr;
}

} // namespace

/* ----------------------------------------------------------------
 * Readying and the first run
 * ----------------------------------------------------------------
 */

void
ExecReadyInterpretedExpr(CompiledExpr *program)
{
    if (program->flags & XFLAG_READIED)
        return;
    program->flags |= XFLAG_READIED;
    program->eval_entry = ExecInterpExprStillValid;
    ExprEvalEntry shortcut = choose_shortcut(program);
    program->eval_target = shortcut != nullptr ? shortcut : ExecInterpExpr;
}

Datum
ExecInterpExprStillValid(CompiledExpr *program, ExprContext *econtext, bool *isnull)
{
    CheckExprStillValid(program, econtext);
    program->eval_entry = program->eval_target;
    return program->eval_entry(program, econtext, isnull);
}

void
CheckExprStillValid(CompiledExpr *program, ExprContext *econtext)
{
    for (int i = 0; i < program->step_count; i++) {
        const ExprStep *step = &program->steps[i];
        if (step->opcode < XOP_VAR_INNER || step->opcode > XOP_VAR_NEW)
            continue;
        TupleTableSlot *slot = slot_for_index(econtext, int(step->opcode - XOP_VAR_INNER));
        CheckVarSlotCompatibility(slot, step->d.var.column + 1, step->d.var.type);
    }
}

void
CheckVarSlotCompatibility(TupleTableSlot *slot, int attnum, Oid vartype)
{
    if (attnum <= 0)
        return;
    TupleDesc desc = slot->tupdesc;
    if (attnum > desc->attribute_count)
        elog(ERROR, "attribute number %d exceeds number of columns %d", attnum,
             desc->attribute_count);
    const FormData_qz_attribute *attribute = TupleDescAttr(desc, attnum - 1);
    if (attribute->attgenerated == 'v')
        elog(ERROR, "unexpected virtual generated column reference");
    if (attribute->attisdropped)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_COLUMN),
                errmsg("attribute %d of type %s has been dropped", attnum,
                       format_type_be(desc->row_type)));
    if (attribute->atttypid != vartype)
        ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                errmsg("attribute %d of type %s has wrong type", attnum,
                       format_type_be(desc->row_type)),
                errdetail("Table has type %s, but query expects %s.",
                          format_type_be(attribute->atttypid), format_type_be(vartype)));
}

TupleDesc
get_cached_rowtype(Oid type_id, int32 typmod, RowtypeCache *cache, bool *changed)
{
    if (type_id != RECORDOID) {
        TypeCacheRecord *entry = cache->entry;
        if (entry != nullptr && entry->row_desc_id != 0 && entry->row_desc_id == cache->desc_id)
            return entry->row_desc;
        entry = lookup_type_cache(type_id, TCR_ROW_DESC);
        if (entry->row_desc == nullptr)
            ereport(ERROR, errcode(ERRCODE_WRONG_OBJECT_TYPE),
                    errmsg("type %s is not composite", format_type_be(type_id)));
        cache->entry = entry;
        cache->desc_id = entry->row_desc_id;
        cache->desc = entry->row_desc;
        if (changed != nullptr)
            *changed = true;
        return entry->row_desc;
    }

    TupleDesc desc = cache->desc;
    if (desc != nullptr && cache->desc_id == 0 && desc->row_type == type_id &&
        desc->row_typmod == typmod)
        return desc;
    desc = lookup_rowtype_tupdesc(type_id, typmod);
    ReleaseTupleDesc(desc);
    cache->desc = desc;
    cache->entry = nullptr;
    cache->desc_id = 0;
    if (changed != nullptr)
        *changed = true;
    return desc;
}

/* ----------------------------------------------------------------
 * The dispatch loop
 * ----------------------------------------------------------------
 */

Datum
ExecInterpExpr(CompiledExpr *program, ExprContext *econtext, bool *isnull)
{
    ExprStep *steps = program->steps;
    /* Loaded once: steps may not change which rows the context points at. */
    TupleTableSlot *const slots[5] = {econtext->inner_tuple, econtext->outer_tuple,
                                      econtext->scan_tuple, econtext->old_tuple,
                                      econtext->new_tuple};
    TupleTableSlot *result_slot = program->result_slot;
    int index = 0;

    for (;;) {
        ExprStep *step = &steps[index];
        Datum *value = step->value_out;
        bool *null = step->null_out;
        index++;

        switch (static_cast<ExprOpcode>(step->opcode)) {
        case XOP_END_WITH_RESULT:
            *isnull = program->result_is_null;
            return program->result_value;
        case XOP_END_NO_RESULT:
            return 0;

        case XOP_FETCH_INNER:
        case XOP_FETCH_OUTER:
        case XOP_FETCH_SCAN:
        case XOP_FETCH_OLD:
        case XOP_FETCH_NEW:
            slot_ensureattrs(slots[step->opcode - XOP_FETCH_INNER], step->d.fetch.last_column);
            break;

        case XOP_VAR_INNER:
        case XOP_VAR_OUTER:
        case XOP_VAR_SCAN:
        case XOP_VAR_OLD:
        case XOP_VAR_NEW: {
            TupleTableSlot *slot = slots[step->opcode - XOP_VAR_INNER];
            *value = slot->values[step->d.var.column];
            *null = slot->isnull[step->d.var.column];
            break;
        }

        case XOP_SYSCOL_INNER:
        case XOP_SYSCOL_OUTER:
        case XOP_SYSCOL_SCAN:
        case XOP_SYSCOL_OLD:
        case XOP_SYSCOL_NEW:
            ExecEvalSysVar(program, step, econtext, slots[step->opcode - XOP_SYSCOL_INNER]);
            break;

        case XOP_PROJECT_INNER:
        case XOP_PROJECT_OUTER:
        case XOP_PROJECT_SCAN:
        case XOP_PROJECT_OLD:
        case XOP_PROJECT_NEW: {
            TupleTableSlot *slot = slots[step->opcode - XOP_PROJECT_INNER];
            int source = step->d.project.source_column;
            int result = step->d.project.result_column;
            result_slot->values[result] = slot->values[source];
            result_slot->isnull[result] = slot->isnull[source];
            break;
        }
        case XOP_PROJECT_RESULT:
        case XOP_PROJECT_RESULT_READONLY: {
            int result = step->d.project.result_column;
            bool result_null = program->result_is_null;
            Datum result_value = program->result_value;
            if (step->opcode == XOP_PROJECT_RESULT_READONLY && !result_null)
                result_value = read_only_form(result_value);
            result_slot->values[result] = result_value;
            result_slot->isnull[result] = result_null;
            break;
        }

        case XOP_CONST:
            *value = step->d.constant.value;
            *null = step->d.constant.is_null;
            break;

        case XOP_CALL_STRICT:
            if (any_argument_null(step->d.call.call, step->d.call.arg_count)) {
                *null = true;
                break;
            }
            [[fallthrough]];
        case XOP_CALL: {
            Datum result = call_function(&step->d.call);
            *value = result;
            *null = step->d.call.call->is_null;
            break;
        }
        case XOP_CALL_STRICT_ONE:
            if (step->d.call.call->args[0].is_null) {
                *null = true;
                break;
            }
            *value = call_function(&step->d.call);
            *null = step->d.call.call->is_null;
            break;
        case XOP_CALL_STRICT_TWO:
            if (step->d.call.call->args[0].is_null || step->d.call.call->args[1].is_null) {
                *null = true;
                break;
            }
            *value = call_function(&step->d.call);
            *null = step->d.call.call->is_null;
            break;
        case XOP_CALL_TRACKED:
            ExecEvalFuncExprFusage(program, step, econtext);
            break;
        case XOP_CALL_STRICT_TRACKED:
            ExecEvalFuncExprStrictFusage(program, step, econtext);
            break;

        case XOP_AND_FIRST:
            *step->d.boolean.any_null = false;
            [[fallthrough]];
        case XOP_AND:
            if (*null)
                *step->d.boolean.any_null = true;
            else if (!DatumGetBool(*value))
                index = step->d.boolean.jump;
            break;
        case XOP_AND_LAST:
            if (!*null && DatumGetBool(*value) && *step->d.boolean.any_null) {
                *value = 0;
                *null = true;
            }
            break;
        case XOP_OR_FIRST:
            *step->d.boolean.any_null = false;
            [[fallthrough]];
        case XOP_OR:
            if (*null)
                *step->d.boolean.any_null = true;
            else if (DatumGetBool(*value))
                index = step->d.boolean.jump;
            break;
        case XOP_OR_LAST:
            if (!*null && !DatumGetBool(*value) && *step->d.boolean.any_null) {
                *value = 0;
                *null = true;
            }
            break;
        case XOP_NOT:
            *value = BoolGetDatum(!DatumGetBool(*value));
            break;

        case XOP_QUAL_CHECK:
            if (*null || !DatumGetBool(*value)) {
                *null = false;
                *value = 0;
                index = step->d.jump.jump;
            }
            break;
        case XOP_GOTO:
            index = step->d.jump.jump;
            break;
        case XOP_GOTO_IF_NULL:
            if (*null)
                index = step->d.jump.jump;
            break;
        case XOP_GOTO_IF_NOT_NULL:
            if (!*null)
                index = step->d.jump.jump;
            break;
        case XOP_GOTO_IF_NOT_TRUE:
            if (*null || !DatumGetBool(*value))
                index = step->d.jump.jump;
            break;

        case XOP_IS_NULL:
            *value = BoolGetDatum(*null);
            *null = false;
            break;
        case XOP_IS_NOT_NULL:
            *value = BoolGetDatum(!*null);
            *null = false;
            break;
        case XOP_IS_TRUE:
            if (*null) {
                *value = 0;
                *null = false;
            }
            break;
        case XOP_IS_NOT_TRUE:
            if (*null) {
                *value = BoolGetDatum(true);
                *null = false;
            } else {
                *value = BoolGetDatum(!DatumGetBool(*value));
            }
            break;
        case XOP_IS_FALSE:
            if (*null) {
                *value = 0;
                *null = false;
            } else {
                *value = BoolGetDatum(!DatumGetBool(*value));
            }
            break;
        case XOP_IS_NOT_FALSE:
            if (*null) {
                *value = BoolGetDatum(true);
                *null = false;
            }
            break;

        case XOP_PARAM_SUBQUERY:
            ExecEvalParamExec(program, step, econtext);
            break;
        case XOP_PARAM_EXTERNAL:
            ExecEvalParamExtern(program, step, econtext);
            break;
        case XOP_PARAM_HOOK:
            step->d.param_hook.routine(program, step, econtext);
            break;
        case XOP_PARAM_STORE:
            ExecEvalParamSet(program, step, econtext);
            break;

        case XOP_CASE_VALUE:
        case XOP_DOMAIN_VALUE:
            *value = *step->d.case_value.value;
            *null = *step->d.case_value.is_null;
            break;
        case XOP_CASE_VALUE_CONTEXT:
            *value = econtext->case_value;
            *null = econtext->case_is_null;
            break;
        case XOP_DOMAIN_VALUE_CONTEXT:
            *value = econtext->domain_value;
            *null = econtext->domain_is_null;
            break;
        case XOP_READONLY_VALUE: {
            bool source_null = *step->d.case_value.is_null;
            if (!source_null)
                *value = read_only_form(*step->d.case_value.value);
            *null = source_null;
            break;
        }

        case XOP_IO_COERCE: {
            char *text = nullptr;
            if (!*null) {
                FunctionCallRecord *output = step->d.io_coerce.output_call;
                output->args[0].value = *value;
                output->args[0].is_null = false;
                output->is_null = false;
                text = DatumGetCString(FunctionCallInvoke(output));
            }
            FunctionCallRecord *input = step->d.io_coerce.input_call;
            if (text == nullptr && step->d.io_coerce.input_lookup->is_strict)
                break;
            input->args[0].value = CStringGetDatum(text);
            input->args[0].is_null = *null;
            input->is_null = false;
            *value = FunctionCallInvoke(input);
            break;
        }

        case XOP_IS_DISTINCT:
        case XOP_IS_NOT_DISTINCT: {
            FunctionCallRecord *record = step->d.call.call;
            bool is_distinct = step->opcode == XOP_IS_DISTINCT;
            bool first_null = record->args[0].is_null;
            bool second_null = record->args[1].is_null;
            if (first_null || second_null) {
                bool differ = first_null != second_null;
                *value = BoolGetDatum(is_distinct ? differ : !differ);
                *null = false;
                break;
            }
            Datum equal = call_function(&step->d.call);
            *value = is_distinct ? BoolGetDatum(!DatumGetBool(equal)) : equal;
            *null = record->is_null;
            break;
        }

        case XOP_NULL_IF: {
            FunctionCallRecord *record = step->d.call.call;
            Datum first = record->args[0].value;
            bool first_null = record->args[0].is_null;
            if (!first_null && !record->args[1].is_null) {
                if (step->d.call.make_read_only)
                    record->args[0].value = read_only_form(first);
                Datum equal = call_function(&step->d.call);
                if (!record->is_null && DatumGetBool(equal)) {
                    *value = 0;
                    *null = true;
                    break;
                }
            }
            *value = first;
            *null = first_null;
            break;
        }

        case XOP_CURRENT_OF:
            ExecEvalCurrentOfExpr(program, step);
            break;

        case XOP_RETURNING_ROW_CHECK:
            if (program->flags & step->d.returning.flag) {
                *value = 0;
                *null = true;
                index = step->d.returning.jump;
            }
            break;

        case XOP_ROW_COMPARE_COLUMN: {
            FunctionCallRecord *record = step->d.row_compare_column.call;
            if (step->d.row_compare_column.lookup->is_strict &&
                (record->args[0].is_null || record->args[1].is_null)) {
                *null = true;
                index = step->d.row_compare_column.jump_null;
                break;
            }
            record->is_null = false;
            Datum result = step->d.row_compare_column.entry(record);
            *value = result;
            if (record->is_null) {
                *null = true;
                index = step->d.row_compare_column.jump_null;
                break;
            }
            *null = false;
            if (DatumGetInt32(result) != 0)
                index = step->d.row_compare_column.jump_decided;
            break;
        }
        case XOP_ROW_COMPARE_RESULT: {
            int32 comparison = DatumGetInt32(*value);
            bool outcome = false;
            switch (step->d.row_compare_result.kind) {
            case 1:
                outcome = comparison < 0;
                break;
            case 2:
                outcome = comparison <= 0;
                break;
            case 4:
                outcome = comparison >= 0;
                break;
            case 5:
                outcome = comparison > 0;
                break;
            default:
                elog(ERROR, "unrecognized row comparison kind: %d",
                     step->d.row_compare_result.kind);
            }
            *null = false;
            *value = BoolGetDatum(outcome);
            break;
        }

        case XOP_HASH_SEED:
            *value = step->d.hash_seed.seed;
            *null = false;
            break;
        case XOP_HASH_FIRST_STRICT:
        case XOP_HASH_FIRST: {
            FunctionCallRecord *record = step->d.hash.call;
            if (record->args[0].is_null) {
                *value = 0;
                if (step->opcode == XOP_HASH_FIRST_STRICT) {
                    *null = true;
                    index = step->d.hash.jump;
                } else {
                    *null = false;
                }
                break;
            }
            *value = UInt32GetDatum(call_hash(step));
            *null = false;
            break;
        }
        case XOP_HASH_NEXT_STRICT:
        case XOP_HASH_NEXT: {
            FunctionCallRecord *record = step->d.hash.call;
            if (record->args[0].is_null && step->opcode == XOP_HASH_NEXT_STRICT) {
                *value = 0;
                *null = true;
                index = step->d.hash.jump;
                break;
            }
            uint32 hash = rotate_left_1(DatumGetUInt32(step->d.hash.running->value));
            if (!record->args[0].is_null)
                hash ^= call_hash(step);
            *value = UInt32GetDatum(hash);
            *null = false;
            break;
        }

        case XOP_AGGREGATE_VALUE:
            *value = econtext->agg_values[step->d.aggregate.agg_number];
            *null = econtext->agg_nulls[step->d.aggregate.agg_number];
            break;

        default:
            /* Steps whose routines are not part of this build are never compiled here. */
            elog(ERROR, "expression step of opcode %d is not supported",
                 static_cast<int>(step->opcode));
        }
    }
}

/* ----------------------------------------------------------------
 * Out-of-line steps
 * ----------------------------------------------------------------
 */

void
ExecEvalParamExec(CompiledExpr *, ExprStep *step, ExprContext *econtext)
{
    ParamExecValue *entry = &econtext->param_exec_values[step->d.param.param_id];
    /* Initplans that would fill the entry first are not part of this build. */
    if (entry->exec_plan != nullptr)
        elog(ERROR, "initplan parameters cannot be evaluated in this build yet");
    *step->value_out = entry->value;
    *step->null_out = entry->is_null;
}

void
ExecEvalParamSet(CompiledExpr *, ExprStep *step, ExprContext *econtext)
{
    ParamExecValue *entry = &econtext->param_exec_values[step->d.param.param_id];
    entry->value = *step->value_out;
    entry->is_null = *step->null_out;
}

void
ExecEvalParamExtern(CompiledExpr *, ExprStep *step, ExprContext *econtext)
{
    ParamList *params = econtext->param_list;
    int32 param_id = step->d.param.param_id;
    if (params != nullptr && param_id > 0 && param_id <= params->count) {
        ParamEntry workspace;
        ParamEntry *entry = params->fetchHook != nullptr
                                ? params->fetchHook(params, param_id, false, &workspace)
                                : &params->entries[param_id - 1];
        if (entry != nullptr && OidIsValid(entry->type)) {
            if (entry->type != step->d.param.param_type)
                ereport(ERROR, errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("type of parameter %d (%s) does not match that when preparing "
                               "the plan (%s)",
                               param_id, format_type_be(entry->type),
                               format_type_be(step->d.param.param_type)));
            *step->value_out = entry->value;
            *step->null_out = entry->isnull;
            return;
        }
    }
    ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
            errmsg("no value found for parameter %d", param_id));
}

void
ExecEvalSysVar(CompiledExpr *program, ExprStep *step, ExprContext *, TupleTableSlot *slot)
{
    if ((step->d.var.row_ref == 1 && (program->flags & XFLAG_OLD_IS_NULL)) ||
        (step->d.var.row_ref == 2 && (program->flags & XFLAG_NEW_IS_NULL))) {
        *step->value_out = 0;
        *step->null_out = true;
        return;
    }
    bool is_null = false;
    Datum value = slot->ops->getsysattr(slot, step->d.var.column, &is_null);
    if (is_null)
        elog(ERROR, "failed to fetch attribute from slot");
    *step->value_out = value;
    *step->null_out = false;
}

void
ExecEvalCurrentOfExpr(CompiledExpr *, ExprStep *)
{
    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
            errmsg("WHERE CURRENT OF is not supported for this table type"));
}

void
ExecEvalFuncExprFusage(CompiledExpr *, ExprStep *step, ExprContext *)
{
    FunctionCallRecord *record = step->d.call.call;
    QzStat_FunctionCallUsage usage;
    qzstat_init_function_usage(record, &usage);
    record->is_null = false;
    Datum result = step->d.call.entry(record);
    *step->value_out = result;
    *step->null_out = record->is_null;
    qzstat_end_function_usage(&usage, true);
}

void
ExecEvalFuncExprStrictFusage(CompiledExpr *program, ExprStep *step, ExprContext *econtext)
{
    if (any_argument_null(step->d.call.call, step->d.call.arg_count)) {
        *step->null_out = true;
        return;
    }
    ExecEvalFuncExprFusage(program, step, econtext);
}
