/*
 * extensible.cpp
 *    The per-process registries of extensible node methods and custom scan providers.
 *
 * Two registries, one per kind, map a name of at most 63 characters to the record a module
 * registered. A registry's table is created on the first registration of its kind (before
 * the name is checked) and lives as long as the process, in TopMemoryContext. Entries are
 * only ever added; a name registered twice is an error and the first registration stays.
 * The registries are private to the process and take no locks.
 */
#include "norvex.h"

#include "nodes/extensible.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"

/* An entry of either registry: the name (the key) and the registered record. */
struct RegistryEntry
{
    char name[EXTNODENAME_MAX_LEN];
    const void *record;
};

typedef DynamicHashTable RegistryTable;

static RegistryTable *
registry_create(const char *table_name)
{
    HashControl control;

    memset(&control, 0, sizeof(control));
    control.key_size = EXTNODENAME_MAX_LEN;
    control.entry_size = sizeof(RegistryEntry);
    return hash_create(table_name, 100, &control, HASHFLAG_ELEM | HASHFLAG_STRINGS);
}

static RegistryEntry *
registry_find(RegistryTable *table, const char *name)
{
    return (RegistryEntry *) hash_search(table, name, HASHACT_FIND, nullptr);
}

/* Enters the name (the caller has checked its length); found tells whether it was there. */
static RegistryEntry *
registry_enter(RegistryTable *table, const char *name, bool *found)
{
    return (RegistryEntry *) hash_search(table, name, HASHACT_ENTER, found);
}


static RegistryTable *extensible_node_methods = nullptr;
static RegistryTable *custom_scan_methods = nullptr;

/* ---------------------------------------------------------------- */

static void
RegisterExtensibleNodeEntry(RegistryTable **registry, const char *table_name, const char *name,
                            const void *record)
{
    if (*registry == nullptr)
        *registry = registry_create(table_name);
    if (strlen(name) >= EXTNODENAME_MAX_LEN)
        elog(ERROR, "extensible node name is too long");

    bool found;
    RegistryEntry *entry = registry_enter(*registry, name, &found);
    if (found)
        ereport(ERROR, errcode(ERRCODE_DUPLICATE_OBJECT),
                errmsg("extensible node type \"%s\" already exists", name));
    entry->record = record;
}

static const void *
GetExtensibleNodeEntry(RegistryTable *registry, const char *name, bool missing_ok)
{
    if (registry != nullptr) {
        RegistryEntry *entry = registry_find(registry, name);
        if (entry != nullptr)
            return entry->record;
    }
    if (!missing_ok)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_OBJECT),
                errmsg("ExtensibleNodeMethods \"%s\" was not registered", name));
    return nullptr;
}

void
RegisterExtensibleNodeMethods(const ExtensibleNodeMethods *methods)
{
    RegisterExtensibleNodeEntry(&extensible_node_methods, "Extensible Node Methods",
                                methods->extnodename, methods);
}

void
RegisterCustomScanMethods(const CustomScanMethods *methods)
{
    RegisterExtensibleNodeEntry(&custom_scan_methods, "Custom Scan Methods", methods->name,
                                methods);
}

const ExtensibleNodeMethods *
GetExtensibleNodeMethods(const char *extnodename, bool missing_ok)
{
    return (const ExtensibleNodeMethods *) GetExtensibleNodeEntry(extensible_node_methods,
                                                                  extnodename, missing_ok);
}

const CustomScanMethods *
GetCustomScanMethods(const char *name, bool missing_ok)
{
    return (const CustomScanMethods *) GetExtensibleNodeEntry(custom_scan_methods, name,
                                                              missing_ok);
}
