/*
 * catalog/objectaddress.h
 *    Object addresses: every database object is named inside the server by its catalog, its
 *    identifier in that catalog and, for a column, the column's number. Also the kinds of
 *    object that statements name (ObjectType, generated with the property table from
 *    catalog/object_types.dat), the resolver that turns a statement's name of an object into
 *    a locked address, the owner check made before altering an object, and the lookups over
 *    the object property table.
 */
#ifndef CATALOG_OBJECTADDRESS_H
#define CATALOG_OBJECTADDRESS_H

#include "catalog/objecttype_ids.h"
#include "storage/lockdefs.h"

struct Node;
struct RangeVar;
struct RelationData;
struct HeapTupleData;

/* An object of any kind: its catalog, its identifier and, for a column, its number. */
typedef struct ObjectAddress
{
    Oid class_id;
    Oid object_id;
    int32 object_sub_id;
} ObjectAddress;

extern QZ_EXPORT const ObjectAddress InvalidObjectAddress;

#define ObjectAddressSubSet(addr, class, object, sub) \
    do {                                               \
        (addr).class_id = (class);                     \
        (addr).object_id = (object);                   \
        (addr).object_sub_id = (sub);                  \
    } while (0)
#define ObjectAddressSet(addr, class, object) ObjectAddressSubSet(addr, class, object, 0)

/*
 * Resolves the statement's name of an object (a parse node whose shape depends on objtype)
 * and locks the object in lock_mode. A relation opened on the way is handed back open and
 * locked through rel_out (the caller closes it), which callers set to null beforehand. With
 * missing_ok a missing object yields an address whose object_id is 0 and locks nothing.
 */
ObjectAddress get_object_address(ObjectType objtype, struct Node *object,
                                 struct RelationData **rel_out, LOCKMODE lock_mode,
                                 bool missing_ok);

/* The same, with the relation part of the name given as a relation reference. */
ObjectAddress get_object_address_rv(ObjectType objtype, struct RangeVar *rel,
                                    struct List *object, struct RelationData **rel_out,
                                    LOCKMODE lock_mode, bool missing_ok);

/* Raises an error unless the role may treat the object as its own. */
void check_object_ownership(Oid roleid, ObjectType objtype, ObjectAddress address,
                            struct Node *object, struct RelationData *relation);

/* The schema of the object; InvalidOid when its catalog has no schema column. */
Oid get_object_namespace(const ObjectAddress *address);

/* The kind of the object that a statement would name it by. */
ObjectType get_object_type(Oid class_id, Oid object_id);

/* The kind that a relation of the kind is named by; never an error. */
ObjectType get_relkind_objtype(char relkind);

/* The ObjectType value of a kind's text, or -1 for kinds that cannot be resolved by name. */
int read_objtype_from_string(const char *objtype);

/* Whether the catalog has a row in the object property table. */
bool is_objectclass_supported(Oid class_id);

/* Fields of the object property table's row for the catalog; an unknown catalog is an ERROR. */
const char *get_object_class_descr(Oid class_id);
Oid get_object_oid_index(Oid class_id);
int get_object_catcache_oid(Oid class_id);
int get_object_catcache_name(Oid class_id);
int16 get_object_attnum_oid(Oid class_id);
int16 get_object_attnum_name(Oid class_id);
int16 get_object_attnum_namespace(Oid class_id);
int16 get_object_attnum_owner(Oid class_id);
int16 get_object_attnum_acl(Oid class_id);
ObjectType get_object_objtype(Oid class_id);
bool get_object_namensp_unique(Oid class_id);

/*
 * A private copy of the catalog's row whose oid_column equals object_id, or null; the
 * extended form with lock_row takes the in-place-update lock on the row first.
 */
struct HeapTupleData *get_catalog_object_by_oid(struct RelationData *catalog,
                                                int16 oid_column, Oid object_id);
struct HeapTupleData *get_catalog_object_by_oid_extended(struct RelationData *catalog,
                                                         int16 oid_column, Oid object_id,
                                                         bool lock_row);

/*
 * A description of the object for messages, or null for a missing object when missing_ok.
 * PLACEHOLDER until object descriptions exist: see objectaddress.cpp.
 */
char *getObjectDescription(const ObjectAddress *object, bool missing_ok);

#endif /* CATALOG_OBJECTADDRESS_H */
