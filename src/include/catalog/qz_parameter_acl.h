/*
 * catalog/qz_parameter_acl.h
 *    Privileges on configuration parameters: a row gives a parameter, by its canonical name
 *    (lower case, obsolete names replaced by current ones), an identifier that privileges
 *    can be attached to. Shared by all databases.
 */
#ifndef CATALOG_QZ_PARAMETER_ACL_H
#define CATALOG_QZ_PARAMETER_ACL_H

#define ParameterAclRelationId ((Oid) 6243)
#define ParameterAclParnameIndexId ((Oid) 6246)
#define ParameterAclOidIndexId ((Oid) 6247)

#define Natts_qz_parameter_acl 3
#define Anum_qz_parameter_acl_oid 1
#define Anum_qz_parameter_acl_parname 2
#define Anum_qz_parameter_acl_paracl 3

/* Stores a row for the parameter, known or a valid custom name; returns its identifier. */
Oid ParameterAclCreate(const char *parameter);
/* The identifier of the parameter's row, or 0 when missing_ok and there is none. */
Oid ParameterAclLookup(const char *parameter, bool missing_ok);

#endif /* CATALOG_QZ_PARAMETER_ACL_H */
