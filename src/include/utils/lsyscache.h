/*
 * utils/lsyscache.h
 *    Small catalog lookups: single properties of types, relations, operators and functions.
 *
 * PLACEHOLDER until the catalogs and their caches exist. The lookups read rows that their
 * callers register through the placeholder_catalog_* functions below (tests register the few
 * rows they need); an object without a registered row is answered as one that does not exist
 * (0, false, null, or the "cache lookup failed" error where the lookup requires the row).
 */
#ifndef UTILS_LSYSCACHE_H
#define UTILS_LSYSCACHE_H

/* The type's stored length and by-value flag; ERROR for a type that does not exist. */
void get_typlenbyval(Oid typid, int16 *typlen, bool *typbyval);
/* The type's default collation; 0 when it is not collatable or does not exist. */
Oid get_typcollation(Oid typid);
/* The row type of a relation; 0 when it has none or does not exist. */
Oid get_rel_type_id(Oid relid);
/* A copy of the relation's name, or null when it does not exist. */
char *get_rel_name(Oid relid);
/* Record, composite, or a domain over a composite type (through nested domains). */
bool type_is_rowtype(Oid typid);
/* Copies of an operator's and a function's name, or null when they do not exist. */
char *get_opname(Oid opno);
char *get_func_name(Oid funcid);
/* The function implementing an operator; 0 when the operator does not exist. */
Oid get_opcode(Oid opno);
/* The array type over the type, the type itself when it is an ordinary array type, or 0. */
Oid get_promoted_array_type(Oid typid);
/* The type's input function and the type its second argument names; ERROR when missing. */
void getTypeInputInfo(Oid type, Oid *typInput, Oid *typIOParam);
/* The type's output function and whether it is a variable-length by-reference type. */
void getTypeOutputInfo(Oid type, Oid *typOutput, bool *typIsVarlena);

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
} PlaceholderTypeRow;

/* Registers a copy of the row (a later row of the same OID replaces it). */
void placeholder_catalog_add_type(const PlaceholderTypeRow *row);
/* The names are kept as pointers: the caller keeps them alive. */
void placeholder_catalog_add_relation(Oid relid, const char *name, Oid reltype);
void placeholder_catalog_add_operator(Oid opno, const char *name, Oid opcode);
void placeholder_catalog_add_function(Oid funcid, const char *name);
/* Forgets every registered row. */
void placeholder_catalog_clear(void);
/* The registered row of a type, or null. */
const PlaceholderTypeRow *placeholder_catalog_type(Oid typid);

#endif /* UTILS_LSYSCACHE_H */
