/*
 * catalog/qz_database.h
 *    Databases: the fixed-width part of a database row, the column numbers read beyond it,
 *    and the catalog's identifiers.
 *
 * PLACEHOLDER until the system catalog exists: the row's fixed part in stored order and the
 * identifiers session start-up uses.
 */
#ifndef CATALOG_QZ_DATABASE_H
#define CATALOG_QZ_DATABASE_H

#include "access/transam.h"

#define DatabaseRelationId 1262
#define DatabaseNameIndexId 2671
#define DatabaseOidIndexId 2672

/* The database every cluster is bootstrapped with, and the default tablespace. */
#define Template1DbOid 1
#define DEFAULTTABLESPACE_OID 1663

typedef struct FormData_qz_database
{
    Oid oid;
    NameData datname;
    Oid datdba;               /* owner */
    int32 encoding;           /* server encoding */
    char datlocprovider;      /* collation provider: 'c' C library, 'i' ICU, 'b' built-in */
    bool datistemplate;
    bool datallowconn;        /* accepts connections */
    bool dathasloginevt;      /* has login event triggers */
    int32 datconnlimit;       /* connection limit; -1 none, -2 an invalid database */
    TransactionId datfrozenxid;
    TransactionId datminmxid;
    Oid dattablespace;        /* default tablespace */
} FormData_qz_database;

typedef FormData_qz_database *Form_qz_database;

/* Column numbers. */
#define Anum_qz_database_oid 1
#define Anum_qz_database_datname 2
#define Anum_qz_database_datcollate 13
#define Anum_qz_database_datctype 14
#define Anum_qz_database_datlocale 15
#define Anum_qz_database_daticurules 16
#define Anum_qz_database_datcollversion 17

/* The connection-limit value an interrupted DROP DATABASE leaves behind. */
#define DATCONNLIMIT_INVALID_DB (-2)

#endif /* CATALOG_QZ_DATABASE_H */
