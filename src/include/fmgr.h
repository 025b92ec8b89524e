/*
 * fmgr.h
 *    The function manager: a function identifier resolved once into a reusable lookup
 *    record, and the calls made through it.
 *
 * PLACEHOLDER until the function manager exists: the lookup record, the resolution into a
 * given memory context, the six-argument calls that encoding conversion makes, the output
 * function call and the expansion of a variable-length value. Neither
 * the built-in function table nor the function catalog exists yet, so no identifier can be
 * resolved: resolution fails as it does for an identifier without a catalog row.
 */
#ifndef FMGR_H
#define FMGR_H

struct FunctionCallRecord;
struct Node;

/* The entry address of a function: takes the call record, returns one Datum. */
typedef Datum (*QzFunction)(struct FunctionCallRecord *fcinfo);

/* One resolved function; complete once function_id is valid (it is written last). */
typedef struct FunctionLookup
{
    QzFunction entry;
    Oid function_id;
    int16 arg_count;
    bool is_strict;
    bool returns_set;
    uint8 stats_level;
    void *extra;                  /* owned by the called function */
    MemoryContext memory_context; /* where extra and other lookup-lived data go */
    struct Node *call_expr;
} FunctionLookup;

/* Fills *lookup for function_id, with memory_context set to context. */
void fmgr_info_cxt(Oid function_id, FunctionLookup *lookup, MemoryContext context);

/* Calls through a complete lookup with six non-null arguments; a null result is an ERROR. */
Datum FunctionCall6Coll(FunctionLookup *lookup, Oid collation, Datum arg1, Datum arg2,
                        Datum arg3, Datum arg4, Datum arg5, Datum arg6);

/* Resolves function_id in the current memory context, then calls as FunctionCall6Coll. */
Datum OidFunctionCall6Coll(Oid function_id, Oid collation, Datum arg1, Datum arg2, Datum arg3,
                           Datum arg4, Datum arg5, Datum arg6);

/* The text of a value from its type's output function, newly allocated. */
char *OidOutputFunctionCall(Oid function_id, Datum value);

/*
 * A variable-length value as a plain in-line value with a 4-byte header: the value itself
 * when it already is one, otherwise a new expanded copy.
 */
struct varlena;
struct varlena *qz_detoast_datum(struct varlena *value);

#endif /* FMGR_H */
