/*
 * catalog/qz_proc.h
 *    The function catalog: the fixed-width part of a row and the column numbers.
 *
 * The 30 columns in their order; the fixed-width ones (up to proargtypes) are read through
 * the struct, the others through the system cache. Rows are written by qz_proc.cpp.
 */
#ifndef CATALOG_QZ_PROC_H
#define CATALOG_QZ_PROC_H

#include "utils/array.h"

#define ProcedureRelationId 1255

typedef struct FormData_qz_proc
{
    Oid oid;
    NameData proname;
    Oid pronamespace;
    Oid proowner;
    Oid prolang;
    float4 procost;
    float4 prorows;
    Oid provariadic;
    Oid prosupport;
    char prokind;
    bool prosecdef;
    bool proleakproof;
    bool proisstrict;
    bool proretset;
    char provolatile;
    char proparallel;
    int16 pronargs;
    int16 pronargdefaults;
    Oid prorettype;
    oidvector proargtypes; /* the last fixed-width column */
} FormData_qz_proc;

typedef FormData_qz_proc *Form_qz_proc;

#define Anum_qz_proc_oid 1
#define Anum_qz_proc_proname 2
#define Anum_qz_proc_pronamespace 3
#define Anum_qz_proc_proowner 4
#define Anum_qz_proc_prolang 5
#define Anum_qz_proc_procost 6
#define Anum_qz_proc_prorows 7
#define Anum_qz_proc_provariadic 8
#define Anum_qz_proc_prosupport 9
#define Anum_qz_proc_prokind 10
#define Anum_qz_proc_prosecdef 11
#define Anum_qz_proc_proleakproof 12
#define Anum_qz_proc_proisstrict 13
#define Anum_qz_proc_proretset 14
#define Anum_qz_proc_provolatile 15
#define Anum_qz_proc_proparallel 16
#define Anum_qz_proc_pronargs 17
#define Anum_qz_proc_pronargdefaults 18
#define Anum_qz_proc_prorettype 19
#define Anum_qz_proc_proargtypes 20
#define Anum_qz_proc_proallargtypes 21
#define Anum_qz_proc_proargmodes 22
#define Anum_qz_proc_proargnames 23
#define Anum_qz_proc_proargdefaults 24
#define Anum_qz_proc_protrftypes 25
#define Anum_qz_proc_prosrc 26
#define Anum_qz_proc_probin 27
#define Anum_qz_proc_prosqlbody 28
#define Anum_qz_proc_proconfig 29
#define Anum_qz_proc_proacl 30
#define Natts_qz_proc 30

/* Routine kinds. */
#define PROKIND_FUNCTION 'f'
#define PROKIND_AGGREGATE 'a'
#define PROKIND_WINDOW 'w'
#define PROKIND_PROCEDURE 'p'

/* Parameter modes. */
#define PROARGMODE_IN 'i'
#define PROARGMODE_OUT 'o'
#define PROARGMODE_INOUT 'b'
#define PROARGMODE_VARIADIC 'v'
#define PROARGMODE_TABLE 't'

#include "catalog/objectaddress.h"

struct List;
struct Node;

/*
 * Creates a routine's row, or replaces the existing one of that name, input types and schema
 * when replace is set and the definitions are compatible; records its dependencies and runs
 * the language's validator (0: none). The array arguments are array datums or null pointers.
 */
ObjectAddress ProcedureCreate(const char *procedureName, Oid procNamespace, bool replace,
                              bool returnsSet, Oid returnType, Oid proowner,
                              Oid languageObjectId, Oid languageValidator, const char *prosrc,
                              const char *probin, struct Node *prosqlbody, char prokind,
                              bool security_definer, bool isLeakProof, bool isStrict,
                              char volatility, char parallel, oidvector *parameterTypes,
                              Datum allParameterTypes, Datum parameterModes,
                              Datum parameterNames, struct List *parameterDefaults,
                              Datum trftypes, struct List *trfoids, Datum proconfig,
                              Oid prosupport, float4 procost, float4 prorows);

/*
 * From an error-context callback while a report is open: moves a cursor position inside the
 * routine body prosrc onto the statement the active portal runs (where the body appears in
 * it once, quoted), or else reports it against the body as an internal query. False when the
 * report has no position.
 */
bool function_parse_error_transpose(const char *prosrc);

/* The OIDs of an oid array, in order. */
struct List *oid_array_to_list(Datum datum);

#endif /* CATALOG_QZ_PROC_H */
