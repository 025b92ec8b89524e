/*
 * catalog/qz_transform.h
 *    Transforms: conversions of a type's values to and from a procedural language.
 *
 * PLACEHOLDER until the system catalog exists: the row layout the caches read.
 */
#ifndef CATALOG_QZ_TRANSFORM_H
#define CATALOG_QZ_TRANSFORM_H

#define TransformRelationId ((Oid) 3576)

typedef struct FormData_qz_transform
{
    Oid oid;
    Oid trftype;
    Oid trflang;
    Oid trffromsql; /* 0 for none */
    Oid trftosql;   /* 0 for none */
} FormData_qz_transform;

typedef FormData_qz_transform *Form_qz_transform;

#endif /* CATALOG_QZ_TRANSFORM_H */
