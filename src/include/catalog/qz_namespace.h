/*
 * catalog/qz_namespace.h
 *    Schemas: one row per schema, and the creation of a schema's row.
 *
 * The privileges (nspacl) follow the fixed-width columns and are read through the
 * descriptor; they are null while no privilege has been granted or defaulted.
 */
#ifndef CATALOG_QZ_NAMESPACE_H
#define CATALOG_QZ_NAMESPACE_H

#define NamespaceRelationId ((Oid) 2615)
#define NamespaceNameIndexId ((Oid) 2684)
#define NamespaceOidIndexId ((Oid) 2685)

typedef struct FormData_qz_namespace
{
    Oid oid;
    NameData nspname;
    Oid nspowner;
} FormData_qz_namespace;

typedef FormData_qz_namespace *Form_qz_namespace;

#define Natts_qz_namespace 4
#define Anum_qz_namespace_oid 1
#define Anum_qz_namespace_nspname 2
#define Anum_qz_namespace_nspowner 3
#define Anum_qz_namespace_nspacl 4

/*
 * Stores a new schema and returns its identifier. A temporary schema gets no privileges
 * and never becomes a member of the extension being created.
 */
Oid NamespaceCreate(const char *nspName, Oid ownerId, bool isTemp);

#endif /* CATALOG_QZ_NAMESPACE_H */
