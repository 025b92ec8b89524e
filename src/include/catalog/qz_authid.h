/*
 * catalog/qz_authid.h
 *    Roles: the identifiers of the roles created with every cluster.
 *
 * PLACEHOLDER until the system catalog exists: the fixed role identifiers that the runtime
 * core uses and the fixed-width part of a role's row.
 */
#ifndef CATALOG_QZ_AUTHID_H
#define CATALOG_QZ_AUTHID_H

#define AuthIdRelationId 1260

/* The superuser created with the cluster, BOOTSTRAP_SUPERUSERID, is in miscadmin.h. */

/* Predefined roles whose members may read, write or maintain every relation. */
#define ROLE_QZ_READ_ALL_DATA ((Oid) 6181)
#define ROLE_QZ_WRITE_ALL_DATA ((Oid) 6182)
#define ROLE_QZ_MAINTAIN ((Oid) 6337)
/* Predefined role whose members may read every setting. */
#define ROLE_QZ_READ_ALL_SETTINGS ((Oid) 3374)
/* Predefined role whose members may signal other roles' server processes. */
#define ROLE_QZ_SIGNAL_BACKEND ((Oid) 4200)
/* Predefined role whose members may run CHECKPOINT. */
#define ROLE_QZ_CHECKPOINT ((Oid) 4544)
/* Predefined role whose members may signal autovacuum workers. */
#define ROLE_QZ_SIGNAL_AUTOVACUUM_WORKER ((Oid) 6392)
/* Predefined role whose members may use the connection slots kept by reserved_connections. */
#define ROLE_QZ_USE_RESERVED_CONNECTIONS ((Oid) 4550)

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

/* Column numbers of the variable-width columns after the fixed-width part. */
#define Anum_qz_authid_rolpassword 11   /* text, the stored secret, may be null */
#define Anum_qz_authid_rolvaliduntil 12 /* timestamptz, the password's expiry, may be null */

#endif /* CATALOG_QZ_AUTHID_H */
