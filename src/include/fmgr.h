/*
 * fmgr.h
 *    The calling convention of every SQL-callable function, the lookup record through which
 *    a function identifier is resolved once and called many times, the call families, the
 *    type input/output call helpers, the detoasting entry points, and the module interface
 *    (magic block, per-function information records, library loading).
 *
 * A SQL-callable function is written
 *
 *     Datum
 *     name(QZ_FUNCTION_ARGS)
 *     {
 *         int32 arg = QZ_GETARG_INT32(0);
 *         ...
 *         QZ_RETURN_INT32(result);
 *     }
 *
 * It receives one FunctionCallRecord (arguments with null flags, collation, optional context
 * and result-information nodes) and returns one Datum; it returns SQL null by setting the
 * record's is_null. Built-in functions are defined exactly in that form, at the start of a
 * line, in a server source file that includes utils/fmgrprotos.h: the build finds them there
 * and links them into the built-in function table (utils/fmgrtab.h). A module declares each
 * of its SQL-callable functions with QZ_FUNCTION_INFO_V1(name) and the whole library with
 * QZ_MODULE_MAGIC.
 *
 * Invariants: a FunctionLookup whose function_id is valid is complete (the identifier is
 * written last); a call record holds exactly arg_count arguments; callers clear is_null before
 * each call.
 */
#ifndef FMGR_H
#define FMGR_H

#include "varatt.h"

struct Node;
struct StringInfoData;

typedef struct FunctionCallRecord FunctionCallRecord;

/* The entry address of a SQL-callable function. */
typedef Datum (*QzFunction)(FunctionCallRecord *fcinfo);

/*
 * The resolved form of a function identifier, filled by fmgr_info and its variants and kept
 * by a call site for as long as its memory context lives.
 */
typedef struct FunctionLookup
{
    QzFunction entry;            /* what to call */
    Oid function_id;             /* 0 while being filled; written last */
    int16 arg_count;             /* declared arguments */
    bool is_strict;              /* never called with a null argument */
    bool returns_set;            /* set-returning */
    uint8 stats_level;           /* calls are counted when track_functions exceeds this */
    void *extra;                 /* owned by the called function; null after every fill */
    MemoryContext memory_context; /* where extra and other call-site data may live */
    struct Node *call_expr;      /* the call's expression node, or null; set by the caller */
} FunctionLookup;

/* One argument: value and null flag. */
typedef struct NullableValue
{
    Datum value;
    bool is_null;
} NullableValue;

/* The per-call block; built on the caller's stack with exactly arg_count argument slots. */
struct FunctionCallRecord
{
    FunctionLookup *lookup;   /* null for the direct-call family */
    struct Node *context;     /* trigger, aggregate, window or soft-error context, or null */
    struct Node *result_info; /* return-set information node, or null */
    Oid collation;            /* collation the function should use, 0 for none */
    bool is_null;             /* set by the function to return SQL null */
    int16 arg_count;          /* arguments actually passed */
    NullableValue args[];
};

/* Bytes of a call record with nargs argument slots. */
#define SizeForFunctionCallRecord(nargs) \
    (offsetof(FunctionCallRecord, args) + sizeof(NullableValue) * (nargs))

/* Declares name as a pointer to a call record for nargs arguments on the caller's stack. */
#define LOCAL_FCINFO(name, nargs)                                                \
    alignas(FunctionCallRecord) char name##_storage[SizeForFunctionCallRecord(nargs)]; \
    FunctionCallRecord *name = (FunctionCallRecord *) name##_storage

/* Fills the fixed part of a call record; the caller stores the arguments. */
#define InitFunctionCallRecord(record, lookup_, nargs, collation_, context_, result_info_) \
    do {                                                                         \
        (record).lookup = (lookup_);                                             \
        (record).context = (context_);                                           \
        (record).result_info = (result_info_);                                   \
        (record).collation = (collation_);                                       \
        (record).is_null = false;                                                \
        (record).arg_count = (nargs);                                            \
    } while (0)

/* Calls the record's function. */
#define FunctionCallInvoke(record) ((*(record)->lookup->entry)(record))

/* ----------------------------------------------------------------
 * Writing a SQL-callable function
 * ----------------------------------------------------------------
 */
#define QZ_FUNCTION_ARGS FunctionCallRecord *fcinfo

#define QZ_NARGS() (fcinfo->arg_count)
#define QZ_ARGISNULL(n) (fcinfo->args[n].is_null)
#define QZ_GET_COLLATION() (fcinfo->collation)

#define QZ_GETARG_DATUM(n) (fcinfo->args[n].value)
#define QZ_GETARG_INT32(n) DatumGetInt32(QZ_GETARG_DATUM(n))
#define QZ_GETARG_UINT32(n) DatumGetUInt32(QZ_GETARG_DATUM(n))
#define QZ_GETARG_INT16(n) DatumGetInt16(QZ_GETARG_DATUM(n))
#define QZ_GETARG_UINT16(n) DatumGetUInt16(QZ_GETARG_DATUM(n))
#define QZ_GETARG_CHAR(n) DatumGetChar(QZ_GETARG_DATUM(n))
#define QZ_GETARG_BOOL(n) DatumGetBool(QZ_GETARG_DATUM(n))
#define QZ_GETARG_OID(n) DatumGetObjectId(QZ_GETARG_DATUM(n))
#define QZ_GETARG_POINTER(n) DatumGetPointer(QZ_GETARG_DATUM(n))
#define QZ_GETARG_CSTRING(n) DatumGetCString(QZ_GETARG_DATUM(n))
#define QZ_GETARG_NAME(n) ((Name) QZ_GETARG_POINTER(n))
#define QZ_GETARG_INT64(n) DatumGetInt64(QZ_GETARG_DATUM(n))
#define QZ_GETARG_FLOAT4(n) DatumGetFloat4(QZ_GETARG_DATUM(n))
#define QZ_GETARG_FLOAT8(n) DatumGetFloat8(QZ_GETARG_DATUM(n))

/*
 * Variable-length arguments. _P: expanded into a plain 4-byte-header value. _PP: expanded
 * only when compressed or external, so the result may have a 1-byte header and must be read
 * with VARSIZE_ANY_EXHDR/VARDATA_ANY. _COPY: always a new, writable copy. _SLICE: a byte
 * range of the data.
 */
#define QZ_DETOAST_DATUM(datum) qz_detoast_datum((struct varlena *) DatumGetPointer(datum))
#define QZ_DETOAST_DATUM_COPY(datum) \
    qz_detoast_datum_copy((struct varlena *) DatumGetPointer(datum))
#define QZ_DETOAST_DATUM_SLICE(datum, first, count) \
    qz_detoast_datum_slice((struct varlena *) DatumGetPointer(datum), (int32) (first), (int32) (count))
#define QZ_DETOAST_DATUM_PACKED(datum) \
    qz_detoast_datum_packed((struct varlena *) DatumGetPointer(datum))

#define DatumGetByteaPP(X) ((bytea *) QZ_DETOAST_DATUM_PACKED(X))
#define DatumGetByteaP(X) ((bytea *) QZ_DETOAST_DATUM(X))
#define DatumGetByteaPCopy(X) ((bytea *) QZ_DETOAST_DATUM_COPY(X))
#define DatumGetTextPP(X) ((text *) QZ_DETOAST_DATUM_PACKED(X))
#define DatumGetTextP(X) ((text *) QZ_DETOAST_DATUM(X))
#define DatumGetTextPCopy(X) ((text *) QZ_DETOAST_DATUM_COPY(X))
#define DatumGetTextPSlice(X, first, count) ((text *) QZ_DETOAST_DATUM_SLICE(X, first, count))

/* A composite value: the header of the row it holds, expanded. */
struct HeapTupleHeaderData;
#define DatumGetHeapTupleHeader(X) ((struct HeapTupleHeaderData *) QZ_DETOAST_DATUM(X))
#define QZ_GETARG_HEAPTUPLEHEADER(n) DatumGetHeapTupleHeader(QZ_GETARG_DATUM(n))

#define QZ_GETARG_RAW_VARLENA_P(n) ((struct varlena *) QZ_GETARG_POINTER(n))
#define QZ_GETARG_VARLENA_P(n) QZ_DETOAST_DATUM(QZ_GETARG_DATUM(n))
#define QZ_GETARG_VARLENA_PP(n) QZ_DETOAST_DATUM_PACKED(QZ_GETARG_DATUM(n))
#define QZ_GETARG_BYTEA_P(n) DatumGetByteaP(QZ_GETARG_DATUM(n))
#define QZ_GETARG_BYTEA_PP(n) DatumGetByteaPP(QZ_GETARG_DATUM(n))
#define QZ_GETARG_BYTEA_P_COPY(n) DatumGetByteaPCopy(QZ_GETARG_DATUM(n))
#define QZ_GETARG_TEXT_P(n) DatumGetTextP(QZ_GETARG_DATUM(n))
#define QZ_GETARG_TEXT_PP(n) DatumGetTextPP(QZ_GETARG_DATUM(n))
#define QZ_GETARG_TEXT_P_COPY(n) DatumGetTextPCopy(QZ_GETARG_DATUM(n))

/* Frees a detoasted copy of argument n, leaving the caller's own value alone. */
#define QZ_FREE_IF_COPY(ptr, n)                                                  \
    do {                                                                         \
        if ((const void *) (ptr) != QZ_GETARG_POINTER(n))                        \
            pfree(ptr);                                                          \
    } while (0)

#define QZ_RETURN_NULL()                                                         \
    do {                                                                         \
        fcinfo->is_null = true;                                                  \
        return (Datum) 0;                                                        \
    } while (0)
#define QZ_RETURN_VOID() return (Datum) 0
#define QZ_RETURN_DATUM(x) return (x)
#define QZ_RETURN_INT32(x) return Int32GetDatum(x)
#define QZ_RETURN_UINT32(x) return UInt32GetDatum(x)
#define QZ_RETURN_INT16(x) return Int16GetDatum(x)
#define QZ_RETURN_UINT16(x) return UInt16GetDatum(x)
#define QZ_RETURN_CHAR(x) return CharGetDatum(x)
#define QZ_RETURN_BOOL(x) return BoolGetDatum(x)
#define QZ_RETURN_OID(x) return ObjectIdGetDatum(x)
#define QZ_RETURN_POINTER(x) return PointerGetDatum(x)
#define QZ_RETURN_CSTRING(x) return CStringGetDatum(x)
#define QZ_RETURN_INT64(x) return Int64GetDatum(x)
#define QZ_RETURN_FLOAT4(x) return Float4GetDatum(x)
#define QZ_RETURN_FLOAT8(x) return Float8GetDatum(x)
#define QZ_RETURN_BYTEA_P(x) QZ_RETURN_POINTER(x)
#define QZ_RETURN_TEXT_P(x) QZ_RETURN_POINTER(x)
#define QZ_RETURN_VARLENA_P(x) QZ_RETURN_POINTER(x)

/* ----------------------------------------------------------------
 * The module interface
 * ----------------------------------------------------------------
 */

/*
 * What a module's "qz_finfo_<name>" function returns for each of its SQL-callable functions.
 * api_version 1 is the calling convention of this header; no other value is accepted.
 */
typedef struct FunctionInfoRecord
{
    int32 api_version;
} FunctionInfoRecord;

/*
 * Declares name as a SQL-callable function of a module and defines its information function.
 * Both have C linkage so that the loader finds them by name.
 */
#define QZ_FUNCTION_INFO_V1(funcname)                                            \
    extern "C" QZ_EXPORT Datum funcname(QZ_FUNCTION_ARGS);                        \
    extern "C" QZ_EXPORT const FunctionInfoRecord *CppConcat(qz_finfo_, funcname)(void); \
    const FunctionInfoRecord *CppConcat(qz_finfo_, funcname)(void)               \
    {                                                                            \
        static const FunctionInfoRecord info_v1 = {1};                           \
        return &info_v1;                                                         \
    }                                                                            \
    extern int no_such_variable

/*
 * The compatibility record of a module, returned by its "Qz_magic_func". The layout is fixed
 * (72 bytes, little-endian): a module built for another server is refused unless length is
 * 72 and bytes 4 to 55 (version to the end of abi_extra, padding included) equal the
 * server's byte for byte.
 */
typedef struct ModuleMagicBlock
{
    int32 length;              /* sizeof(ModuleMagicBlock) */
    int32 version;             /* server major version times 100 */
    int32 func_max_args;       /* FUNC_MAX_ARGS */
    int32 index_max_keys;      /* INDEX_MAX_KEYS */
    int32 namedatalen;         /* NAMEDATALEN */
    int32 float8_by_value;     /* 1: 8-byte floats are passed by value */
    char abi_extra[32];        /* edition string, zero-padded */
    const char *module_name;   /* optional, or null */
    const char *module_version; /* optional, or null */
} ModuleMagicBlock;

StaticAssertDecl(sizeof(ModuleMagicBlock) == 72, "the magic block is 72 bytes");
StaticAssertDecl(offsetof(ModuleMagicBlock, module_name) == 56,
                 "the compatibility part of the magic block is bytes 4 to 55");

#define QZ_MODULE_MAGIC_VERSION (QZ_MAJORVERSION_NUM * 100)
#define QZ_MODULE_ABI_EXTRA QZ_PRODUCT_NAME " for " QZ_EDITION " " QZ_MAJORVERSION

/* The magic block a module compiled against these headers carries; name and version given. */
#define QZ_MODULE_MAGIC_DATA(name, module_version_)                              \
    {                                                                            \
        (int32) sizeof(ModuleMagicBlock), QZ_MODULE_MAGIC_VERSION, FUNC_MAX_ARGS, \
            INDEX_MAX_KEYS, NAMEDATALEN, 1, QZ_MODULE_ABI_EXTRA, (name), (module_version_) \
    }

typedef const ModuleMagicBlock *(*ModuleMagicFunction)(void);

/* Put once in every module: defines the module's Qz_magic_func. */
#define QZ_MODULE_MAGIC_EXT(name, module_version_)                               \
    extern "C" QZ_EXPORT const ModuleMagicBlock *Qz_magic_func(void);            \
    const ModuleMagicBlock *Qz_magic_func(void)                                  \
    {                                                                            \
        static const ModuleMagicBlock magic_data = QZ_MODULE_MAGIC_DATA(name, module_version_); \
        return &magic_data;                                                      \
    }                                                                            \
    extern int no_such_variable
#define QZ_MODULE_MAGIC QZ_MODULE_MAGIC_EXT(nullptr, nullptr)

/* ----------------------------------------------------------------
 * Resolution of function identifiers
 * ----------------------------------------------------------------
 */
void fmgr_info(Oid function_id, FunctionLookup *lookup);
void fmgr_info_cxt(Oid function_id, FunctionLookup *lookup, MemoryContext context);
void fmgr_info_cxt_security(Oid function_id, FunctionLookup *lookup, MemoryContext context,
                            bool ignore_security);
void fmgr_info_copy(FunctionLookup *destination, const FunctionLookup *source,
                    MemoryContext context);

/* The identifier of the lowest built-in function whose symbol is name, or 0. */
Oid fmgr_internal_function(const char *name);

/*
 * The module (or null) and symbol that a call of the function would run, for just-in-time
 * compilation; both newly allocated.
 */
void fmgr_symbol(Oid function_id, char **module, char **symbol);

/* The checked information record of function name in a loaded library. */
const FunctionInfoRecord *fetch_finfo_record(void *library_handle, const char *function_name);

/* The wrapper installed as entry for security-definer functions and functions with SET. */
Datum fmgr_security_definer(QZ_FUNCTION_ARGS);

/* ----------------------------------------------------------------
 * Call families. None of them checks strictness: callers must not pass nulls. A null
 * result is an internal error.
 * ----------------------------------------------------------------
 */
Datum DirectFunctionCall1Coll(QzFunction func, Oid collation, Datum arg1);
Datum DirectFunctionCall2Coll(QzFunction func, Oid collation, Datum arg1, Datum arg2);
Datum DirectFunctionCall3Coll(QzFunction func, Oid collation, Datum arg1, Datum arg2,
                              Datum arg3);
Datum DirectFunctionCall4Coll(QzFunction func, Oid collation, Datum arg1, Datum arg2,
                              Datum arg3, Datum arg4);
Datum DirectFunctionCall5Coll(QzFunction func, Oid collation, Datum arg1, Datum arg2,
                              Datum arg3, Datum arg4, Datum arg5);
Datum DirectFunctionCall6Coll(QzFunction func, Oid collation, Datum arg1, Datum arg2,
                              Datum arg3, Datum arg4, Datum arg5, Datum arg6);
Datum DirectFunctionCall7Coll(QzFunction func, Oid collation, Datum arg1, Datum arg2,
                              Datum arg3, Datum arg4, Datum arg5, Datum arg6, Datum arg7);
Datum DirectFunctionCall8Coll(QzFunction func, Oid collation, Datum arg1, Datum arg2,
                              Datum arg3, Datum arg4, Datum arg5, Datum arg6, Datum arg7,
                              Datum arg8);
Datum DirectFunctionCall9Coll(QzFunction func, Oid collation, Datum arg1, Datum arg2,
                              Datum arg3, Datum arg4, Datum arg5, Datum arg6, Datum arg7,
                              Datum arg8, Datum arg9);

Datum CallerFInfoFunctionCall1(QzFunction func, FunctionLookup *lookup, Oid collation,
                               Datum arg1);
Datum CallerFInfoFunctionCall2(QzFunction func, FunctionLookup *lookup, Oid collation,
                               Datum arg1, Datum arg2);

Datum FunctionCall0Coll(FunctionLookup *lookup, Oid collation);
Datum FunctionCall1Coll(FunctionLookup *lookup, Oid collation, Datum arg1);
Datum FunctionCall2Coll(FunctionLookup *lookup, Oid collation, Datum arg1, Datum arg2);
Datum FunctionCall3Coll(FunctionLookup *lookup, Oid collation, Datum arg1, Datum arg2,
                        Datum arg3);
Datum FunctionCall4Coll(FunctionLookup *lookup, Oid collation, Datum arg1, Datum arg2,
                        Datum arg3, Datum arg4);
Datum FunctionCall5Coll(FunctionLookup *lookup, Oid collation, Datum arg1, Datum arg2,
                        Datum arg3, Datum arg4, Datum arg5);
Datum FunctionCall6Coll(FunctionLookup *lookup, Oid collation, Datum arg1, Datum arg2,
                        Datum arg3, Datum arg4, Datum arg5, Datum arg6);
Datum FunctionCall7Coll(FunctionLookup *lookup, Oid collation, Datum arg1, Datum arg2,
                        Datum arg3, Datum arg4, Datum arg5, Datum arg6, Datum arg7);
Datum FunctionCall8Coll(FunctionLookup *lookup, Oid collation, Datum arg1, Datum arg2,
                        Datum arg3, Datum arg4, Datum arg5, Datum arg6, Datum arg7,
                        Datum arg8);
Datum FunctionCall9Coll(FunctionLookup *lookup, Oid collation, Datum arg1, Datum arg2,
                        Datum arg3, Datum arg4, Datum arg5, Datum arg6, Datum arg7,
                        Datum arg8, Datum arg9);

Datum OidFunctionCall0Coll(Oid function_id, Oid collation);
Datum OidFunctionCall1Coll(Oid function_id, Oid collation, Datum arg1);
Datum OidFunctionCall2Coll(Oid function_id, Oid collation, Datum arg1, Datum arg2);
Datum OidFunctionCall3Coll(Oid function_id, Oid collation, Datum arg1, Datum arg2,
                           Datum arg3);
Datum OidFunctionCall4Coll(Oid function_id, Oid collation, Datum arg1, Datum arg2,
                           Datum arg3, Datum arg4);
Datum OidFunctionCall5Coll(Oid function_id, Oid collation, Datum arg1, Datum arg2,
                           Datum arg3, Datum arg4, Datum arg5);
Datum OidFunctionCall6Coll(Oid function_id, Oid collation, Datum arg1, Datum arg2,
                           Datum arg3, Datum arg4, Datum arg5, Datum arg6);
Datum OidFunctionCall7Coll(Oid function_id, Oid collation, Datum arg1, Datum arg2,
                           Datum arg3, Datum arg4, Datum arg5, Datum arg6, Datum arg7);
Datum OidFunctionCall8Coll(Oid function_id, Oid collation, Datum arg1, Datum arg2,
                           Datum arg3, Datum arg4, Datum arg5, Datum arg6, Datum arg7,
                           Datum arg8);
Datum OidFunctionCall9Coll(Oid function_id, Oid collation, Datum arg1, Datum arg2,
                           Datum arg3, Datum arg4, Datum arg5, Datum arg6, Datum arg7,
                           Datum arg8, Datum arg9);

/* The same without a collation. */
#define DirectFunctionCall1(func, a1) DirectFunctionCall1Coll(func, InvalidOid, a1)
#define DirectFunctionCall2(func, a1, a2) DirectFunctionCall2Coll(func, InvalidOid, a1, a2)
#define DirectFunctionCall3(func, a1, a2, a3) \
    DirectFunctionCall3Coll(func, InvalidOid, a1, a2, a3)
#define DirectFunctionCall4(func, a1, a2, a3, a4) \
    DirectFunctionCall4Coll(func, InvalidOid, a1, a2, a3, a4)
#define DirectFunctionCall5(func, a1, a2, a3, a4, a5) \
    DirectFunctionCall5Coll(func, InvalidOid, a1, a2, a3, a4, a5)
#define FunctionCall0(lookup) FunctionCall0Coll(lookup, InvalidOid)
#define FunctionCall1(lookup, a1) FunctionCall1Coll(lookup, InvalidOid, a1)
#define FunctionCall2(lookup, a1, a2) FunctionCall2Coll(lookup, InvalidOid, a1, a2)
#define FunctionCall3(lookup, a1, a2, a3) FunctionCall3Coll(lookup, InvalidOid, a1, a2, a3)
#define FunctionCall4(lookup, a1, a2, a3, a4) \
    FunctionCall4Coll(lookup, InvalidOid, a1, a2, a3, a4)
#define FunctionCall5(lookup, a1, a2, a3, a4, a5) \
    FunctionCall5Coll(lookup, InvalidOid, a1, a2, a3, a4, a5)
#define OidFunctionCall0(function_id) OidFunctionCall0Coll(function_id, InvalidOid)
#define OidFunctionCall1(function_id, a1) OidFunctionCall1Coll(function_id, InvalidOid, a1)
#define OidFunctionCall2(function_id, a1, a2) \
    OidFunctionCall2Coll(function_id, InvalidOid, a1, a2)
#define OidFunctionCall3(function_id, a1, a2, a3) \
    OidFunctionCall3Coll(function_id, InvalidOid, a1, a2, a3)

/* ----------------------------------------------------------------
 * Type input, output, receive and send calls (collation 0)
 * ----------------------------------------------------------------
 */
Datum InputFunctionCall(FunctionLookup *lookup, char *text, Oid io_param, int32 typmod);
bool InputFunctionCallSafe(FunctionLookup *lookup, char *text, Oid io_param, int32 typmod,
                           struct Node *escontext, Datum *result);
bool DirectInputFunctionCallSafe(QzFunction func, char *text, Oid io_param, int32 typmod,
                                 struct Node *escontext, Datum *result);
Datum OidInputFunctionCall(Oid function_id, char *text, Oid io_param, int32 typmod);
char *OutputFunctionCall(FunctionLookup *lookup, Datum value);
char *OidOutputFunctionCall(Oid function_id, Datum value);
Datum ReceiveFunctionCall(FunctionLookup *lookup, struct StringInfoData *buffer, Oid io_param,
                          int32 typmod);
Datum OidReceiveFunctionCall(Oid function_id, struct StringInfoData *buffer, Oid io_param,
                             int32 typmod);
bytea *SendFunctionCall(FunctionLookup *lookup, Datum value);
bytea *OidSendFunctionCall(Oid function_id, Datum value);

/* ----------------------------------------------------------------
 * Detoasting entry points (the expansion itself is access/detoast.h)
 * ----------------------------------------------------------------
 */
struct varlena *qz_detoast_datum(struct varlena *value);
struct varlena *qz_detoast_datum_copy(struct varlena *value);
struct varlena *qz_detoast_datum_slice(struct varlena *value, int32 first, int32 count);
struct varlena *qz_detoast_datum_packed(struct varlena *value);

/* ----------------------------------------------------------------
 * What a called function may learn about its call expression; 0 or false when unknown
 * ----------------------------------------------------------------
 */
Oid get_fn_expr_rettype(FunctionLookup *lookup);
Oid get_fn_expr_argtype(FunctionLookup *lookup, int argnum);
Oid get_call_expr_argtype(struct Node *expr, int argnum);
bool get_fn_expr_arg_stable(FunctionLookup *lookup, int argnum);
bool get_call_expr_arg_stable(struct Node *expr, int argnum);
bool get_fn_expr_variadic(FunctionLookup *lookup);
bool has_fn_opclass_options(FunctionLookup *lookup);
bytea *get_fn_opclass_options(FunctionLookup *lookup);
void set_fn_opclass_options(FunctionLookup *lookup, bytea *options);

/*
 * Aggregate support (executor/nodeAgg.cpp): 1 when the call comes from an Agg node and 2
 * from a WindowAgg node, with the memory a transition state must live in stored through
 * aggcontext (when given); 0 otherwise, with a null context.
 */
int AggCheckCallContext(FunctionCallRecord *fcinfo, MemoryContext *aggcontext);

/* Access check a language validator makes first; true or raises. */
bool CheckFunctionValidatorAccess(Oid validator_id, Oid function_id);

/* ----------------------------------------------------------------
 * Hooks, set by modules
 * ----------------------------------------------------------------
 */
typedef enum FunctionHookEvent
{
    FUNCTION_HOOK_START = 0,
    FUNCTION_HOOK_END = 1,
    FUNCTION_HOOK_ABORT = 2,
} FunctionHookEvent;

typedef bool (*needs_fmgr_hook_type)(Oid function_id);
typedef void (*fmgr_hook_type)(FunctionHookEvent event, FunctionLookup *lookup, Datum *arg);

extern QZ_EXPORT needs_fmgr_hook_type needs_fmgr_hook;
extern QZ_EXPORT fmgr_hook_type fmgr_hook;

/* ----------------------------------------------------------------
 * Module loader (dfmgr.cpp)
 * ----------------------------------------------------------------
 */
/* The file suffix of loadable libraries on this platform. */
#define DLSUFFIX ".so"

typedef struct LoadedModule LoadedModule;

void *load_external_function(const char *file_name, const char *function_name,
                             bool raise_if_missing, void **library_handle);
void *lookup_external_function(void *library_handle, const char *function_name);
void load_file(const char *file_name, bool restricted);
char *find_in_path(const char *base_name, const char *path, const char *setting_name,
                   const char *macro, const char *macro_value);
char *substitute_path_macro(const char *text, const char *macro, const char *macro_value);
void **find_rendezvous_variable(const char *variable_name);
Size EstimateLibraryStateSpace(void);
void SerializeLibraryState(Size maximum_size, char *destination);
void RestoreLibraryState(char *source);
LoadedModule *get_first_loaded_module(void);
LoadedModule *get_next_loaded_module(LoadedModule *module);
void get_loaded_module_details(LoadedModule *module, const char **path, const char **name,
                               const char **version);

/* The setting dynamic_library_path: where libraries named without a directory are found. */
extern QZ_EXPORT char *Dynamic_library_path;

#endif /* FMGR_H */
