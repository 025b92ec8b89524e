/*
 * catalog/qz_opfamily.h
 *    Operator families: groups of operator classes whose operators work together.
 *
 * PLACEHOLDER until the system catalog exists: the row layout the caches read.
 */
#ifndef CATALOG_QZ_OPFAMILY_H
#define CATALOG_QZ_OPFAMILY_H

#define OperatorFamilyRelationId ((Oid) 2753)

typedef struct FormData_qz_opfamily
{
    Oid oid;
    Oid opfmethod; /* the index access method */
    NameData opfname;
    Oid opfnamespace;
    Oid opfowner;
} FormData_qz_opfamily;

typedef FormData_qz_opfamily *Form_qz_opfamily;

#endif /* CATALOG_QZ_OPFAMILY_H */
