/*
 * indexcmds.cpp
 *    Index definition commands and the operator-class lookups they share.
 *
 * PLACEHOLDER until the index definition commands exist: GetDefaultOpClass finds the class
 * marked default for the method whose input type is the type itself or the polymorphic
 * input that covers its kind (any array, any enum, any range, any multirange, record for
 * composite types); binary-coercible input types are not considered yet.
 */
#include "norvex.h"

#include "access/htup_details.h"
#include "catalog/qz_opclass.h"
#include "catalog/qz_type.h"
#include "commands/defrem.h"
#include "utils/catcache.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

/* The polymorphic input type whose classes also serve the type, or InvalidOid. */
static Oid
polymorphic_input_for(Oid type_id)
{
    switch (get_typtype(type_id)) {
    case TYPTYPE_ENUM:
        return ANYENUMOID;
    case TYPTYPE_RANGE:
        return ANYRANGEOID;
    case TYPTYPE_MULTIRANGE:
        return ANYMULTIRANGEOID;
    case TYPTYPE_COMPOSITE:
        return RECORDOID;
    default:
        return OidIsValid(get_element_type(type_id)) ? ANYARRAYOID : InvalidOid;
    }
}

Oid
GetDefaultOpClass(Oid type_id, Oid am_id)
{
    Oid base_type = getBaseType(type_id);
    Oid polymorphic = polymorphic_input_for(base_type);
    Oid exact = InvalidOid;
    Oid covering = InvalidOid;

    CatCacheList *classes = SearchSysCacheList1(CACHE_OPCLASS_BY_NAME, ObjectIdGetDatum(am_id));
    for (int i = 0; i < classes->n_members; i++) {
        Form_qz_opclass row = (Form_qz_opclass) GETSTRUCT(&classes->members[i]->tuple);
        if (!row->opcdefault)
            continue;
        if (row->opcintype == base_type)
            exact = row->oid;
        else if (OidIsValid(polymorphic) && row->opcintype == polymorphic)
            covering = row->oid;
    }
    ReleaseSysCacheList(classes);
    return OidIsValid(exact) ? exact : covering;
}
