/*
 * catalog/qz_shdepend.h
 *    The shared dependency catalog: one row per dependency of an object of any database on a
 *    role, tablespace or database (see catalog/dependency.h for the kinds and operations).
 */
#ifndef CATALOG_QZ_SHDEPEND_H
#define CATALOG_QZ_SHDEPEND_H

#define SharedDependRelationId ((Oid) 1214)
/* (dbid, classid, objid, objsubid): the rows of a dependent object. */
#define SharedDependDependerIndexId ((Oid) 1232)
/* (refclassid, refobjid): what depends on a shared object. */
#define SharedDependReferenceIndexId ((Oid) 1233)

typedef struct FormData_qz_shdepend
{
    Oid dbid;       /* database of the dependent object, 0 for a shared object */
    Oid classid;    /* catalog of the dependent object */
    Oid objid;      /* the dependent object */
    int32 objsubid; /* its column, or 0 */
    Oid refclassid; /* qz_authid, qz_tablespace or qz_database */
    Oid refobjid;   /* the referenced shared object */
    char deptype;   /* SharedDependencyKind letter */
} FormData_qz_shdepend;

typedef FormData_qz_shdepend *Form_qz_shdepend;

#define Natts_qz_shdepend 7
#define Anum_qz_shdepend_dbid 1
#define Anum_qz_shdepend_classid 2
#define Anum_qz_shdepend_objid 3
#define Anum_qz_shdepend_objsubid 4
#define Anum_qz_shdepend_refclassid 5
#define Anum_qz_shdepend_refobjid 6
#define Anum_qz_shdepend_deptype 7

#endif /* CATALOG_QZ_SHDEPEND_H */
