/*
 * catalog/qz_amop.h
 *    Operators of operator families: the row of one member operator.
 *
 * PLACEHOLDER until the system catalog exists: the row's columns in stored order.
 */
#ifndef CATALOG_QZ_AMOP_H
#define CATALOG_QZ_AMOP_H

#define AccessMethodOperatorRelationId 2602

typedef struct FormData_qz_amop
{
    Oid oid;
    Oid amopfamily;     /* the operator family */
    Oid amoplefttype;
    Oid amoprighttype;
    int16 amopstrategy; /* strategy number */
    char amoppurpose;   /* 's' search, 'o' ordering */
    Oid amopopr;        /* the operator */
    Oid amopmethod;     /* the index access method */
    Oid amopsortfamily; /* for ordering operators, the B-tree family of the result */
} FormData_qz_amop;

typedef FormData_qz_amop *Form_qz_amop;

/* Purposes of a member (amoppurpose). */
#define AMOP_SEARCH 's' /* searches: WHERE clauses */
#define AMOP_ORDER 'o'  /* ordering: ORDER BY */

#endif /* CATALOG_QZ_AMOP_H */
