/*
 * commands/defrem.h
 *    Object definition commands: the lookups other subsystems use.
 *
 * PLACEHOLDER until the object definition commands exist: only the lookup of access methods
 * by name (see amcmds.cpp), of a type's default operator class and the index definition
 * bootstrap mode uses (see indexcmds.cpp), and the integer value of an option (define.cpp).
 */
#ifndef COMMANDS_DEFREM_H
#define COMMANDS_DEFREM_H

#include "catalog/objectaddress.h"

/*
 * The identifier of the access method of that kind ('i' index, 't' table; 0 any kind);
 * InvalidOid when it does not exist and missing_ok, else ERROR.
 */
Oid get_am_type_oid(const char *name, char kind, bool missing_ok);
Oid get_am_oid(const char *name, bool missing_ok);
Oid get_index_am_oid(const char *name, bool missing_ok);
Oid get_table_am_oid(const char *name, bool missing_ok);

/*
 * The operator class or family of the access method named by the (possibly qualified) list:
 * a qualified name is searched in its schema only, an unqualified one along the search
 * path. InvalidOid when it does not exist and missing_ok, else ERROR.
 */
Oid get_opclass_oid(Oid amID, List *opclassname, bool missing_ok);
Oid get_opfamily_oid(Oid amID, List *opfamilyname, bool missing_ok);

/* The default operator class of the type for the access method, or InvalidOid. */
Oid GetDefaultOpClass(Oid type_id, Oid am_id);

/*
 * Defines the index of the statement on the table, with the given identifier (0: a new
 * one); returns its address.
 */
struct IndexStmt;
struct ObjectAddress DefineIndex(Oid tableId, struct IndexStmt *stmt, Oid indexRelationId,
                                 Oid parentIndexId, Oid parentConstraintId, int total_parts,
                                 bool is_alter_table, bool check_rights, bool check_not_in_use,
                                 bool skip_build, bool quiet);

/*
 * The operator of the class's family that implements the comparison (equal, overlaps or
 * contained-by) for the class's input type and rhstype (0: the input type), with its
 * strategy number; ERROR 42704 when the method or the family has none.
 */
enum CompareType : int32;
void GetOperatorFromCompareType(Oid opclass, Oid rhstype, enum CompareType cmptype, Oid *opid,
                                uint16 *strat);

/*
 * A name of the first part, "_" and the second part (when given), "_" and the label (when
 * given), shortened so that it fits in 63 bytes: the longer part loses bytes first, both are
 * cut at character boundaries, the label never.
 */
char *makeObjectName(const char *name1, const char *name2, const char *label);

/* The 32-bit integer value of an option; ERROR when it has none or it is not an integer. */
struct DefElem;
int32 defGetInt32(struct DefElem *def);

/* New owners of a foreign server and of a foreign-data wrapper. */
void AlterForeignServerOwner_oid(Oid srvId, Oid newOwnerId);
void AlterForeignDataWrapperOwner_oid(Oid fwdId, Oid newOwnerId);

#endif /* COMMANDS_DEFREM_H */
