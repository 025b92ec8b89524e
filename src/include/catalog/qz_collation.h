/*
 * catalog/qz_collation.h
 *    The collation catalog: identifiers of the collations created at bootstrap.
 *
 * PLACEHOLDER until the catalog exists: only the identifiers of the database's default
 * collation and of the C collation, which code compares with byte order directly.
 */
#ifndef CATALOG_QZ_COLLATION_H
#define CATALOG_QZ_COLLATION_H

#define DEFAULT_COLLATION_OID 100
#define C_COLLATION_OID 950

#endif /* CATALOG_QZ_COLLATION_H */
