/*
 * parser/parse_relation.h
 *    The range table and the namespace of parse analysis: building range-table entries of
 *    every kind, the namespace items through which table and column names resolve, the
 *    lookups with their errors and hints, SELECT-privilege and outer-join marking of Vars,
 *    and the expansion and inspection of entries (their columns as names, Vars or target
 *    entries; one column's name or dropped state; entries, items and CTEs by position).
 */
#ifndef PARSER_PARSE_RELATION_H
#define PARSER_PARSE_RELATION_H

#include "access/attnum.h"
#include "nodes/expr_nodes.h"
#include "nodes/query_nodes.h"
#include "parser/parse_node.h"

/*
 * What a reference to one column of a namespace item becomes: the fields of the Var it
 * yields. varno 0 marks a dropped column, which no reference can reach.
 */
typedef struct NSColumn
{
    Index varno;
    AttrNumber varattno;
    Oid vartype;
    int32 vartypmod;
    Oid varcollid;
    VarReturningKind varreturningtype;
    Index varnosyn;         /* the position and column a deparsed reference shows */
    AttrNumber varattnosyn;
    bool dontExpand;        /* left out of star expansion */
} NSColumn;

/*
 * One range-table entry as the names of a query level see it. Lives only while the level is
 * analysed. columns has one element per name of names->colnames.
 */
typedef struct NSItem
{
    Alias *names;                     /* the entry's eref, or a join's USING alias */
    RangeTblEntry *rte;
    int rtindex;                      /* the entry's position in its level's range table */
    RTEPermissionInfo *perminfo;      /* null for kinds without one */
    NSColumn *columns;
    bool relVisible;                  /* the name qualifies columns and is a table reference */
    bool colsVisible;                 /* columns are reachable without qualification */
    bool lateralOnly;                 /* visible only while LATERAL items are analysed */
    bool lateralOk;                   /* a lateral reference to it is legal */
    VarReturningKind returningType;   /* given to every Var made from the item */
} NSItem;

/* ----------------------------------------------------------------
 * Building entries. Each appends one entry to pstate->rangeTable and returns an item with
 * default flags that is in neither the namespace nor the join list yet.
 * ----------------------------------------------------------------
 */

/* Opens the named relation under AccessShareLock, or RowShareLock when a row lock names it. */
NSItem *addRangeTableEntry(ParseState *pstate, RangeVar *relation, Alias *alias, bool inh,
                           bool inFromCl);
/* The same for a relation the caller has opened and locked in lockmode. */
NSItem *addRangeTableEntryForRelation(ParseState *pstate, Relation rel, int lockmode,
                                      Alias *alias, bool inh, bool inFromCl);
NSItem *addRangeTableEntryForSubquery(ParseState *pstate, Query *subquery, Alias *alias,
                                      bool lateral, bool inFromCl);
NSItem *addRangeTableEntryForTableFunc(ParseState *pstate, Rowsets *tf, Alias *alias,
                                       bool lateral, bool inFromCl);
NSItem *addRangeTableEntryForValues(ParseState *pstate, List *exprs, List *coltypes,
                                    List *coltypmods, List *colcollations, Alias *alias,
                                    bool lateral, bool inFromCl);
/* nscolumns holds one descriptor per name of colnames; the item keeps the array. */
NSItem *addRangeTableEntryForJoin(ParseState *pstate, List *colnames, NSColumn *nscolumns,
                                  JoinKind jointype, int nummergedcols, List *aliasvars,
                                  List *leftcols, List *rightcols, Alias *join_using_alias,
                                  Alias *alias, bool inFromCl);
/* A reference to cte, defined levelsup query levels up, written as rv. */
NSItem *addRangeTableEntryForCTE(ParseState *pstate, CommonTableExpr *cte, Index levelsup,
                                 RangeVar *rv, bool inFromCl);
/* A reference to the visible ephemeral named relation rv names. */
NSItem *addRangeTableEntryForENR(ParseState *pstate, RangeVar *rv, bool inFromCl);
/* The grouping step: one column per grouping target entry of groupClauses. */
NSItem *addRangeTableEntryForGroup(ParseState *pstate, List *groupClauses);

/*
 * Adds a RangeTblRef for the item to the join list, and the item to the namespace with the
 * two visibility flags (not at all when both are false).
 */
void addNSItemToQuery(ParseState *pstate, NSItem *nsitem, bool addToJoinList,
                      bool addToRelNameSpace, bool addToVarNameSpace);

/* A new permission record for a relation entry, appended; sets rte->perminfoindex. */
RTEPermissionInfo *addRTEPermissionInfo(List **rteperminfos, RangeTblEntry *rte);
/* The entry's permission record; internal error when the entry's index does not fit. */
RTEPermissionInfo *getRTEPermissionInfo(List *rteperminfos, RangeTblEntry *rte);

/* ----------------------------------------------------------------
 * Names
 * ----------------------------------------------------------------
 */

/*
 * The item a table reference names, or null. With sublevels_up the outer levels are searched
 * too and *sublevels_up says how far up the item is; without it only the current level.
 */
NSItem *refnameNamespaceItem(ParseState *pstate, const char *schemaname, const char *refname,
                             int location, int *sublevels_up);
/* ERROR when an item of one list and a visible item of the other carry the same name. */
void checkNameSpaceConflicts(ParseState *pstate, List *namespace1, List *namespace2);
/* The Var an unqualified column name refers to, or null; localonly: this level only. */
Node *colNameToVar(ParseState *pstate, const char *colname, bool localonly, int location);
/* The Var of the named column of one item, sublevels_up levels up, or null. */
Node *scanNSItemForColumn(ParseState *pstate, NSItem *nsitem, int sublevels_up,
                          const char *colname, int location);
[[noreturn]] void errorMissingRTE(ParseState *pstate, RangeVar *relation);
/* relname is the qualifier the reference was written with, or null. */
[[noreturn]] void errorMissingColumn(ParseState *pstate, const char *relname,
                                     const char *colname, int location);

/* Records that the query reads the column (or the whole row) var refers to. */
void markVarForSelectPriv(ParseState *pstate, Var *var);
/* Adds to var the outer joins of its level that can null its entry. */
void markNullableIfNeeded(ParseState *pstate, Var *var);

/* Opens and locks the named relation; the missing-relation errors carry its position. */
Relation parserOpenTable(ParseState *pstate, const RangeVar *relation, int lockmode);
/* Whether a row-lock clause of this level (or the parent's) covers the reference name. */
bool isLockedRefname(ParseState *pstate, const char *refname);

/* ----------------------------------------------------------------
 * Expansion and inspection
 * ----------------------------------------------------------------
 */

/*
 * The entry's columns as fresh names and Vars (either list may be left out). With
 * include_dropped a dropped column yields "" and a null int4 constant, so that positions
 * match column numbers.
 */
void expandRTE(RangeTblEntry *rte, int rtindex, int sublevels_up,
               VarReturningKind returning_type, int location, bool include_dropped,
               List **colnames, List **colvars);
/* The item's expandable columns as Vars, marked for outer-join nulling. */
List *expandNSItemVars(ParseState *pstate, NSItem *nsitem, int sublevels_up, int location,
                       List **colnames);
/* Star expansion: a target entry per expandable column, numbered from pstate->nextResno. */
List *expandNSItemAttrs(ParseState *pstate, NSItem *nsitem, int sublevels_up,
                        bool require_col_privs, int location);

/*
 * The name of column attnum of the entry: "*" for 0, the user alias's name for that column
 * when it gives one, the present catalog name of a relation's column, else the entry's own
 * (eref) name.
 */
char *get_rte_attribute_name(RangeTblEntry *rte, AttrNumber attnum);
bool get_rte_attribute_is_dropped(RangeTblEntry *rte, AttrNumber attnum);

/* The number of the live column named attname (or of the system column), or 0. */
int attnameAttNum(Relation rd, const char *attname, bool sysColOK);
const NameData *attnumAttName(Relation rd, int attid);
Oid attnumTypeId(Relation rd, int attid);
Oid attnumCollationId(Relation rd, int attid);

RangeTblEntry *GetRTEByRangeTablePosn(ParseState *pstate, int varno, int sublevels_up);
NSItem *GetNSItemByRangeTablePosn(ParseState *pstate, int varno, int sublevels_up);
/* The CTE a CTE entry found rtelevelsup levels up refers to. */
CommonTableExpr *GetCTEForRTE(ParseState *pstate, RangeTblEntry *rte, int rtelevelsup);
/* The nearest visible CTE of that name and how many levels up it is defined, or null. */
CommonTableExpr *scanNameSpaceForCTE(ParseState *pstate, const char *refname,
                                     Index *ctelevelsup);
bool scanNameSpaceForENR(ParseState *pstate, const char *refname);

TargetEntry *get_tle_by_resno(List *tlist, AttrNumber resno);
RowMarkClause *get_parse_rowmark(Query *qry, Index rtindex);
/* Whether the query or any sub-query reads a temporary relation. */
bool isQueryUsingTempRelation(Query *query);

#endif /* PARSER_PARSE_RELATION_H */
