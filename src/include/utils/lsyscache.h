/*
 * utils/lsyscache.h
 *    Small catalog lookups: single properties of types, operators and functions.
 *
 * PLACEHOLDER until the catalog caches exist: there is no catalog, so every lookup finds no
 * row and answers as it does for an object that does not exist (0, '\0', null, or the
 * "cache lookup failed" error where the lookup requires the row).
 */
#ifndef UTILS_LSYSCACHE_H
#define UTILS_LSYSCACHE_H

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
/* The default collation of a type, 0 when it is not collatable. */
Oid get_typcollation(Oid type_id);
/* Storage properties of a type. */
void get_typlenbyvalalign(Oid type_id, int16 *length, bool *by_value, char *align);
/* The implementing function of an operator, 0 when none. */
Oid get_opcode(Oid operator_id);
/* The name of a function, newly allocated, or null. */
char *get_func_name(Oid function_id);

#endif /* UTILS_LSYSCACHE_H */
