/*
 * catalog/qz_authid.h
 *    Roles: the fixed-width part of a role row and the identifiers of the roles created with
 *    every cluster.
 *
 * PLACEHOLDER until the system catalog exists: the row's fixed part, in stored order, and
 * the fixed role identifiers that the runtime core uses.
 */
#ifndef CATALOG_QZ_AUTHID_H
#define CATALOG_QZ_AUTHID_H

#define AuthIdRelationId 1260

/* The superuser created with the cluster, BOOTSTRAP_SUPERUSERID, is in miscadmin.h. */

/* Predefined role whose members may read every setting. */
#define ROLE_QZ_READ_ALL_SETTINGS ((Oid) 3374)
/* Predefined role whose members may use the connection slots kept by reserved_connections. */
#define ROLE_QZ_USE_RESERVED_CONNECTIONS ((Oid) 4550)

typedef struct FormData_qz_authid
{
    Oid oid;
    NameData rolname;
    bool rolsuper;       /* superuser */
    bool rolinherit;     /* inherits the privileges of its roles */
    bool rolcreaterole;  /* may create roles */
    bool rolcreatedb;    /* may create databases */
    bool rolcanlogin;    /* may log in as a session user */
    bool rolreplication; /* may start replication connections */
    bool rolbypassrls;   /* bypasses row-level security */
    int32 rolconnlimit;  /* connection limit; -1 means none */
} FormData_qz_authid;

typedef FormData_qz_authid *Form_qz_authid;

#endif /* CATALOG_QZ_AUTHID_H */
