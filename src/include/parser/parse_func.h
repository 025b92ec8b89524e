/*
 * parser/parse_func.h
 *    Routines found by name and exact signature, as commands that name a routine with its
 *    argument types need them, and the signature texts of messages.
 */
#ifndef PARSER_PARSE_FUNC_H
#define PARSER_PARSE_FUNC_H

#include "catalog/objecttype_ids.h"
#include "nodes/qz_list.h"

struct ObjectWithArgs;

/*
 * The function (never a procedure) named funcname taking exactly argtypes (nargs of them;
 * -1: any count, then the name must be unique). Missing with missing_ok gives the invalid
 * OID; an ambiguous name is an ERROR even with missing_ok.
 */
Oid LookupFuncName(List *funcname, int nargs, const Oid *argtypes, bool missing_ok);

/*
 * The routine func names, for objtype OBJTYPE_AGGREGATE, OBJTYPE_FUNCTION,
 * OBJTYPE_PROCEDURE or OBJTYPE_ROUTINE; a routine of another kind is an ERROR. Missing
 * (routine or argument type) with missing_ok gives the invalid OID; ambiguity is an ERROR.
 */
Oid LookupFuncWithArgs(ObjectType objtype, struct ObjectWithArgs *func, bool missing_ok);

/* "name(type, type, argname => type)" for messages; the last list_length(argnames) named. */
const char *func_signature_string(List *funcname, int nargs, List *argnames,
                                  const Oid *argtypes);
const char *funcname_signature_string(const char *funcname, int nargs, List *argnames,
                                      const Oid *argtypes);

#endif /* PARSER_PARSE_FUNC_H */
