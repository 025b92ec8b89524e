/*
 * parser/parse_type.h
 *    Type names of SQL text turned into types: the lookups by TypeName (qualified or along
 *    the search path, array bounds, %TYPE column references, type modifiers) and the display
 *    of a TypeName in messages.
 *
 * A Type is a reference into the catalog cache that the receiver releases with
 * ReleaseSysCache.
 */
#ifndef PARSER_PARSE_TYPE_H
#define PARSER_PARSE_TYPE_H

#include "access/htup.h"
#include "nodes/qz_list.h"
#include "parser/parse_node.h"

struct ColumnDef;
struct TypeName;

typedef HeapTuple Type;

/* The type row and typmod, or null (typmod -1) when missing and missing_ok. */
Type LookupTypeName(ParseState *pstate, const struct TypeName *typeName, int32 *typmod_p,
                    bool missing_ok);
/* The same, with temporary types found along the search path only when temp_ok. */
Type LookupTypeNameExtended(ParseState *pstate, const struct TypeName *typeName,
                            int32 *typmod_p, bool temp_ok, bool missing_ok);
/* The type's OID, shell types included; 0 when missing and missing_ok. */
Oid LookupTypeNameOid(ParseState *pstate, const struct TypeName *typeName, bool missing_ok);
/* The row of a type that exists and is no shell; anything else is an ERROR. */
Type typenameType(ParseState *pstate, const struct TypeName *typeName, int32 *typmod_p);
Oid typenameTypeId(ParseState *pstate, const struct TypeName *typeName);
void typenameTypeIdAndMod(ParseState *pstate, const struct TypeName *typeName, Oid *typeid_p,
                          int32 *typmod_p);

/* Accessors on a type row. */
Oid typeTypeId(Type tp);
int16 typeLen(Type t);
bool typeByVal(Type t);
/* A copy of the type's name. */
char *typeTypeName(Type t);
/* The relation of a composite type, 0 for others. */
Oid typeTypeRelid(Type typ);
Oid typeTypeCollation(Type typ);
/* The value of the text string (or null) under the type's input function and the typmod. */
Datum stringTypeDatum(Type tp, char *string, int32 atttypmod);

/* The row of a type by OID (the caller releases it); a missing row is an ERROR. */
Type typeidType(Oid id);
/* The relation of a composite type, 0 for other types. */
Oid typeidTypeRelid(Oid type_id);
/* The same after following domains down to their base type. */
Oid typeOrDomainTypeRelid(Oid type_id);

/* The collation a qualified name names; a missing one is an ERROR positioned at location. */
Oid LookupCollation(ParseState *pstate, List *collnames, int location);
/*
 * The collation of a column definition of the given type: its COLLATE clause, its
 * precomputed collation or the type's default; an ERROR when the type is not collatable.
 */
Oid GetColumnDefCollation(ParseState *pstate, const struct ColumnDef *coldef, Oid typeOid);

/*
 * A type name read from a string. A string that is blank or names a SETOF type is the soft
 * error "invalid type name" (thrown when escontext is null); a syntax error always throws.
 */
struct TypeName *typeStringToTypeName(const char *str, struct Node *escontext);
/*
 * The type and typmod a type-name string names; false after a soft error (missing or shell
 * type, invalid name). Without escontext every failure throws.
 */
bool parseTypeString(const char *str, Oid *typeid_p, int32 *typmod_p, struct Node *escontext);

/* The type name as written, for messages: dotted names, "%TYPE", "[]"; no modifiers. */
char *TypeNameToString(const struct TypeName *typeName);
/* The texts of a TypeName list joined by ',' without blanks. */
char *TypeNameListToString(List *typenames);

#endif /* PARSER_PARSE_TYPE_H */
