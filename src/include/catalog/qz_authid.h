/*
 * catalog/qz_authid.h
 *    Roles: the identifiers of the roles created with every cluster.
 *
 * PLACEHOLDER until the system catalog exists: only the fixed role identifiers that the
 * runtime core uses.
 */
#ifndef CATALOG_QZ_AUTHID_H
#define CATALOG_QZ_AUTHID_H

/* The superuser created with the cluster, BOOTSTRAP_SUPERUSERID, is in miscadmin.h. */

/* Predefined role whose members may read every setting. */
#define ROLE_QZ_READ_ALL_SETTINGS ((Oid) 3374)

#endif /* CATALOG_QZ_AUTHID_H */
