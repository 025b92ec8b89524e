/*
 * catalog/qz_opclass.h
 *    Operator classes: the row of an operator class.
 *
 * PLACEHOLDER until the system catalog exists: the row's columns in stored order.
 */
#ifndef CATALOG_QZ_OPCLASS_H
#define CATALOG_QZ_OPCLASS_H

#define OperatorClassRelationId 2616

typedef struct FormData_qz_opclass
{
    Oid oid;
    Oid opcmethod;    /* the index access method */
    NameData opcname;
    Oid opcnamespace;
    Oid opcowner;
    Oid opcfamily;    /* the operator family it belongs to */
    Oid opcintype;    /* the type of the indexed column */
    bool opcdefault;  /* the default class of opcintype for the method */
    Oid opckeytype;   /* the type stored in the index, 0 when the column type */
} FormData_qz_opclass;

typedef FormData_qz_opclass *Form_qz_opclass;

#endif /* CATALOG_QZ_OPCLASS_H */
