/*
 * catalog/qz_attribute.h
 *    The column catalog: the fixed part of a row, which is also the attribute row of every
 *    row descriptor.
 *
 * PLACEHOLDER until the catalog exists: the 100-byte fixed part with its fields in order.
 */
#ifndef CATALOG_QZ_ATTRIBUTE_H
#define CATALOG_QZ_ATTRIBUTE_H

#define AttributeRelationId ((Oid) 1249)

typedef struct FormData_qz_attribute
{
    Oid attrelid;        /* owning relation, 0 in built descriptors */
    NameData attname;    /* column name */
    Oid atttypid;        /* data type */
    int16 attlen;        /* > 0 fixed, -1 variable-length, -2 C string */
    int16 attnum;        /* 1-based column number */
    int32 atttypmod;     /* type modifier, -1 none */
    int16 attndims;      /* declared array dimensions */
    bool attbyval;
    char attalign;       /* 'c', 's', 'i' or 'd' */
    char attstorage;     /* 'p', 'e', 'm' or 'x' */
    char attcompression;
    bool attnotnull;
    bool atthasdef;
    bool atthasmissing;
    char attidentity;
    char attgenerated;
    bool attisdropped;
    bool attislocal;
    int16 attinhcount;
    Oid attcollation;    /* 0 for none */
} FormData_qz_attribute;

StaticAssertDecl(sizeof(FormData_qz_attribute) == 100, "an attribute row is 100 bytes");

typedef FormData_qz_attribute *Form_qz_attribute;

/* Codes of attidentity (zero: not an identity column) and attgenerated (zero: not generated). */
#define ATTRIBUTE_IDENTITY_ALWAYS 'a'
#define ATTRIBUTE_IDENTITY_BY_DEFAULT 'd'
#define ATTRIBUTE_GENERATED_STORED 's'
#define ATTRIBUTE_GENERATED_VIRTUAL 'v'

/* The column privileges (aclitem[], null: none granted) follow the fixed columns. */
#define Anum_qz_attribute_attacl 22

#endif /* CATALOG_QZ_ATTRIBUTE_H */
