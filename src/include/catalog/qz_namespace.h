/*
 * catalog/qz_namespace.h
 *    Schemas: one row per schema.
 *
 * PLACEHOLDER until the system catalog exists: the fixed-width columns the caches read.
 */
#ifndef CATALOG_QZ_NAMESPACE_H
#define CATALOG_QZ_NAMESPACE_H

#define NamespaceRelationId ((Oid) 2615)

typedef struct FormData_qz_namespace
{
    Oid oid;
    NameData nspname;
    Oid nspowner;
} FormData_qz_namespace;

typedef FormData_qz_namespace *Form_qz_namespace;

#endif /* CATALOG_QZ_NAMESPACE_H */
