/*
 * utils/fmgrtab.h
 *    The built-in function table: every SQL-callable function compiled into the server, in
 *    ascending identifier order, with an index from identifier to row.
 *
 * The table, the index and the two counts are generated at build time from the function
 * catalog's bootstrap rows (catalog/qz_proc.dat, rows of language internal), so the fast
 * path of the function manager, which fills a lookup record from a row without reading the
 * catalog, agrees with the catalog by construction. A row whose implementing function is
 * not part of the server yet points at a function that raises "not implemented yet".
 *
 * Invariants: identifiers strictly ascend; rows that share a symbol share the entry;
 * fmgr_builtin_oid_index has fmgr_last_builtin_oid + 1 elements, and exactly
 * fmgr_nbuiltins of them differ from InvalidOidBuiltinMapping.
 */
#ifndef UTILS_FMGRTAB_H
#define UTILS_FMGRTAB_H

#include "fmgr.h"

typedef struct BuiltinFunction
{
    Oid id;                  /* function identifier */
    int16 arg_count;         /* declared arguments */
    bool is_strict;          /* never called with a null argument */
    bool returns_set;        /* set-returning */
    const char *symbol_name; /* C name of the implementing function (the catalog's prosrc) */
    QzFunction entry;        /* its address */
} BuiltinFunction;

extern QZ_EXPORT const BuiltinFunction fmgr_builtins[];
extern QZ_EXPORT const int32 fmgr_nbuiltins;
extern QZ_EXPORT const Oid fmgr_last_builtin_oid;

/* Element i is the position of the row with identifier i, or InvalidOidBuiltinMapping. */
#define InvalidOidBuiltinMapping QZ_UINT16_MAX
extern QZ_EXPORT const uint16 fmgr_builtin_oid_index[];

/* The row with this identifier, or null when it is not built in. Constant time. */
const BuiltinFunction *fmgr_isbuiltin(Oid id);

/* The lowest-identifier row whose symbol is name, or null. A linear scan. */
const BuiltinFunction *fmgr_lookupByName(const char *name);

/* What the table's rows run for functions the server does not implement yet. */
qz_noreturn void fmgr_builtin_not_implemented(const char *symbol_name);

#endif /* UTILS_FMGRTAB_H */
