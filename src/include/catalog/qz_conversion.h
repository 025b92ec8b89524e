/*
 * catalog/qz_conversion.h
 *    Encoding conversions: one row per conversion.
 *
 * PLACEHOLDER until conversion rows exist: the default conversion of a schema.
 */
#ifndef CATALOG_QZ_CONVERSION_H
#define CATALOG_QZ_CONVERSION_H

#define ConversionRelationId ((Oid) 2607)

/* The function of the schema's default conversion between the encodings, or InvalidOid. */
Oid FindDefaultConversion(Oid connamespace, int32 for_encoding, int32 to_encoding);

#endif /* CATALOG_QZ_CONVERSION_H */
