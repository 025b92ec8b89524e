/*
 * catalog/namespace.h
 *    Name lookup along the search path.
 *
 * PLACEHOLDER until the system catalog exists: only the conversion lookup that client
 * encoding conversion uses and the building of a relation reference from a qualified name.
 */
#ifndef CATALOG_NAMESPACE_H
#define CATALOG_NAMESPACE_H

#include "nodes/expr_nodes.h"

/*
 * The default conversion procedure from for_encoding to to_encoding along the active search
 * path (the temporary schema excluded); InvalidOid when there is none.
 */
Oid FindDefaultConversionProc(int32 for_encoding, int32 to_encoding);

/* A relation reference from one to three names (relation, schema.relation, catalog.schema.relation). */
RangeVar *makeRangeVarFromNameList(const List *names);

#endif /* CATALOG_NAMESPACE_H */
