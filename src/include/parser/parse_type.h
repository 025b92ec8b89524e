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

/* The OID of a type row. */
Oid typeTypeId(Type tp);
/* The relation of a composite type, following domains to their base type; 0 for others. */
Oid typeOrDomainTypeRelid(Oid type_id);

/* The type name as written, for messages: dotted names, "%TYPE", "[]"; no modifiers. */
char *TypeNameToString(const struct TypeName *typeName);
/* The texts of a TypeName list joined by ',' without blanks. */
char *TypeNameListToString(List *typenames);

#endif /* PARSER_PARSE_TYPE_H */
