/*
 * catalog/qz_amproc.h
 *    Support procedures of operator families: the row of one member procedure.
 *
 * PLACEHOLDER until the system catalog exists: the row's columns in stored order.
 */
#ifndef CATALOG_QZ_AMPROC_H
#define CATALOG_QZ_AMPROC_H

#define AccessMethodProcedureRelationId 2603

typedef struct FormData_qz_amproc
{
    Oid oid;
    Oid amprocfamily; /* the operator family */
    Oid amproclefttype;
    Oid amprocrighttype;
    int16 amprocnum;  /* support number */
    Oid amproc;       /* the procedure */
} FormData_qz_amproc;

typedef FormData_qz_amproc *Form_qz_amproc;

#endif /* CATALOG_QZ_AMPROC_H */
