/*
 * parser/parse_relation.h
 *    Range-table lookups of parse analysis.
 *
 * PLACEHOLDER until parse analysis exists: only the column name of a range-table entry and
 * the permission record of an entry.
 */
#ifndef PARSER_PARSE_RELATION_H
#define PARSER_PARSE_RELATION_H

#include "access/attnum.h"

struct RangeTblEntry;

/*
 * The name of column attnum of the entry: "*" for 0, the user alias's name for that column
 * when it gives one, otherwise the entry's own (eref) name. ERROR when there is none.
 */
char *get_rte_attribute_name(struct RangeTblEntry *rte, AttrNumber attnum);

struct List;
struct RTEPermissionInfo;
/* The entry's permission record (at its perminfoindex); ERROR when that does not fit. */
struct RTEPermissionInfo *getRTEPermissionInfo(struct List *rteperminfos,
                                               struct RangeTblEntry *rte);

#endif /* PARSER_PARSE_RELATION_H */
