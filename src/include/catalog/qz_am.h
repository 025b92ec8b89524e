/*
 * catalog/qz_am.h
 *    Access methods: the row of a table or index access method.
 *
 * PLACEHOLDER until the system catalog exists: the row's columns in stored order and the
 * kind letters.
 */
#ifndef CATALOG_QZ_AM_H
#define CATALOG_QZ_AM_H

#define AccessMethodRelationId 2601

/* The heap table access method. */
#define HEAP_TABLE_AM_OID 2

typedef struct FormData_qz_am
{
    Oid oid;
    NameData amname;
    Oid amhandler; /* handler function, 0 when none */
    char amtype;   /* AMTYPE_INDEX or AMTYPE_TABLE */
} FormData_qz_am;

typedef FormData_qz_am *Form_qz_am;

#define AMTYPE_INDEX 'i'
#define AMTYPE_TABLE 't'

#endif /* CATALOG_QZ_AM_H */
