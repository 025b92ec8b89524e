/*
 * prepjointree.cpp
 *    Preprocessing of the join tree of a query level.
 *
 * PLACEHOLDER until join-tree preprocessing exists: only the relation sets of join-tree
 * nodes, which flattening of join alias references needs; the tree is not rearranged.
 */
#include "norvex.h"

#include "nodes/bitmapset.h"
#include "nodes/qz_list.h"
#include "optimizer/prep.h"

Bitmapset *
get_relids_in_jointree(Node *jtnode, bool include_outer_joins, bool include_inner_joins)
{
    Bitmapset *result = nullptr;

    if (jtnode == nullptr)
        return nullptr;
    if (IsA(jtnode, RangeTblRef)) {
        result = bms_make_singleton(((RangeTblRef *) jtnode)->rtindex);
    } else if (IsA(jtnode, FromExpr)) {
        ListCell *cell;
        foreach(cell, ((FromExpr *) jtnode)->fromlist)
            result = bms_join(result, get_relids_in_jointree((Node *) lfirst(cell),
                                                             include_outer_joins,
                                                             include_inner_joins));
    } else if (IsA(jtnode, JoinExpr)) {
        JoinExpr *join = (JoinExpr *) jtnode;
        result = get_relids_in_jointree(join->larg, include_outer_joins, include_inner_joins);
        result = bms_join(result, get_relids_in_jointree(join->rarg, include_outer_joins,
                                                         include_inner_joins));
        if (join->rtindex != 0) {
            bool wanted = join->jointype == JOIN_INNER ? include_inner_joins : include_outer_joins;
            if (wanted)
                result = bms_add_member(result, join->rtindex);
        }
    } else {
        elog(ERROR, "unrecognized node type: %d", (int) nodeTag(jtnode));
    }
    return result;
}

/* The join-tree node whose range-table index is relid, or null. */
static Node *
find_jointree_node_for_rel(Node *jtnode, int relid)
{
    if (jtnode == nullptr)
        return nullptr;
    if (IsA(jtnode, RangeTblRef))
        return ((RangeTblRef *) jtnode)->rtindex == relid ? jtnode : nullptr;
    if (IsA(jtnode, FromExpr)) {
        ListCell *cell;
        foreach(cell, ((FromExpr *) jtnode)->fromlist) {
            Node *found = find_jointree_node_for_rel((Node *) lfirst(cell), relid);
            if (found != nullptr)
                return found;
        }
        return nullptr;
    }
    if (IsA(jtnode, JoinExpr)) {
        JoinExpr *join = (JoinExpr *) jtnode;
        if (join->rtindex == relid)
            return jtnode;
        Node *found = find_jointree_node_for_rel(join->larg, relid);
        return found != nullptr ? found : find_jointree_node_for_rel(join->rarg, relid);
    }
    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(jtnode));
    return nullptr;
}

Bitmapset *
get_relids_for_join(Query *query, int joinrelid)
{
    Node *jtnode = find_jointree_node_for_rel((Node *) query->jointree, joinrelid);
    if (jtnode == nullptr)
        elog(ERROR, "could not find join node %d", joinrelid);
    return get_relids_in_jointree(jtnode, true, false);
}
