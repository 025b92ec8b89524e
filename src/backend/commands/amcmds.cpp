/*
 * amcmds.cpp
 *    Access methods: their creation and their lookup by name.
 *
 * PLACEHOLDER until the catalogs exist: the access methods that exist are the built-in
 * ones every cluster is created with; none can be created yet.
 */
#include "norvex.h"

#include "commands/defrem.h"

struct BuiltinAccessMethod
{
    const char *name;
    Oid oid;
    char kind;
};

static const BuiltinAccessMethod builtin_access_methods[] = {
    {"heap", 2, 't'},   {"btree", 403, 'i'},   {"hash", 405, 'i'}, {"gist", 783, 'i'},
    {"gin", 2742, 'i'}, {"spgist", 4000, 'i'}, {"brin", 3580, 'i'},
};

Oid
get_am_type_oid(const char *name, char kind, bool missing_ok)
{
    for (const BuiltinAccessMethod &method : builtin_access_methods) {
        if (strcmp(method.name, name) != 0)
            continue;
        if (kind != '\0' && method.kind != kind)
            ereport(ERROR, errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                    errmsg("access method \"%s\" is not of type %s", name,
                           kind == 'i' ? "INDEX" : "TABLE"));
        return method.oid;
    }
    if (!missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("access method \"%s\" does not exist", name));
    return InvalidOid;
}

Oid
get_am_oid(const char *name, bool missing_ok)
{
    return get_am_type_oid(name, '\0', missing_ok);
}

Oid
get_index_am_oid(const char *name, bool missing_ok)
{
    return get_am_type_oid(name, 'i', missing_ok);
}

Oid
get_table_am_oid(const char *name, bool missing_ok)
{
    return get_am_type_oid(name, 't', missing_ok);
}
