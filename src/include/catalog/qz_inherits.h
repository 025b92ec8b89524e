/*
 * catalog/qz_inherits.h
 *    Inheritance links: one row per (child, parent) pair of tables, partitions and
 *    partitioned indexes, and the questions asked about the inheritance graph.
 */
#ifndef CATALOG_QZ_INHERITS_H
#define CATALOG_QZ_INHERITS_H

#include "storage/lockdefs.h"

#define InheritsRelationId ((Oid) 2611)
/* Unique on (inhrelid, inhseqno): the parents of a child. */
#define InheritsRelidSeqnoIndexId ((Oid) 2680)
/* On inhparent: the children of a parent. */
#define InheritsParentIndexId ((Oid) 2187)

typedef struct FormData_qz_inherits
{
    Oid inhrelid;          /* the child */
    Oid inhparent;         /* the parent */
    int32 inhseqno;        /* position of this parent among the child's parents, from 1 */
    bool inhdetachpending; /* a concurrent partition detach has started */
} FormData_qz_inherits;

typedef FormData_qz_inherits *Form_qz_inherits;

#define Anum_qz_inherits_inhrelid 1
#define Anum_qz_inherits_inhparent 2
#define Anum_qz_inherits_inhseqno 3
#define Anum_qz_inherits_inhdetachpending 4
#define Natts_qz_inherits 4

struct List;

void StoreSingleInheritance(Oid relationId, Oid parentOid, int32 seqNumber);
bool DeleteInheritsTuple(Oid inhrelid, Oid inhparent, bool expect_detach_pending,
                         const char *childname);
bool PartitionHasPendingDetach(Oid partoid);

/* The direct children, ascending, each locked in lockmode (NoLock: none) and still there. */
struct List *find_inheritance_children(Oid parentrelId, LOCKMODE lockmode);
struct List *find_inheritance_children_extended(Oid parentrelId, bool omit_detached,
                                                LOCKMODE lockmode, bool *detached_exist,
                                                TransactionId *detached_xmin);
/* The parent and every descendant once, breadth first; numparents counts their parents. */
struct List *find_all_inheritors(Oid parentrelId, LOCKMODE lockmode, struct List **numparents);

bool has_subclass(Oid relationId);
bool has_superclass(Oid relationId);
bool typeInheritsFrom(Oid subclassTypeId, Oid superclassTypeId);

#endif /* CATALOG_QZ_INHERITS_H */
