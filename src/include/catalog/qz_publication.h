/*
 * catalog/qz_publication.h
 *    Publications: the catalog row, which publications name a relation, its schema or all
 *    tables, and the publishability rule.
 *
 * PLACEHOLDER until publications are built (see its source file).
 */
#ifndef CATALOG_QZ_PUBLICATION_H
#define CATALOG_QZ_PUBLICATION_H

#define PublicationRelationId ((Oid) 6104)
#define PublicationRelRelationId ((Oid) 6106)
#define PublicationNamespaceRelationId ((Oid) 6237)

/* A publication's row. */
typedef struct FormData_qz_publication
{
    Oid oid;
    NameData pubname;
    Oid pubowner;
    bool puballtables; /* FOR ALL TABLES */
    bool pubinsert;
    bool pubupdate;
    bool pubdelete;
    bool pubtruncate;
    bool pubviaroot; /* partitions' changes are published as their root's */
    char pubgencols; /* generated columns published: 'n' none, 's' stored */
} FormData_qz_publication;

typedef FormData_qz_publication *Form_qz_publication;

/* What the publications of one relation publish, and whether its replica identity suffices. */
typedef struct PublicationInfo
{
    bool pubinsert;
    bool pubupdate;
    bool pubdelete;
    bool pubtruncate;
    /* Every column of the row filters of update (delete) publications is in the identity. */
    bool row_filter_ok_for_update;
    bool row_filter_ok_for_delete;
    /* The column lists cover the replica identity. */
    bool column_list_ok_for_update;
    bool column_list_ok_for_delete;
    /* No generated column of the replica identity is left unpublished. */
    bool generated_ok_for_update;
    bool generated_ok_for_delete;
} PublicationInfo;

struct List;
struct RelationData;

/* Whether changes of the relation can be published at all. */
bool is_publishable_relation(struct RelationData *relation);
/* OIDs of the publications naming the relation itself; naming the schema; of all tables. */
struct List *GetRelationPublications(Oid relid);
struct List *GetSchemaPublications(Oid schemaid);
struct List *GetAllTablesPublications(void);

#endif /* CATALOG_QZ_PUBLICATION_H */
