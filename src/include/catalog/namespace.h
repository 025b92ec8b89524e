/*
 * catalog/namespace.h
 *    Name lookup along the search path.
 *
 * PLACEHOLDER until the system catalog subsystem exists: only the building of a relation
 * reference from a qualified name.
 */
#ifndef CATALOG_NAMESPACE_H
#define CATALOG_NAMESPACE_H

#include "nodes/expr_nodes.h"

/* A relation reference from one to three names (relation, schema.relation, catalog.schema.relation). */
RangeVar *makeRangeVarFromNameList(const List *names);

#endif /* CATALOG_NAMESPACE_H */
