/*
 * catalog/qz_type.h
 *    The type catalog: identifiers of the types created at bootstrap and the kind letters.
 *
 * PLACEHOLDER until the catalog exists: only the identifiers and kinds the runtime core
 * names.
 */
#ifndef CATALOG_QZ_TYPE_H
#define CATALOG_QZ_TYPE_H

#define TypeRelationId 1247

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
