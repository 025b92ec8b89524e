/*
 * guc_array.cpp
 *    Setting arrays: the settings stored for a role, a database, a role in a database or a
 *    function's SET clauses, as one-dimensional text arrays of "name=value" elements.
 *
 * Entries are validated with the rules of SET (parsed and checked in test mode, nothing
 * changed) before they are stored, so that applying a stored array later can only fail when
 * the world changed in between; applying reports failures at the level the source implies
 * and goes on with the next entry. Null elements are skipped everywhere, and a null array
 * means that there are no settings. Arrays are built in the current memory context.
 */
#include "norvex.h"

#include "catalog/qz_type.h"
#include "miscadmin.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/guc_tables.h"
#include "utils/varlena.h"

/*
 * Whether the current user may store the item (name with value, or its removal when value is
 * null). Refusals throw unless skipIfNoPermissions, which turns a missing privilege into
 * false.
 */
static bool
validate_option_array_item(const char *name, const char *value, bool skipIfNoPermissions)
{
    /* Removing a module setting's entry must work even when its name is now reserved. */
    bool reset_custom = value == nullptr && valid_custom_variable_name(name);
    ConfigSettingRecord *gconf =
        find_option(name, true, skipIfNoPermissions || reset_custom, ERROR);

    if (gconf == nullptr && !reset_custom)
        return false;

    if (gconf == nullptr || (gconf->flags & GUC_PLACEHOLDER)) {
        /* The value cannot be checked before the module is loaded: only the privilege. */
        if (superuser() || qz_parameter_aclcheck(name, GetUserId(), ACL_SET) == ACLCHECK_OK)
            return true;
        if (skipIfNoPermissions)
            return false;
        ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                errmsg("permission denied to set parameter \"%s\"", name));
    }

    if (gconf->context == QZC_USERSET) {
        /* anyone may */
    } else if (gconf->context == QZC_SUSET &&
               (superuser() ||
                qz_parameter_aclcheck(name, GetUserId(), ACL_SET) == ACLCHECK_OK)) {
        /* a superuser or a holder of SET may */
    } else if (skipIfNoPermissions) {
        return false;
    }

    /* Test mode: the value is parsed and checked, refusals throw, nothing changes. */
    (void) set_config_option(name, value, superuser() ? QZC_SUSET : QZC_USERSET, QZC_S_TEST,
                             ACTION_SET, false, 0, false);
    return true;
}

/* The setting's own spelling when it is known (obsolete names map too), else the name. */
static const char *
canonical_name(const char *name)
{
    ConfigSettingRecord *record = find_option(name, false, true, WARNING);

    return record ? record->name : name;
}

/* Number of elements of a one-dimensional array (0 for an empty one). */
static int
array_length(ArrayType *array)
{
    return ARR_NDIM(array) == 0 ? 0 : ARR_DIMS(array)[0];
}

/* Whether an element text starts with the name followed by '='. */
static bool
element_names(const char *element, const char *name)
{
    size_t length = strlen(name);

    return strncmp(element, name, length) == 0 && element[length] == '=';
}

ArrayType *
GUCArrayAdd(ArrayType *array, const char *name, const char *value)
{
    Assert(name != nullptr && value != nullptr);

    (void) validate_option_array_item(name, value, false);
    name = canonical_name(name);

    char *newval = psprintf("%s=%s", name, value);
    Datum datum = PointerGetDatum(cstring_to_text(newval));

    if (array == nullptr || array_length(array) == 0)
        return construct_array_builtin(&datum, 1, TEXTOID);

    int count = array_length(array);
    int lbound = ARR_LBOUND(array)[0];
    int index = lbound + count; /* after the end, unless the setting is there already */

    for (int i = lbound; i < lbound + count; i++) {
        bool isnull;
        Datum d = array_ref(array, 1, &i, -1, -1, false, 'i', &isnull);

        if (isnull)
            continue;
        char *current = text_to_cstring((struct varlena *) DatumGetPointer(d));
        bool match = element_names(current, name);
        pfree(current);
        if (match) {
            index = i;
            break;
        }
    }
    return array_set(array, 1, &index, datum, false, -1, -1, false, 'i');
}

/*
 * A new array of the elements for which keep(element text) holds, or null when none is
 * kept; null elements are dropped.
 */
template <typename Keep>
static ArrayType *
filter_array(ArrayType *array, Keep keep)
{
    Datum *elems;
    bool *nulls;
    int nelems;

    deconstruct_array_builtin(array, TEXTOID, &elems, &nulls, &nelems);
    int kept = 0;
    for (int i = 0; i < nelems; i++) {
        if (nulls[i])
            continue;
        char *text = text_to_cstring((struct varlena *) DatumGetPointer(elems[i]));
        if (keep(text))
            elems[kept++] = elems[i];
        pfree(text);
    }

    ArrayType *result = kept > 0 ? construct_array_builtin(elems, kept, TEXTOID) : nullptr;
    pfree(elems);
    pfree(nulls);
    return result;
}

ArrayType *
GUCArrayDelete(ArrayType *array, const char *name)
{
    Assert(name != nullptr);

    (void) validate_option_array_item(name, nullptr, false);
    name = canonical_name(name);

    if (array == nullptr)
        return nullptr;
    return filter_array(array, [name](const char *text) { return !element_names(text, name); });
}

ArrayType *
GUCArrayReset(ArrayType *array)
{
    if (array == nullptr)
        return nullptr;
    /* A superuser may reset everything. */
    if (superuser())
        return nullptr;

    /* Keep what the user may not remove; malformed elements are kept as they are. */
    return filter_array(array, [](const char *text) {
        const char *equals = strchr(text, '=');
        if (equals == nullptr)
            return true;
        char *name = pnstrdup(text, (Size) (equals - text));
        bool may_reset = validate_option_array_item(name, nullptr, true);
        pfree(name);
        return !may_reset;
    });
}

void
TransformGUCArray(ArrayType *array, List **names, List **values)
{
    Assert(array != nullptr);
    Assert(ARR_ELEMTYPE(array) == TEXTOID);

    *names = NIL;
    *values = NIL;

    Datum *elems;
    bool *nulls;
    int nelems;
    deconstruct_array_builtin(array, TEXTOID, &elems, &nulls, &nelems);
    for (int i = 0; i < nelems; i++) {
        if (nulls[i])
            continue;

        char *s = text_to_cstring((struct varlena *) DatumGetPointer(elems[i]));
        char *name;
        char *value;
        ParseLongOption(s, &name, &value);
        pfree(s);
        if (value == nullptr) {
            ereport(WARNING, errcode(ERRCODE_SYNTAX_ERROR),
                    errmsg("could not parse setting for parameter \"%s\"", name));
            pfree(name);
            continue;
        }
        *names = lappend(*names, name);
        *values = lappend(*values, value);
    }
    pfree(elems);
    pfree(nulls);
}

void
ProcessGUCArray(ArrayType *array, GucContext context, GucSource source, GucAction action)
{
    List *names;
    List *values;

    TransformGUCArray(array, &names, &values);
    for (int i = 0; i < list_length(names); i++) {
        char *name = (char *) list_nth(names, i);
        char *value = (char *) list_nth(values, i);

        /* Failures report at the level the source implies and do not stop the others. */
        (void) set_config_option(name, value, context, source, action, true, 0, false);
        pfree(name);
        pfree(value);
    }
    list_free(names);
    list_free(values);
}
