/*
 * catalog/qz_collation.h
 *    Collations: one row per (name, encoding, schema), encoding -1 meaning usable with any
 *    encoding; the identifiers of the default and C collations, which code compares with
 *    byte order directly.
 */
#ifndef CATALOG_QZ_COLLATION_H
#define CATALOG_QZ_COLLATION_H

#define DEFAULT_COLLATION_OID 100
#define C_COLLATION_OID 950

#define CollationRelationId ((Oid) 3456)
#define CollationNameEncNspIndexId ((Oid) 3164)
#define CollationOidIndexId ((Oid) 3085)

/* The fixed-width part of a collation's row; the five text columns follow. */
typedef struct FormData_qz_collation
{
    Oid oid;
    NameData collname;
    Oid collnamespace;
    Oid collowner;
    char collprovider;
    bool collisdeterministic;
    int32 collencoding;
} FormData_qz_collation;

typedef FormData_qz_collation *Form_qz_collation;

#define Natts_qz_collation 12
#define Anum_qz_collation_oid 1
#define Anum_qz_collation_collname 2
#define Anum_qz_collation_collnamespace 3
#define Anum_qz_collation_collowner 4
#define Anum_qz_collation_collprovider 5
#define Anum_qz_collation_collisdeterministic 6
#define Anum_qz_collation_collencoding 7
#define Anum_qz_collation_collcollate 8
#define Anum_qz_collation_collctype 9
#define Anum_qz_collation_colllocale 10
#define Anum_qz_collation_collicurules 11
#define Anum_qz_collation_collversion 12

/* Providers (collprovider). */
#define COLLPROVIDER_DEFAULT 'd'
#define COLLPROVIDER_BUILTIN 'b'
#define COLLPROVIDER_ICU 'i'
#define COLLPROVIDER_LIBC 'c'

/*
 * Stores the collation and returns its identifier. A name already taken is an error, or,
 * with if_not_exists, a notice and 0; quiet returns 0 without a word. Text arguments may be
 * null.
 */
Oid CollationCreate(const char *collname, Oid collnamespace, Oid collowner, char collprovider,
                    bool collisdeterministic, int32 collencoding, const char *collcollate,
                    const char *collctype, const char *colllocale, const char *collicurules,
                    const char *collversion, bool if_not_exists, bool quiet);

#endif /* CATALOG_QZ_COLLATION_H */
