/*
 * catalog/qz_type.h
 *    The type catalog: identifiers of the types created at bootstrap and the kind letters.
 *
 * PLACEHOLDER until the catalog exists: the identifiers and kinds the runtime core names,
 * and the fixed-width columns of a type's row.
 */
#ifndef CATALOG_QZ_TYPE_H
#define CATALOG_QZ_TYPE_H

#define TypeRelationId 1247

/*
 * The fixed-width columns of a type's row, in column order (columns 1 to 29); the default
 * expression (node text), the default text and the privileges follow, all nullable.
 */
typedef struct FormData_qz_type
{
    Oid oid;
    NameData typname;
    Oid typnamespace;
    Oid typowner;
    int16 typlen;       /* fixed length, or -1 varlena, -2 C string */
    bool typbyval;
    char typtype;       /* kind letter, below */
    char typcategory;
    bool typispreferred;
    bool typisdefined;  /* false for a shell type */
    char typdelim;      /* array element delimiter */
    Oid typrelid;       /* relation of a composite type */
    Oid typsubscript;   /* subscript handler function */
    Oid typelem;        /* element type */
    Oid typarray;       /* the array type over this type */
    Oid typinput;
    Oid typoutput;
    Oid typreceive;
    Oid typsend;
    Oid typmodin;
    Oid typmodout;
    Oid typanalyze;
    char typalign;
    char typstorage;
    bool typnotnull;    /* a domain's NOT NULL */
    Oid typbasetype;    /* a domain's base type */
    int32 typtypmod;    /* a domain's typmod of its base type, -1 when none */
    int32 typndims;
    Oid typcollation;
} FormData_qz_type;

typedef FormData_qz_type *Form_qz_type;

/* Column numbers of the nullable columns after the fixed-width part. */
#define Anum_qz_type_typdefaultbin 30
#define Anum_qz_type_typdefault 31
#define Anum_qz_type_typacl 32
#define Natts_qz_type 32

#define BOOLOID 16
#define BYTEAOID 17
#define CHAROID 18
#define NAMEOID 19
#define INT8OID 20
#define INT2OID 21
#define INT2VECTOROID 22
#define INT4OID 23
#define TEXTOID 25
#define TEXTARRAYOID 1009
#define OIDOID 26
#define TIDOID 27
#define XIDOID 28
#define CIDOID 29
#define OIDVECTOROID 30
#define FLOAT4OID 700
#define FLOAT8OID 701
#define XID8OID 5069
#define UNKNOWNOID 705
#define RECORDOID 2249
#define CSTRINGOID 2275
#define ANYARRAYOID 2277
#define VOIDOID 2278
#define INTERNALOID 2281
#define ANYELEMENTOID 2283
#define ANYNONARRAYOID 2776
#define ANYENUMOID 3500
#define ANYRANGEOID 3831
#define ANYMULTIRANGEOID 4537
#define ANYCOMPATIBLEMULTIRANGEOID 4538
#define ANYCOMPATIBLEOID 5077
#define ANYCOMPATIBLEARRAYOID 5078
#define ANYCOMPATIBLENONARRAYOID 5079
#define ANYCOMPATIBLERANGEOID 5080

/* Type kinds (typtype). */
#define TYPTYPE_BASE 'b'
#define TYPTYPE_COMPOSITE 'c'
#define TYPTYPE_DOMAIN 'd'
#define TYPTYPE_ENUM 'e'
#define TYPTYPE_MULTIRANGE 'm'
#define TYPTYPE_PSEUDO 'p'
#define TYPTYPE_RANGE 'r'

/* Whether the type is one of the polymorphic pseudo-types. */
#define IsPolymorphicType(typid)                                                 \
    ((typid) == ANYELEMENTOID || (typid) == ANYARRAYOID || (typid) == ANYNONARRAYOID || \
     (typid) == ANYENUMOID || (typid) == ANYRANGEOID || (typid) == ANYMULTIRANGEOID || \
     (typid) == ANYCOMPATIBLEOID || (typid) == ANYCOMPATIBLEARRAYOID ||          \
     (typid) == ANYCOMPATIBLENONARRAYOID || (typid) == ANYCOMPATIBLERANGEOID ||  \
     (typid) == ANYCOMPATIBLEMULTIRANGEOID)

#endif /* CATALOG_QZ_TYPE_H */
