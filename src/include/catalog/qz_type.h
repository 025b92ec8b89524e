/*
 * catalog/qz_type.h
 *    The type catalog: identifiers of the types created at bootstrap and the kind letters.
 *
 * PLACEHOLDER until the catalog exists: the identifiers and kinds the runtime core names,
 * and the fixed-width columns of a type's row.
 */
#ifndef CATALOG_QZ_TYPE_H
#define CATALOG_QZ_TYPE_H

#include "catalog/objectaddress.h"

#define TypeRelationId 1247
#define TypeOidIndexId 2703
#define TypeNameNspIndexId 2704

/*
 * The fixed-width part of a type row (columns 1 to 29); typdefaultbin, typdefault and typacl
 * follow and are read through the descriptor.
 */
typedef struct FormData_qz_type
{
    Oid oid;
    NameData typname;
    Oid typnamespace;
    Oid typowner;
    int16 typlen;       /* > 0 fixed, -1 variable-length, -2 C string */
    bool typbyval;
    char typtype;       /* TYPTYPE_* */
    char typcategory;
    bool typispreferred;
    bool typisdefined;  /* false for a shell type */
    char typdelim;      /* array element delimiter */
    Oid typrelid;       /* relation of a row type, else 0 */
    Oid typsubscript;   /* subscripting handler, else 0 */
    Oid typelem;        /* element type, else 0 */
    Oid typarray;       /* the array type of this one, else 0 */
    Oid typinput;
    Oid typoutput;
    Oid typreceive;
    Oid typsend;
    Oid typmodin;
    Oid typmodout;
    Oid typanalyze;
    char typalign;
    char typstorage;
    bool typnotnull;
    Oid typbasetype;
    int32 typtypmod;
    int32 typndims;
    Oid typcollation;
} FormData_qz_type;

typedef FormData_qz_type *Form_qz_type;

/* Column numbers of the columns read through the descriptor. */
#define Natts_qz_type 32
#define Anum_qz_type_oid 1
#define Anum_qz_type_typname 2
#define Anum_qz_type_typdefaultbin 30
#define Anum_qz_type_typdefault 31
#define Anum_qz_type_typacl 32


#define BOOLOID 16
#define BYTEAOID 17
#define CHAROID 18
#define NAMEOID 19
#define INT8OID 20
#define INT2OID 21
#define INT2VECTOROID 22
#define INT4OID 23
#define INT2ARRAYOID 1005
#define TEXTOID 25
#define TEXTARRAYOID 1009
#define BPCHAROID 1042
#define VARCHAROID 1043
#define OIDOID 26
#define TIDOID 27
#define XIDOID 28
#define CIDOID 29
#define OIDVECTOROID 30
#define OIDARRAYOID 1028
#define FLOAT4OID 700
#define FLOAT8OID 701
#define BITOID 1560
#define NUMERICOID 1700
#define BPCHAROID 1042
#define DATEOID 1082
#define TIMEOID 1083
#define TIMETZOID 1266
#define TIMESTAMPOID 1114
#define TIMESTAMPTZOID 1184
#define INTERVALOID 1186
#define XID8OID 5069
#define REGTYPEOID 2206
#define UNKNOWNOID 705
#define RECORDOID 2249
#define RECORDARRAYOID 2287
#define CSTRINGOID 2275
#define ANYARRAYOID 2277
#define VOIDOID 2278
#define INTERNALOID 2281
#define ANYELEMENTOID 2283
#define ANYOID 2276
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

/*
 * Writing type rows. TypeCreate's arguments follow the catalog's columns; a forced OID of
 * 0 chooses a new one, and an existing shell of the name is filled in place.
 */
ObjectAddress TypeShellMake(const char *typeName, Oid typeNamespace, Oid ownerId);
ObjectAddress TypeCreate(Oid newTypeOid, const char *typeName, Oid typeNamespace,
                         Oid relationOid, char relationKind, Oid ownerId, int16 internalSize,
                         char typeType, char typeCategory, bool typePreferred, char typDelim,
                         Oid inputProcedure, Oid outputProcedure, Oid receiveProcedure,
                         Oid sendProcedure, Oid typmodinProcedure, Oid typmodoutProcedure,
                         Oid analyzeProcedure, Oid subscriptProcedure, Oid elementType,
                         bool isImplicitArray, Oid arrayType, Oid baseType,
                         const char *defaultTypeValue, const char *defaultTypeBin,
                         bool passedByValue, char alignment, char storage, int32 typeMod,
                         int32 typNDims, bool typeNotNull, Oid typeCollation);
/*
 * Records what a type depends on, read from its row: the default expression and privileges
 * are read from the row when not passed. With rebuild, the type's earlier records (except
 * extension membership) are removed first.
 */
void GenerateTypeDependencies(struct HeapTupleData *typeTuple, struct RelationData *typeCatalog,
                              struct Node *defaultExpr, struct ArrayType *typacl,
                              char relationKind, bool isImplicitArray, bool isDependentType,
                              bool makeExtensionDep, bool rebuild);
/* Renames the type, and its array type to the array name of the new name. */
void RenameTypeInternal(Oid typeOid, const char *newTypeName, Oid typeNamespace);
/* The free name for the array type of that type in the schema: _name, _name_1, ... */
char *makeArrayTypeName(const char *typeName, Oid typeNamespace);
char *makeMultirangeTypeName(const char *rangeTypeName, Oid typeNamespace);
/* Moves an automatic array type out of the way of a new type of its name; false if not. */
bool moveArrayTypeName(Oid typeOid, const char *typeName, Oid typeNamespace);

/* Preset identifier of the next type in binary-upgrade mode, 0 when none. */
extern QZ_EXPORT Oid binary_upgrade_next_qz_type_oid;

#endif /* CATALOG_QZ_TYPE_H */
