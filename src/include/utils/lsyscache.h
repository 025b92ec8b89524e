/*
 * utils/lsyscache.h
 *    Small catalog lookups: single properties of types, relations, operators, functions and
 *    operator classes. Each reads one row through the system caches and holds no reference
 *    when it returns.
 *
 * PLACEHOLDER for callers without catalogs: rows registered through the
 * placeholder_catalog_* functions below answer the lookups of types, relations, schemas and
 * operator and function names before the system caches are asked (tests register the few
 * rows they need; server code registers none).
 */
#ifndef UTILS_LSYSCACHE_H
#define UTILS_LSYSCACHE_H

#include "access/attnum.h"
#include "access/htup.h"

/* The type's kind letter (catalog/qz_type.h), or '\0' when there is no such type. */
char get_typtype(Oid type_id);
/* The base type of a domain, through nested domains; the type itself otherwise. */
Oid getBaseType(Oid type_id);
/* The array type over an element type, the element type of an array type, 0 when none. */
Oid get_array_type(Oid type_id);
Oid get_element_type(Oid type_id);
/* The element type of an array type or of a domain over one, 0 when none. */
Oid get_base_element_type(Oid type_id);
/* The subtype of a range type, the multirange of a range, the range of a multirange. */
Oid get_range_subtype(Oid range_type);
Oid get_range_multirange(Oid range_type);
Oid get_multirange_range(Oid multirange_type);
/* The default collation of a type, 0 when it is not collatable or does not exist. */
Oid get_typcollation(Oid type_id);
/* Storage properties of a type; ERROR for a type that does not exist. */
void get_typlenbyval(Oid type_id, int16 *length, bool *by_value);
void get_typlenbyvalalign(Oid type_id, int16 *length, bool *by_value, char *align);
/* The type's default storage strategy ('p', 'e', 'm' or 'x'); 'p' when it does not exist. */
char get_typstorage(Oid type_id);
/* The row type of a relation; 0 when it has none or does not exist. */
Oid get_rel_type_id(Oid relid);
/* A copy of the relation's name, or null when it does not exist. */
char *get_rel_name(Oid relid);
/* Record, composite, or a domain over a composite type (through nested domains). */
bool type_is_rowtype(Oid type_id);
/* Copies of an operator's and a function's name, or null when they do not exist. */
char *get_opname(Oid operator_id);
char *get_func_name(Oid function_id);
/* A copy of the schema's name, or null when it does not exist. */
char *get_namespace_name(Oid namespace_id);
/* The implementing function of an operator, 0 when the operator does not exist. */
Oid get_opcode(Oid operator_id);
/* The array type over the type, the type itself when it is an ordinary array type, or 0. */
Oid get_promoted_array_type(Oid type_id);
/* The type's input function and the type its second argument names; ERROR when missing. */
void getTypeInputInfo(Oid type, Oid *typInput, Oid *typIOParam);
/* The type's output function and whether it is a variable-length by-reference type. */
void getTypeOutputInfo(Oid type, Oid *typOutput, bool *typIsVarlena);

/* The type's binary send function and whether it is a variable-length by-reference type. */
void getTypeBinaryOutputInfo(Oid type, Oid *typSend, bool *typIsVarlena);
/*
 * The base type of a domain, through nested domains, and in *typmod the typmod the domain
 * applies to it; the type itself (typmod unchanged) when it is not a domain.
 */
Oid getBaseTypeAndTypmod(Oid type_id, int32 *typmod);

/* The support procedure of the operator family for the types, 0 when there is none. */
Oid get_opfamily_proc(Oid opfamily, Oid lefttype, Oid righttype, int16 procnum);
/* The family's operator of that strategy for the types, 0 when there is none. */
Oid get_opfamily_member(Oid opfamily, Oid lefttype, Oid righttype, int16 strategy);

/* The operator class of the index's column (1-based), 0 when there is no such index. */
Oid get_index_column_opclass(Oid index_id, int attno);

/* The type's length (-1 variable, -2 C string), 0 when it does not exist. */
int16 get_typlen(Oid type_id);
/* The typical width in bytes of a value of the type with that typmod, for estimates. */
int32 get_typavgwidth(Oid type_id, int32 typmod);

/* Operator properties; 0 when the operator does not exist. */
Oid get_op_rettype(Oid operator_id);
Oid get_commutator(Oid operator_id);
Oid get_negator(Oid operator_id);
Oid get_oprrest(Oid operator_id);
Oid get_oprjoin(Oid operator_id);
/* The operator's input types; ERROR when it does not exist. */
void op_input_types(Oid operator_id, Oid *left_type, Oid *right_type);
/* The strictness and volatility of the implementing function; ERROR without one. */
bool op_strict(Oid operator_id);
char op_volatile(Oid operator_id);

/* Function properties; 0 when the function does not exist. */
Oid get_func_namespace(Oid function_id);
Oid get_func_support(Oid function_id);
/* Function properties; ERROR when the function does not exist. */
Oid get_func_rettype(Oid function_id);
int get_func_nargs(Oid function_id);
/* The result type, and a new array of the argument types with their count. */
Oid get_func_signature(Oid function_id, Oid **argument_types, int *argument_count);
Oid get_func_variadictype(Oid function_id);
bool get_func_retset(Oid function_id);
char get_func_prokind(Oid function_id);
bool get_func_leakproof(Oid function_id);
bool func_strict(Oid function_id);
char func_volatile(Oid function_id);
char func_parallel(Oid function_id);

/* Operator-class properties; ERROR when the class does not exist. */
Oid get_opclass_family(Oid opclass_id);
Oid get_opclass_input_type(Oid opclass_id);
Oid get_opclass_method(Oid opclass_id);
/* The class's family and input type; false when the class does not exist. */
bool get_opclass_opfamily_and_input_type(Oid opclass_id, Oid *family, Oid *input_type);

/* More type properties; the neutral answer when the type does not exist. */
bool get_typbyval(Oid type_id);
bool get_typisdefined(Oid type_id);
Oid get_typmodin(Oid type_id);
Oid get_typ_typrelid(Oid type_id);
/* The subscript handler, and the element type into *element_type when given. */
Oid get_typsubscript(Oid type_id, Oid *element_type);
/* The type's category letter and preferred flag; ERROR when it does not exist. */
void get_type_category_preferred(Oid type_id, char *category, bool *preferred);
bool type_is_collatable(Oid type_id);
bool type_is_enum(Oid type_id);
bool type_is_range(Oid type_id);
bool type_is_multirange(Oid type_id);
/* The parameter a type's input function takes: the element type, or the type itself. */
Oid getTypeIOParam(HeapTuple type_tuple);
/* The type's binary receive function and its I/O parameter; ERROR when missing. */
void getTypeBinaryInputInfo(Oid type, Oid *typReceive, Oid *typIOParam);
Oid get_range_collation(Oid range_type);

/* The operator at that strategy of the family for the types, 0 when there is none. */
Oid get_opfamily_member(Oid opfamily, Oid lefttype, Oid righttype, int16 strategy);

/* ---- Operator families ---- */

enum CompareType : int32;
struct List;
struct Node;

/* One way an index can use an operator: its family, compare type and input types. */
typedef struct OperatorIndexUse
{
    Oid opfamily_id;
    int32 cmptype; /* a CompareType */
    Oid oplefttype;
    Oid oprighttype;
} OperatorIndexUse;

/* The family, input type and compare type of an ordering operator; false when none. */
bool get_ordering_op_properties(Oid opno, Oid *opfamily, Oid *opcintype,
                                enum CompareType *cmptype);
Oid get_equality_op_for_ordering_op(Oid opno, bool *reverse);
Oid get_ordering_op_for_equality_op(Oid opno, bool use_lhs_type);
/* Families in which the operator is an ordering-capable equality (a List of OIDs). */
struct List *get_mergejoin_opfamilies(Oid opno);
/* A List of OperatorIndexUse; for an inequality, its negator's equalities as not-equal. */
struct List *get_op_index_interpretation(Oid opno);
Oid get_opfamily_method(Oid opfamily);
char *get_opfamily_name(Oid opfamily, bool missing_ok);
Oid get_opfamily_member_for_cmptype(Oid opfamily, Oid lefttype, Oid righttype,
                                    enum CompareType cmptype);
bool op_in_opfamily(Oid opno, Oid opfamily);
int get_op_opfamily_strategy(Oid opno, Oid opfamily);
Oid get_op_opfamily_sortfamily(Oid opno, Oid opfamily);
void get_op_opfamily_properties(Oid opno, Oid opfamily, bool ordering, int *strategy,
                                Oid *lefttype, Oid *righttype);
bool equality_ops_are_compatible(Oid opno1, Oid opno2);
bool comparison_ops_are_compatible(Oid opno1, Oid opno2);
bool get_compatible_hash_operators(Oid opno, Oid *lhs_opno, Oid *rhs_opno);
bool get_op_hash_functions(Oid opno, Oid *lhs_procno, Oid *rhs_procno);
bool op_mergejoinable(Oid opno, Oid inputtype);
bool op_hashjoinable(Oid opno, Oid inputtype);

/* ---- Type I/O and defaults ---- */

typedef enum IOFuncSelector
{
    IOFunc_input = 0,
    IOFunc_output = 1,
    IOFunc_receive = 2,
    IOFunc_send = 3,
} IOFuncSelector;

void get_type_io_data(Oid typid, IOFuncSelector which_func, int16 *typlen, bool *typbyval,
                      char *typalign, char *typdelim, Oid *typioparam, Oid *func);
/* The type's default expression, or null when it has none. */
struct Node *get_typdefault(Oid typid);
/* The routines of the type's subscript handler, or null without one. */
const struct SubscriptRoutines *getSubscriptingRoutines(Oid typid, Oid *typelemp);

/* ---- Relations and columns ---- */

Oid get_rel_namespace(Oid relid);
char get_rel_relkind(Oid relid);
bool get_rel_relispartition(Oid relid);
Oid get_rel_tablespace(Oid relid);
char get_rel_persistence(Oid relid);
Oid get_rel_relam(Oid relid);
Oid get_relname_relid(const char *relname, Oid relnamespace);
char *get_attname(Oid relid, AttrNumber attnum, bool missing_ok);
AttrNumber get_attnum(Oid relid, const char *attname);
Oid get_atttype(Oid relid, AttrNumber attnum);
void get_atttypetypmodcoll(Oid relid, AttrNumber attnum, Oid *typid, int32 *typmod,
                           Oid *collid);
char get_attgenerated(Oid relid, AttrNumber attnum);
/* A copy of the column's options array, or (Datum) 0 when it has none. */
Datum get_attoptions(Oid relid, int16 attnum);

/* ---- Statistics ---- */

/* One statistics slot of a column, filled by get_attstatsslot. */
typedef struct AttStatsSlot
{
    Oid slot_operator;
    Oid slot_collation;
    Oid value_type;
    Datum *values;
    int32 value_count;
    float4 *numbers;  /* points into numbers_array */
    int32 number_count;
    void *values_array; /* kept while by-reference values point into it */
    void *numbers_array;
} AttStatsSlot;

#define SLOT_WANT_VALUES 0x1
#define SLOT_WANT_NUMBERS 0x2

typedef int32 (*get_attavgwidth_hook_type)(Oid relid, AttrNumber attnum);
extern QZ_EXPORT get_attavgwidth_hook_type get_attavgwidth_hook;

int32 get_attavgwidth(Oid relid, AttrNumber attnum);
bool get_attstatsslot(AttStatsSlot *sslot, HeapTuple statstuple, int reqkind, Oid reqop,
                      int flags);
void free_attstatsslot(AttStatsSlot *sslot);

/* ---- Other catalogs ---- */

Oid get_cast_oid(Oid sourcetypeid, Oid targettypeid, bool missing_ok);
char *get_collation_name(Oid colloid);
bool get_collation_isdeterministic(Oid colloid);
char *get_constraint_name(Oid conoid);
char get_constraint_type(Oid conoid);
Oid get_constraint_index(Oid conoid);
bool get_index_isvalid(Oid index_oid);
bool get_index_isclustered(Oid index_oid);
bool get_index_isreplident(Oid index_oid);
char *get_language_name(Oid langoid, bool missing_ok);
char *get_namespace_name_or_temp(Oid nspid);
Oid get_publication_oid(const char *pubname, bool missing_ok);
char *get_publication_name(Oid pubid, bool missing_ok);
Oid get_subscription_oid(const char *subname, bool missing_ok);
char *get_subscription_name(Oid subid, bool missing_ok);
Oid get_transform_fromsql(Oid typid, Oid langid, struct List *trftypes);
Oid get_transform_tosql(Oid typid, Oid langid, struct List *trftypes);

/* ----------------------------------------------------------------
 * PLACEHOLDER: the rows the lookups read until the catalogs exist.
 * ----------------------------------------------------------------
 */
typedef struct PlaceholderTypeRow
{
    Oid oid;
    const char *name;        /* the name format_type_be shows */
    int16 typlen;
    bool typbyval;
    char typtype;            /* 'b' base, 'c' composite, 'd' domain, 'p' pseudo ... */
    bool typisdefined;       /* false for a shell type */
    Oid typelem;             /* element type of an array type, else 0 */
    Oid typarray;            /* the array type over this type, or 0 */
    bool standard_subscript; /* subscripted by the standard array handler */
    Oid typbasetype;         /* base type of a domain */
    Oid typcollation;
    Oid typinput;
    Oid typoutput;
    char typalign;           /* 'c', 's', 'i' or 'd'; 0 reads as 'i' */
    char typstorage;         /* 'p', 'e', 'm' or 'x'; 0 reads as 'p' */
    Oid typsend;             /* binary output function, 0 when none */
    int32 typtypmod;         /* a domain's base-type typmod */
} PlaceholderTypeRow;

/* Registers a copy of the row (a later row of the same OID replaces it). */
void placeholder_catalog_add_type(const PlaceholderTypeRow *row);
/* The names are kept as pointers: the caller keeps them alive. */
void placeholder_catalog_add_relation(Oid relid, const char *name, Oid reltype);
void placeholder_catalog_add_operator(Oid opno, const char *name, Oid opcode);
void placeholder_catalog_add_function(Oid funcid, const char *name);
void placeholder_catalog_add_namespace(Oid nspid, const char *name);
/* Operator-family members: an operator (strategy) or a support procedure (procnum). */
void placeholder_catalog_add_opfamily_member(Oid opfamily, Oid lefttype, Oid righttype,
                                             int16 strategy, Oid opno);
void placeholder_catalog_add_opfamily_proc(Oid opfamily, Oid lefttype, Oid righttype,
                                           int16 procnum, Oid procedure);
/* Forgets every registered row. */
void placeholder_catalog_clear(void);
/* The registered row of a type, or null. */
const PlaceholderTypeRow *placeholder_catalog_type(Oid type_id);

#endif /* UTILS_LSYSCACHE_H */
