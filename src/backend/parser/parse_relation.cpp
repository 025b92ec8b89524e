/*
 * parse_relation.cpp
 *    Range-table lookups of parse analysis.
 *
 * PLACEHOLDER until parse analysis exists: get_rte_attribute_name answers from the entry's
 * alias and eref column lists only. The real lookup asks the catalog for the present name
 * of a relation's column (a column renamed after the tree was stored); there is no catalog
 * yet, so the name recorded in eref at analysis stands. expandRTE and get_tle_by_resno are
 * stand-ins: the expansion covers sub-select and join entries only.
 */
#include "norvex.h"

#include "catalog/qz_type.h"
#include "nodes/expr_nodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/query_nodes.h"
#include "nodes/qz_list.h"
#include "nodes/value.h"
#include "parser/parse_relation.h"

char *
get_rte_attribute_name(RangeTblEntry *rte, AttrNumber attnum)
{
    if (attnum == InvalidAttrNumber)
        return (char *) "*";

    /* A column alias the user wrote wins over every other name. */
    if (rte->alias != nullptr && attnum > 0 && attnum <= list_length(rte->alias->colnames))
        return ((String *) list_nth(rte->alias->colnames, attnum - 1))->strval;

    if (rte->eref != nullptr && attnum > 0 && attnum <= list_length(rte->eref->colnames))
        return ((String *) list_nth(rte->eref->colnames, attnum - 1))->strval;

    elog(ERROR, "invalid attnum %d for rangetable entry %s", attnum,
         rte->eref != nullptr ? rte->eref->aliasname : "?");
}

/* Stand-in until range-table expansion is built. */
void
expandRTE(RangeTblEntry *rte, int rtindex, int sublevels_up, VarReturningKind returning_type,
          int location, bool include_dropped, List **colnames, List **colvars)
{
    if (colnames != nullptr)
        *colnames = NIL;
    if (colvars != nullptr)
        *colvars = NIL;

    int column = 0;
    if (rte->rtekind == RTE_SUBQUERY) {
        ListCell *cell;
        foreach(cell, rte->subquery->targetList) {
            TargetEntry *entry = (TargetEntry *) lfirst(cell);
            if (entry->resjunk)
                continue;
            column++;
            if (column > list_length(rte->eref->colnames))
                elog(ERROR, "too few column names for subquery %s", rte->eref->aliasname);
            if (colnames != nullptr)
                *colnames = lappend(*colnames,
                                    makeString(pstrdup(((String *) list_nth(rte->eref->colnames,
                                                                             column - 1))
                                                           ->strval)));
            if (colvars != nullptr) {
                Var *var = makeVar(rtindex, (int16) column, exprType((Node *) entry->expr),
                                   exprTypmod((Node *) entry->expr),
                                   exprCollation((Node *) entry->expr), (Index) sublevels_up);
                var->varreturningtype = returning_type;
                var->location = location;
                *colvars = lappend(*colvars, var);
            }
        }
        return;
    }
    if (rte->rtekind != RTE_JOIN)
        elog(ERROR, "expansion of range-table entry kind %d is not built yet", (int) rte->rtekind);

    for (int i = 0; i < list_length(rte->joinaliasvars); i++) {
        Node *alias = (Node *) list_nth(rte->joinaliasvars, i);
        column++;
        if (alias == nullptr) {
            if (!include_dropped)
                continue;
            if (colnames != nullptr)
                *colnames = lappend(*colnames, makeString(pstrdup("")));
            if (colvars != nullptr)
                *colvars = lappend(*colvars, makeNullConst(INT4OID, -1, InvalidOid));
            continue;
        }
        if (colnames != nullptr)
            *colnames = lappend(
                *colnames,
                makeString(pstrdup(((String *) list_nth(rte->eref->colnames, i))->strval)));
        if (colvars != nullptr) {
            Var *var;
            if (IsA(alias, Var)) {
                var = (Var *) copyObject(alias);
                var->varlevelsup = (Index) sublevels_up;
            } else {
                var = makeVar(rtindex, (int16) column, exprType(alias), exprTypmod(alias),
                              exprCollation(alias), (Index) sublevels_up);
            }
            var->varreturningtype = returning_type;
            var->location = location;
            *colvars = lappend(*colvars, var);
        }
    }
}

/* Stand-in until range-table expansion is built. */
TargetEntry *
get_tle_by_resno(List *tlist, AttrNumber resno)
{
    ListCell *cell;
    foreach(cell, tlist) {
        TargetEntry *entry = (TargetEntry *) lfirst(cell);
        if (entry->resno == resno)
            return entry;
    }
    return nullptr;
}
