/*
 * amvalidate.cpp
 *    Routines shared by the operator-class validators of index access methods: signature
 *    checks of member operators and support procedures, and the grouping of a family's
 *    members by operand-type pair.
 *
 * The grouping relies on the catalog-cache lists being in the order of their indexes
 * (family, left type, right type, number): the two lists are then merged in one pass, so
 * each type pair forms exactly one group. An unordered list is refused rather than
 * grouped wrongly.
 */
#include "norvex.h"

#include <stdarg.h>

#include "access/amapi.h"
#include "access/amvalidate.h"
#include "access/htup_details.h"
#include "catalog/qz_amop.h"
#include "catalog/qz_amproc.h"
#include "catalog/qz_opclass.h"
#include "catalog/qz_operator.h"
#include "catalog/qz_proc.h"
#include "catalog/qz_type.h"
#include "parser/parse_coerce.h"
#include "utils/catcache.h"
#include "utils/syscache.h"

/* Sets bit number of the set when the number is one a 64-bit set can record (1..63). */
static void
add_member_number(uint64 *set, int number)
{
    if (number > 0 && number < 64)
        *set |= ((uint64) 1) << number;
}

/* Whether the pair (left_a, right_a) sorts before (left_b, right_b). */
static bool
type_pair_precedes(Oid left_a, Oid right_a, Oid left_b, Oid right_b)
{
    return left_a < left_b || (left_a == left_b && right_a < right_b);
}

static OpFamilyOpFuncGroup *
new_group(Oid lefttype, Oid righttype)
{
    OpFamilyOpFuncGroup *group = (OpFamilyOpFuncGroup *) palloc0(sizeof(OpFamilyOpFuncGroup));
    group->lefttype = lefttype;
    group->righttype = righttype;
    return group;
}

List *
identify_opfamily_groups(CatCacheList *operator_list, CatCacheList *procedure_list)
{
    if (!operator_list->ordered || !procedure_list->ordered)
        elog(ERROR, "cannot validate operator family without ordered data");

    List *groups = NIL;
    OpFamilyOpFuncGroup *group = nullptr;
    int next_operator = 0;
    int next_procedure = 0;

    while (next_operator < operator_list->n_members ||
           next_procedure < procedure_list->n_members) {
        Form_qz_amop operator_row = nullptr;
        Form_qz_amproc procedure_row = nullptr;
        if (next_operator < operator_list->n_members)
            operator_row =
                (Form_qz_amop) GETSTRUCT(&operator_list->members[next_operator]->tuple);
        if (next_procedure < procedure_list->n_members)
            procedure_row =
                (Form_qz_amproc) GETSTRUCT(&procedure_list->members[next_procedure]->tuple);

        if (group != nullptr) {
            if (operator_row != nullptr && operator_row->amoplefttype == group->lefttype &&
                operator_row->amoprighttype == group->righttype) {
                add_member_number(&group->operatorset, operator_row->amopstrategy);
                next_operator++;
                continue;
            }
            if (procedure_row != nullptr && procedure_row->amproclefttype == group->lefttype &&
                procedure_row->amprocrighttype == group->righttype) {
                add_member_number(&group->functionset, procedure_row->amprocnum);
                next_procedure++;
                continue;
            }
        }

        /* Neither pending member fits: the smaller of their type pairs starts the next group. */
        if (operator_row != nullptr &&
            (procedure_row == nullptr ||
             type_pair_precedes(operator_row->amoplefttype, operator_row->amoprighttype,
                                procedure_row->amproclefttype, procedure_row->amprocrighttype)))
            group = new_group(operator_row->amoplefttype, operator_row->amoprighttype);
        else
            group = new_group(procedure_row->amproclefttype, procedure_row->amprocrighttype);
        groups = lappend(groups, group);
    }
    return groups;
}

bool
check_amproc_signature(Oid function_id, Oid restype, bool exact, int min_args, int max_args,
                       ...)
{
    HeapTuple tuple = SearchSysCache1(CACHE_PROC_BY_OID, ObjectIdGetDatum(function_id));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for function %u", function_id);
    Form_qz_proc proc = (Form_qz_proc) GETSTRUCT(tuple);

    bool matches = proc->prorettype == restype && !proc->proretset &&
                   proc->pronargs >= min_args && proc->pronargs <= max_args;

    va_list expected_types;
    va_start(expected_types, max_args);
    for (int i = 0; i < max_args; i++) {
        Oid expected = va_arg(expected_types, Oid);
        if (i >= proc->pronargs)
            continue;
        Oid declared = proc->proargtypes.values[i];
        if (exact ? expected != declared : !IsBinaryCoercible(expected, declared))
            matches = false;
    }
    va_end(expected_types);

    ReleaseSysCache(tuple);
    return matches;
}

bool
check_amoptsproc_signature(Oid function_id)
{
    return check_amproc_signature(function_id, VOIDOID, true, 1, 1, (Oid) INTERNALOID);
}

bool
check_amop_signature(Oid operator_id, Oid restype, Oid lefttype, Oid righttype)
{
    HeapTuple tuple = SearchSysCache1(CACHE_OPERATOR_BY_OID, ObjectIdGetDatum(operator_id));
    if (tuple == nullptr)
        elog(ERROR, "cache lookup failed for operator %u", operator_id);
    Form_qz_operator operator_row = (Form_qz_operator) GETSTRUCT(tuple);

    bool matches = operator_row->oprkind == OPRKIND_INFIX &&
                   operator_row->oprresult == restype && operator_row->oprleft == lefttype &&
                   operator_row->oprright == righttype;
    ReleaseSysCache(tuple);
    return matches;
}

Oid
opclass_for_family_datatype(Oid am_id, Oid family_id, Oid datatype)
{
    Oid result = InvalidOid;
    /* The classes of one access method: the leading key of the class-by-name cache. */
    CatCacheList *classes = SearchSysCacheList1(CACHE_OPCLASS_BY_NAME, ObjectIdGetDatum(am_id));

    for (int i = 0; i < classes->n_members; i++) {
        Form_qz_opclass class_row = (Form_qz_opclass) GETSTRUCT(&classes->members[i]->tuple);
        if (class_row->opcfamily == family_id && class_row->opcintype == datatype) {
            result = class_row->oid;
            break;
        }
    }
    ReleaseSysCacheList(classes);
    return result;
}

bool
opfamily_can_sort_type(Oid family_id, Oid datatype)
{
    return OidIsValid(opclass_for_family_datatype(BTREE_AM_OID, family_id, datatype));
}
