/*
 * catalog/catversion.h
 *    The catalog version: it changes whenever the system catalogs change incompatibly, and
 *    a data directory written under another catalog version cannot be used.
 */
#ifndef CATALOG_CATVERSION_H
#define CATALOG_CATVERSION_H

/* yyyymmddN */
#define CATALOG_VERSION_NO 202506291

#endif /* CATALOG_CATVERSION_H */
