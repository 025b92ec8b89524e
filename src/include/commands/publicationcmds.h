/*
 * commands/publicationcmds.h
 *    Publication commands and the checks of row filters and column lists against a
 *    relation's replica identity.
 *
 * PLACEHOLDER until publications are built (see its source file).
 */
#ifndef COMMANDS_PUBLICATIONCMDS_H
#define COMMANDS_PUBLICATIONCMDS_H

/* Gives the publication a new owner. */
void AlterPublicationOwner_oid(Oid pubid, Oid newOwnerId);

struct List;
struct RelationData;

/* Whether the publication's row filter for the relation uses a column outside its identity. */
bool pub_rf_contains_invalid_column(Oid pubid, struct RelationData *relation,
                                    struct List *ancestors, bool pubviaroot);
/*
 * Whether the publication's column list for the relation misses an identity column
 * (*invalid_column_list) or leaves an identity generated column unpublished
 * (*invalid_gen_col); true when either holds.
 */
bool pub_contains_invalid_column(Oid pubid, struct RelationData *relation,
                                 struct List *ancestors, bool pubviaroot, char pubgencols_type,
                                 bool *invalid_column_list, bool *invalid_gen_col);

#endif /* COMMANDS_PUBLICATIONCMDS_H */
