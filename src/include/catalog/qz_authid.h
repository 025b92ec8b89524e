/*
 * catalog/qz_authid.h
 *    Roles: the identifiers of the roles created with every cluster.
 *
 * PLACEHOLDER until the system catalog exists: the fixed role identifiers that the runtime
 * core uses and the fixed-width part of a role's row.
 */
#ifndef CATALOG_QZ_AUTHID_H
#define CATALOG_QZ_AUTHID_H

/* The superuser created with the cluster, BOOTSTRAP_SUPERUSERID, is in miscadmin.h. */

/* Predefined role whose members may read every setting. */
#define ROLE_QZ_READ_ALL_SETTINGS ((Oid) 3374)

/* The fixed-width columns of a role's row, in column order. */
typedef struct FormData_qz_authid
{
    Oid oid;
    NameData rolname;
    bool rolsuper;       /* superuser */
    bool rolinherit;
    bool rolcreaterole;
    bool rolnewbase;     /* may create databases */
    bool rolcanlogin;
    bool rolreplication;
    bool rolbypassrls;   /* bypasses row-level security */
    int32 rolconnlimit;  /* -1: no limit */
} FormData_qz_authid;

typedef FormData_qz_authid *Form_qz_authid;

#endif /* CATALOG_QZ_AUTHID_H */
