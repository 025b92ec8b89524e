/*
 * catalog/qz_conversion.h
 *    Encoding conversions: unique per (name, schema), at most one default per (schema,
 *    source encoding, destination encoding).
 */
#ifndef CATALOG_QZ_CONVERSION_H
#define CATALOG_QZ_CONVERSION_H

#include "catalog/objectaddress.h"

#define ConversionRelationId ((Oid) 2607)
#define ConversionDefaultIndexId ((Oid) 2668) /* (namespace, for, to, oid) */
#define ConversionNameNspIndexId ((Oid) 2669)
#define ConversionOidIndexId ((Oid) 2670)

typedef struct FormData_qz_conversion
{
    Oid oid;
    NameData conname;
    Oid connamespace;
    Oid conowner;
    int32 conforencoding;
    int32 contoencoding;
    Oid conproc;
    bool condefault;
} FormData_qz_conversion;

typedef FormData_qz_conversion *Form_qz_conversion;

#define Natts_qz_conversion 8
#define Anum_qz_conversion_oid 1
#define Anum_qz_conversion_conname 2
#define Anum_qz_conversion_connamespace 3
#define Anum_qz_conversion_conowner 4
#define Anum_qz_conversion_conforencoding 5
#define Anum_qz_conversion_contoencoding 6
#define Anum_qz_conversion_conproc 7
#define Anum_qz_conversion_condefault 8

/* Stores the conversion; a second default for the same encodings in a schema is refused. */
ObjectAddress ConversionCreate(const char *conname, Oid connamespace, Oid conowner,
                               int32 conforencoding, int32 contoencoding, Oid conproc,
                               bool def);
/* The function of the schema's default conversion between the encodings, or 0. */
Oid FindDefaultConversion(Oid name_space, int32 for_encoding, int32 to_encoding);

#endif /* CATALOG_QZ_CONVERSION_H */
