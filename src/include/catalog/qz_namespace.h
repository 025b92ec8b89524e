/*
 * catalog/qz_namespace.h
 *    Schemas: one row per schema.
 *
 * PLACEHOLDER until the system catalog exists: the fixed-width columns the caches read, and
 * the creation of a schema row (qz_namespace.cpp).
 */
#ifndef CATALOG_QZ_NAMESPACE_H
#define CATALOG_QZ_NAMESPACE_H

#define NamespaceRelationId ((Oid) 2615)
#define NamespaceOidIndexId ((Oid) 2685)

#define Anum_qz_namespace_oid 1
#define Anum_qz_namespace_nspname 2
#define Anum_qz_namespace_nspowner 3

typedef struct FormData_qz_namespace
{
    Oid oid;
    NameData nspname;
    Oid nspowner;
} FormData_qz_namespace;

typedef FormData_qz_namespace *Form_qz_namespace;

/* Inserts a schema row and returns its OID; a temporary schema gets no privileges. */
Oid NamespaceCreate(const char *nspName, Oid ownerId, bool isTemp);

#endif /* CATALOG_QZ_NAMESPACE_H */
