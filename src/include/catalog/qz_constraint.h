/*
 * catalog/qz_constraint.h
 *    Constraints: check, not-null, primary-key, unique, exclusion and foreign-key rows.
 *
 * PLACEHOLDER until the system catalog exists: the leading fixed-width columns of a row, in
 * column order, and the constraint types.
 */
#ifndef CATALOG_QZ_CONSTRAINT_H
#define CATALOG_QZ_CONSTRAINT_H

/* The constraint catalog. */
#define ConstraintRelationId ((Oid) 2606)

/* The leading fixed-width columns of a constraint's row, in column order. */
typedef struct FormData_qz_constraint
{
    Oid oid;
    NameData conname;
    Oid connamespace;
    char contype;
    bool condeferrable;
    bool condeferred;
    bool conenforced;
    bool convalidated;
    Oid conrelid;    /* table, or 0 for a domain constraint */
    Oid contypid;    /* domain, or 0 for a table constraint */
    Oid conindid;    /* supporting index, or 0 */
    Oid conparentid; /* parent constraint of a partition's constraint, or 0 */
    Oid confrelid;   /* referenced table of a foreign key, or 0 */
} FormData_qz_constraint;

typedef FormData_qz_constraint *Form_qz_constraint;

#define CONSTRAINT_CHECK 'c'
#define CONSTRAINT_FOREIGN 'f'
#define CONSTRAINT_NOTNULL 'n'
#define CONSTRAINT_PRIMARY 'p'
#define CONSTRAINT_UNIQUE 'u'
#define CONSTRAINT_EXCLUSION 'x'

#endif /* CATALOG_QZ_CONSTRAINT_H */
