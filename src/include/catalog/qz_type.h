/*
 * catalog/qz_type.h
 *    Types: the identifiers of the built-in types.
 *
 * PLACEHOLDER until the system catalog exists: the types that the runtime core builds
 * values of.
 */
#ifndef CATALOG_QZ_TYPE_H
#define CATALOG_QZ_TYPE_H

#define TEXTOID ((Oid) 25)
#define TEXTARRAYOID ((Oid) 1009)

#endif /* CATALOG_QZ_TYPE_H */
