/*
 * utils/regproc.h
 *    Object-name types and the parsing of qualified names.
 *
 * PLACEHOLDER until the object-name types exist: only the splitting of a qualified name and
 * the signature text of a routine (see regproc.cpp).
 */
#ifndef UTILS_REGPROC_H
#define UTILS_REGPROC_H

#include "nodes/qz_list.h"

/*
 * Splits a dot-separated, possibly quoted name into a list of String nodes; bad syntax is
 * reported as "invalid name syntax" into escontext, or raised without one.
 */
List *stringToQualifiedNameList(const char *string, struct Node *escontext);

/* The routine's name with its parenthesised argument types. */
char *format_procedure(Oid procedure_oid);

#endif /* UTILS_REGPROC_H */
