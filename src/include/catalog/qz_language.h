/*
 * catalog/qz_language.h
 *    The language catalog: its row and the identifiers of the languages built in.
 *
 * PLACEHOLDER until the catalog exists: the fixed-width part of a row and the identifiers
 * the function manager names.
 */
#ifndef CATALOG_QZ_LANGUAGE_H
#define CATALOG_QZ_LANGUAGE_H

#define LanguageRelationId 2612

#define INTERNALlanguageId 12
#define ClanguageId 13
#define SQLlanguageId 14

typedef struct FormData_qz_language
{
    Oid oid;
    NameData lanname;
    Oid lanowner;
    bool lanispl;
    bool lanpltrusted;
    Oid lanplcallfoid; /* call handler of a procedural language */
    Oid laninline;
    Oid lanvalidator;
} FormData_qz_language;

typedef FormData_qz_language *Form_qz_language;

#endif /* CATALOG_QZ_LANGUAGE_H */
