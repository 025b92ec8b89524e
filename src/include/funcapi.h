/*
 * funcapi.h
 *    What SQL-callable functions that return sets, rows or polymorphic types need: the two
 *    set-returning protocols, the classification of result types with their row descriptors,
 *    the resolution of polymorphic types from the call expression, the decoding of a
 *    function's argument arrays, the collection of variadic arguments, and rows built from
 *    C strings.
 *
 * A value-per-call set-returning function is written
 *
 *     MultiCallState *state;
 *     if (SRF_IS_FIRSTCALL()) {
 *         state = SRF_FIRSTCALL_INIT();
 *         ... set up in state->multi_call_context, which lives across calls ...
 *     }
 *     state = SRF_PERCALL_SETUP();
 *     if (... more ...)
 *         SRF_RETURN_NEXT(state, value);
 *     SRF_RETURN_DONE(state);
 *
 * Its state lives in "SRF multi-call context", a child of the lookup record's context, until
 * the last call or until the caller's expression context shuts down, whichever comes first;
 * both clear the lookup's extra, so a later scan starts afresh. A materialising function
 * calls InitMaterializedSRF and fills the tuple store it leaves in the result information.
 */
#ifndef FUNCAPI_H
#define FUNCAPI_H

#include "access/htup.h"
#include "access/tupdesc.h"
#include "fmgr.h"
#include "nodes/execnodes.h"
#include "nodes/qz_list.h"

/*
 * What building rows from C strings needs, one entry per column (entries of dropped columns
 * stay zeroed).
 */
typedef struct AttInMetadata
{
    TupleDesc tupdesc;        /* blessed when of the anonymous record type */
    FunctionLookup *infuncs;  /* each column type's text input function */
    Oid *ioparams;            /* the I/O parameter to pass it */
    int32 *typmods;           /* the column's type modifier */
} AttInMetadata;

/* The cross-call state of a value-per-call set-returning function. */
typedef struct MultiCallState
{
    uint64 calls_done;                   /* calls made so far (kept by the function) */
    uint64 calls_expected;               /* optional total number of calls */
    void *user_state;                    /* the function's own cross-call state */
    struct AttInMetadata *input_metadata; /* when rows are built from strings */
    MemoryContext multi_call_context;    /* holds everything that lives across calls */
    TupleDesc result_desc;               /* row descriptor of the result, when kept */
} MultiCallState;

/* What kind of value a function or expression returns. */
typedef enum ResultTypeClass
{
    RESULT_SCALAR = 0,           /* base, enum, range, multirange, cstring, void, or a domain
                                  * over a non-composite type */
    RESULT_COMPOSITE = 1,        /* a row type; a descriptor is available */
    RESULT_COMPOSITE_DOMAIN = 2, /* a domain over a row type; the base type's descriptor */
    RESULT_RECORD = 3,           /* record whose columns are not determinable here */
    RESULT_OTHER = 4,            /* another pseudo-type, or an unknown kind */
} ResultTypeClass;

/* ----------------------------------------------------------------
 * Set-returning protocols
 * ----------------------------------------------------------------
 */
MultiCallState *init_MultiFuncCall(FunctionCallRecord *fcinfo);
MultiCallState *per_MultiFuncCall(FunctionCallRecord *fcinfo);
void end_MultiFuncCall(FunctionCallRecord *fcinfo, MultiCallState *state);

#define SRF_IS_FIRSTCALL() (fcinfo->lookup->extra == nullptr)
#define SRF_FIRSTCALL_INIT() init_MultiFuncCall(fcinfo)
#define SRF_PERCALL_SETUP() per_MultiFuncCall(fcinfo)

/* The value is computed before the call counter advances. */
#define SRF_RETURN_NEXT(state, value)                                            \
    do {                                                                         \
        Datum srf_value_ = (value);                                              \
        ((SetResultInfo *) fcinfo->result_info)->is_done = SET_MULTIPLE_RESULT;  \
        (state)->calls_done++;                                                   \
        QZ_RETURN_DATUM(srf_value_);                                             \
    } while (0)

#define SRF_RETURN_NEXT_NULL(state)                                              \
    do {                                                                         \
        ((SetResultInfo *) fcinfo->result_info)->is_done = SET_MULTIPLE_RESULT;  \
        (state)->calls_done++;                                                   \
        QZ_RETURN_NULL();                                                        \
    } while (0)

#define SRF_RETURN_DONE(state)                                                   \
    do {                                                                         \
        end_MultiFuncCall(fcinfo, state);                                        \
        ((SetResultInfo *) fcinfo->result_info)->is_done = SET_END_RESULT;       \
        QZ_RETURN_NULL();                                                        \
    } while (0)

/* Flags of InitMaterializedSRF. */
#define MATERIALIZE_USE_EXPECTED_DESC 0x01 /* the caller's expected descriptor */
#define MATERIALIZE_BLESS 0x02             /* register it for anonymous record use */

void InitMaterializedSRF(FunctionCallRecord *fcinfo, bits32 flags);

/* ----------------------------------------------------------------
 * Rows from C strings
 * ----------------------------------------------------------------
 */

/* The input functions of the descriptor's columns; blesses an anonymous record descriptor. */
AttInMetadata *TupleDescGetAttInMetadata(TupleDesc tupdesc);
/* A row in the current context from one string per column, a null pointer for SQL NULL. */
HeapTuple BuildTupleFromCStrings(AttInMetadata *attinmeta, char **values);

/* ----------------------------------------------------------------
 * Result types. Every out argument may be null when the caller does not need it.
 * ----------------------------------------------------------------
 */
ResultTypeClass get_call_result_type(FunctionCallRecord *fcinfo, Oid *result_type_id,
                                     TupleDesc *result_desc);
ResultTypeClass get_func_result_type(Oid function_id, Oid *result_type_id,
                                     TupleDesc *result_desc);
ResultTypeClass get_expr_result_type(struct Node *expr, Oid *result_type_id,
                                     TupleDesc *result_desc);
TupleDesc get_expr_result_tupdesc(struct Node *expr, bool no_error);

/* ----------------------------------------------------------------
 * Descriptors and argument information
 * ----------------------------------------------------------------
 */
TupleDesc build_function_result_tupdesc_t(HeapTuple proc_tuple);
TupleDesc build_function_result_tupdesc_d(char prokind, Datum proallargtypes,
                                          Datum proargmodes, Datum proargnames);
TupleDesc TypeGetTupleDesc(Oid type_id, List *column_aliases);
TupleDesc RelationNameGetTupleDesc(const char *relation_name);

int get_func_arg_info(HeapTuple proc_tuple, Oid **arg_types, char ***arg_names,
                      char **arg_modes);
int get_func_trftypes(HeapTuple proc_tuple, Oid **transform_types);
int get_func_input_arg_names(Datum proargnames, Datum proargmodes, char ***arg_names);
char *get_func_result_name(Oid function_id);

bool resolve_polymorphic_argtypes(int arg_count, Oid *arg_types, char *arg_modes,
                                  struct Node *call_expr);

int extract_variadic_args(FunctionCallRecord *fcinfo, int variadic_start, bool convert_unknown,
                          Datum **values, Oid **types, bool **nulls);

#endif /* FUNCAPI_H */
