/*
 * catalog/objectaddress.h
 *    Object addresses and the kinds of object that statements name.
 *
 * PLACEHOLDER until the system catalog subsystem exists: only the object kinds, whose
 * values are fixed (they are stored in parse trees and passed between subsystems).
 */
#ifndef CATALOG_OBJECTADDRESS_H
#define CATALOG_OBJECTADDRESS_H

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

typedef enum ObjectType
{
    OBJTYPE_ACCESS_METHOD = 0,
    OBJTYPE_AGGREGATE = 1,
    OBJTYPE_AM_OPERATOR = 2,
    OBJTYPE_AM_FUNCTION = 3,
    OBJTYPE_ATTRIBUTE = 4,
    OBJTYPE_CAST = 5,
    OBJTYPE_COLUMN = 6,
    OBJTYPE_COLLATION = 7,
    OBJTYPE_CONVERSION = 8,
    OBJTYPE_DATABASE = 9,
    OBJTYPE_DEFAULT = 10,
    OBJTYPE_DEFAULT_ACL = 11,
    OBJTYPE_DOMAIN = 12,
    OBJTYPE_DOMAIN_CONSTRAINT = 13,
    OBJTYPE_EVENT_TRIGGER = 14,
    OBJTYPE_EXTENSION = 15,
    OBJTYPE_FOREIGN_DATA_WRAPPER = 16,
    OBJTYPE_FOREIGN_SERVER = 17,
    OBJTYPE_FOREIGN_TABLE = 18,
    OBJTYPE_FUNCTION = 19,
    OBJTYPE_INDEX = 20,
    OBJTYPE_LANGUAGE = 21,
    OBJTYPE_LARGE_OBJECT = 22,
    OBJTYPE_MATERIALIZED_VIEW = 23,
    OBJTYPE_OPERATOR_CLASS = 24,
    OBJTYPE_OPERATOR = 25,
    OBJTYPE_OPERATOR_FAMILY = 26,
    OBJTYPE_PARAMETER_ACL = 27,
    OBJTYPE_POLICY = 28,
    OBJTYPE_PROCEDURE = 29,
    OBJTYPE_PUBLICATION = 30,
    OBJTYPE_PUBLICATION_SCHEMA = 31,
    OBJTYPE_PUBLICATION_RELATION = 32,
    OBJTYPE_ROLE = 33,
    OBJTYPE_ROUTINE = 34,
    OBJTYPE_RULE = 35,
    OBJTYPE_SCHEMA = 36,
    OBJTYPE_SEQUENCE = 37,
    OBJTYPE_SUBSCRIPTION = 38,
    OBJTYPE_STATISTICS = 39,
    OBJTYPE_TABLE_CONSTRAINT = 40,
    OBJTYPE_TABLE = 41,
    OBJTYPE_TABLESPACE = 42,
    OBJTYPE_TRANSFORM = 43,
    OBJTYPE_TRIGGER = 44,
    OBJTYPE_TS_CONFIGURATION = 45,
    OBJTYPE_TS_DICTIONARY = 46,
    OBJTYPE_TS_PARSER = 47,
    OBJTYPE_TS_TEMPLATE = 48,
    OBJTYPE_TYPE = 49,
    OBJTYPE_USER_MAPPING = 50,
    OBJTYPE_VIEW = 51,
} ObjectType;

/* The object kind that messages about a relation of the kind name it by. */
ObjectType get_relkind_objtype(char relkind);

/*
 * The description of an object for messages, in palloc'd memory; null for a missing object
 * when missing_ok. PLACEHOLDER until object descriptions exist: see objectaddress.cpp.
 */
char *getObjectDescription(const ObjectAddress *object, bool missing_ok);

#endif /* CATALOG_OBJECTADDRESS_H */
