/*
 * catalog/qz_operator.h
 *    Operators: the row of an operator.
 *
 * PLACEHOLDER until the system catalog exists: the row's columns in stored order and the
 * kind letters.
 */
#ifndef CATALOG_QZ_OPERATOR_H
#define CATALOG_QZ_OPERATOR_H

#define OperatorRelationId 2617

typedef struct FormData_qz_operator
{
    Oid oid;
    NameData oprname;
    Oid oprnamespace;
    Oid oprowner;
    char oprkind;     /* 'b' infix, 'l' prefix */
    bool oprcanmerge;
    bool oprcanhash;
    Oid oprleft;      /* left operand type, 0 for a prefix operator */
    Oid oprright;
    Oid oprresult;
    Oid oprcom;
    Oid oprnegate;
    Oid oprcode;      /* implementation function, 0 in a shell */
    Oid oprrest;
    Oid oprjoin;
} FormData_qz_operator;

typedef FormData_qz_operator *Form_qz_operator;

#define OPRKIND_INFIX 'b'
#define OPRKIND_PREFIX 'l'

#endif /* CATALOG_QZ_OPERATOR_H */
