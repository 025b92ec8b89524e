/*
 * catalog/qz_depend.h
 *    The dependency catalog: one row per dependency of one object of this database on
 *    another (see catalog/dependency.h for the kinds and the operations).
 */
#ifndef CATALOG_QZ_DEPEND_H
#define CATALOG_QZ_DEPEND_H

#define DependRelationId ((Oid) 2608)
/* (classid, objid, objsubid): what an object depends on. */
#define DependDependerIndexId ((Oid) 2673)
/* (refclassid, refobjid, refobjsubid): what depends on an object. */
#define DependReferenceIndexId ((Oid) 2674)

/* A row: 28 bytes of fixed data, no nullable column. */
typedef struct FormData_qz_depend
{
    Oid classid;      /* catalog of the dependent object */
    Oid objid;        /* the dependent object */
    int32 objsubid;   /* its column, or 0 */
    Oid refclassid;   /* catalog of the referenced object */
    Oid refobjid;     /* the referenced object */
    int32 refobjsubid; /* its column, or 0 */
    char deptype;     /* DependencyKind letter */
} FormData_qz_depend;

typedef FormData_qz_depend *Form_qz_depend;

#define Natts_qz_depend 7
#define Anum_qz_depend_classid 1
#define Anum_qz_depend_objid 2
#define Anum_qz_depend_objsubid 3
#define Anum_qz_depend_refclassid 4
#define Anum_qz_depend_refobjid 5
#define Anum_qz_depend_refobjsubid 6
#define Anum_qz_depend_deptype 7

#endif /* CATALOG_QZ_DEPEND_H */
