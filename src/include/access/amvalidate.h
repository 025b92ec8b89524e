/*
 * access/amvalidate.h
 *    Routines shared by the operator-class validators of index access methods.
 */
#ifndef ACCESS_AMVALIDATE_H
#define ACCESS_AMVALIDATE_H

#include "nodes/qz_list.h"

struct CatCacheList;

/* The members of an operator family that share one pair of operand types. */
typedef struct OpFamilyOpFuncGroup
{
    Oid lefttype;
    Oid righttype;
    uint64 operatorset; /* bit n: an operator of strategy n (1..63) is present */
    uint64 functionset; /* bit n: a support procedure of number n (1..63) is present */
} OpFamilyOpFuncGroup;

/*
 * Groups the operator and procedure members of a family (catalog-cache lists in index
 * order) by operand-type pair; returns a list of OpFamilyOpFuncGroup in type-pair order.
 */
List *identify_opfamily_groups(struct CatCacheList *operator_list, struct CatCacheList *procedure_list);

/*
 * Whether the function returns restype (not a set), takes between min_args and max_args
 * arguments, and each declared argument matches the max_args expected types that follow
 * (exactly, or by binary coercion of the expected type to it when exact is false).
 */
bool check_amproc_signature(Oid function_id, Oid restype, bool exact, int min_args,
                            int max_args, ...);

/* Whether the function fits an operator-class options procedure: void f(internal). */
bool check_amoptsproc_signature(Oid function_id);

/* Whether the operator is an infix operator with exactly these result and operand types. */
bool check_amop_signature(Oid operator_id, Oid restype, Oid lefttype, Oid righttype);

/* The operator class of the access method in the family whose input type is datatype, or 0. */
Oid opclass_for_family_datatype(Oid am_id, Oid family_id, Oid datatype);

/* Whether some B-tree operator class of the family has datatype as its input type. */
bool opfamily_can_sort_type(Oid family_id, Oid datatype);

#endif /* ACCESS_AMVALIDATE_H */
