/*
 * catalog/namespace.h
 *    Name lookup along the search path.
 *
 * PLACEHOLDER until the system catalog exists: only the conversion lookup that client
 * encoding conversion uses.
 */
#ifndef CATALOG_NAMESPACE_H
#define CATALOG_NAMESPACE_H

/*
 * The default conversion procedure from for_encoding to to_encoding along the active search
 * path (the temporary schema excluded); InvalidOid when there is none.
 */
Oid FindDefaultConversionProc(int32 for_encoding, int32 to_encoding);

#endif /* CATALOG_NAMESPACE_H */
