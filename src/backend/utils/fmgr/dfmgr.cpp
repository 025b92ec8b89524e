/*
 * dfmgr.cpp
 *    The module loader: finding a library file ("$libdir" and dynamic_library_path),
 *    loading it once per process, refusing libraries built for another server (the magic
 *    block), running its _QZ_init, keeping the list of loaded modules, looking symbols up,
 *    handing the list to parallel workers, and the rendezvous variables through which modules
 *    find each other.
 *
 * Invariants: a module joins the list only after its magic block matched and its _QZ_init
 * returned; a module is never unloaded, so handles and symbol addresses stay valid for the
 * life of the process. A module's identity is the full path it was loaded from. The list
 * records live outside every memory context (they must survive any reset).
 */
#include "norvex.h"

#include <dlfcn.h>

#include "fmgr.h"

#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "storage/fd.h"
#include "storage/shmem.h"
#include "utils/hsearch.h"

/* One loaded library; allocated with malloc and never freed. */
struct LoadedModule
{
    LoadedModule *next;          /* next in load order */
    uint32 device;               /* device number of the file when loaded */
    void *handle;                /* the platform loader's handle */
    const ModuleMagicBlock *magic; /* inside the module */
    char file_name[];            /* the full path, zero-terminated */
};

static LoadedModule *first_module = nullptr;
static LoadedModule *last_module = nullptr;

/* The setting dynamic_library_path, at its default until the settings engine assigns it. */
char *Dynamic_library_path = (char *) "$libdir";

/* The server's own magic block: what every module must match. */
static const ModuleMagicBlock server_magic = QZ_MODULE_MAGIC_DATA(nullptr, nullptr);

/* The compatibility part: version to the end of abi_extra, padding included. */
#define MAGIC_COMPARED_OFFSET offsetof(ModuleMagicBlock, version)
#define MAGIC_COMPARED_SIZE (offsetof(ModuleMagicBlock, module_name) - MAGIC_COMPARED_OFFSET)
StaticAssertDecl(MAGIC_COMPARED_SIZE == 52, "the compatibility part is 52 bytes");

typedef struct RendezvousEntry
{
    char variable_name[NAMEDATALEN]; /* key */
    void *variable_value;
} RendezvousEntry;

static void *internal_load_library(const char *library_name);
qz_noreturn static void incompatible_module_error(const char *library_name,
                                                  const ModuleMagicBlock *module_magic);
static char *expand_dynamic_library_name(const char *name);
static void check_restricted_library_name(const char *name);

/* ----------------------------------------------------------------
 * Loading
 * ----------------------------------------------------------------
 */
void *
load_external_function(const char *file_name, const char *function_name,
                        bool raise_if_missing, void **library_handle)
{
    /* "$libdir/name" is searched like "name", so that dynamic_library_path applies. */
    if (strncmp(file_name, "$libdir/", 8) == 0 && first_dir_separator(file_name + 8) == nullptr)
        file_name += 8;

    char *full_name = expand_dynamic_library_name(file_name);
    void *handle = internal_load_library(full_name);
    if (library_handle != nullptr)
        *library_handle = handle;

    void *address = dlsym(handle, function_name);
    if (address == nullptr && raise_if_missing)
        ereport(ERROR, errcode(ERRCODE_UNDEFINED_FUNCTION),
                errmsg("could not find function \"%s\" in file \"%s\"", function_name,
                       full_name));
    pfree(full_name);
    return address;
}

void *
lookup_external_function(void *library_handle, const char *function_name)
{
    return dlsym(library_handle, function_name);
}

void
load_file(const char *file_name, bool restricted)
{
    if (restricted)
        check_restricted_library_name(file_name);

    char *full_name = expand_dynamic_library_name(file_name);
    (void) internal_load_library(full_name);
    pfree(full_name);
}

/* Loads the library at a full path unless it is loaded already; returns its handle. */
static void *
internal_load_library(const char *library_name)
{
    for (LoadedModule *module = first_module; module != nullptr; module = module->next) {
        if (strcmp(module->file_name, library_name) == 0)
            return module->handle;
    }

    struct stat status;
    if (_qzstat64(library_name, &status) != 0)
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not access file \"%s\": %m", library_name));

    size_t name_size = strlen(library_name) + 1;
    LoadedModule *module = (LoadedModule *) malloc(offsetof(LoadedModule, file_name) + name_size);
    if (module == nullptr)
        ereport(ERROR, errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"));
    memset(module, 0, offsetof(LoadedModule, file_name));
    memcpy(module->file_name, library_name, name_size);
    module->device = (uint32) status.st_dev;

    /* Immediate binding: a module with an unresolved symbol fails here, not when called. */
    module->handle = dlopen(library_name, RTLD_NOW | RTLD_GLOBAL);
    if (module->handle == nullptr) {
        const char *loader_error = dlerror();
        char *message = pstrdup(loader_error != nullptr ? loader_error : "unknown error");

        free(module);
        ereport(ERROR, errcode_for_file_access(),
                errmsg("could not load library \"%s\": %s", library_name, message));
    }

    ModuleMagicFunction magic_function = (ModuleMagicFunction) dlsym(module->handle,
                                                                     "Qz_magic_func");
    if (magic_function == nullptr) {
        dlclose(module->handle);
        free(module);
        ereport(ERROR, errmsg("incompatible library \"%s\": missing magic block", library_name),
                errhint("Extension libraries are required to use the QZ_MODULE_MAGIC macro."));
    }

    const ModuleMagicBlock *magic = (*magic_function)();
    if (magic->length != (int32) sizeof(ModuleMagicBlock) ||
        memcmp((const char *) magic + MAGIC_COMPARED_OFFSET,
               (const char *) &server_magic + MAGIC_COMPARED_OFFSET, MAGIC_COMPARED_SIZE) != 0) {
        /*
         * Copy the block before the library goes away, and no more of it than it says it
         * has: a block of another layout may be shorter than ours.
         */
        ModuleMagicBlock module_magic = {};
        if (magic->length > 0)
            memcpy(&module_magic, magic, Min((size_t) magic->length, sizeof(ModuleMagicBlock)));
        dlclose(module->handle);
        free(module);
        incompatible_module_error(library_name, &module_magic);
    }
    module->magic = magic;

    /*
     * Initialise the module before it joins the list: if _QZ_init fails, the library stays
     * loaded but unlisted, and the next load of the same path runs it again.
     */
    typedef void (*ModuleInitFunction)(void);
    ModuleInitFunction init_function = (ModuleInitFunction) dlsym(module->handle, "_QZ_init");
    if (init_function != nullptr)
        (*init_function)();

    if (last_module == nullptr)
        first_module = module;
    else
        last_module->next = module;
    last_module = module;
    return module->handle;
}

/* Writes a library version as the server names versions: 17 from 1700, 9.6 from 906. */
static void
format_module_version(char *buffer, size_t size, int32 version)
{
    if (version >= 1000)
        qz_snprintf(buffer, size, "%d", version / 100);
    else
        qz_snprintf(buffer, size, "%d.%d", version / 100, version % 100);
}

static void
append_detail_line(StringInfo details, const char *line)
{
    if (details->length > 0)
        appendStringInfoChar(details, '\n');
    appendStringInfoString(details, line);
}

static void
incompatible_module_error(const char *library_name, const ModuleMagicBlock *module_magic)
{
    if (module_magic->version != server_magic.version) {
        char library_version[32];

        format_module_version(library_version, sizeof(library_version), module_magic->version);
        ereport(ERROR, errmsg("incompatible library \"%s\": version mismatch", library_name),
                errdetail("Server is version %d, library is version %s.",
                          server_magic.version / 100, library_version));
    }

    /* The module's edition string need not be terminated within its 32 bytes. */
    char module_abi[sizeof(module_magic->abi_extra) + 1];
    memcpy(module_abi, module_magic->abi_extra, sizeof(module_magic->abi_extra));
    module_abi[sizeof(module_magic->abi_extra)] = '\0';
    if (strcmp(module_abi, server_magic.abi_extra) != 0)
        ereport(ERROR, errmsg("incompatible library \"%s\": ABI mismatch", library_name),
                errdetail("Server has ABI \"%s\", library has \"%s\".", server_magic.abi_extra,
                          module_abi));

    StringInfoData details;
    char line[256];
    initStringInfo(&details);
    struct
    {
        const char *name;
        int32 server_value;
        int32 module_value;
    } const limits[] = {
        {"FUNC_MAX_ARGS", server_magic.func_max_args, module_magic->func_max_args},
        {"INDEX_MAX_KEYS", server_magic.index_max_keys, module_magic->index_max_keys},
        {"NAMEDATALEN", server_magic.namedatalen, module_magic->namedatalen},
    };
    for (const auto &limit : limits) {
        if (limit.server_value == limit.module_value)
            continue;
        qz_snprintf(line, sizeof(line), _("Server has %s = %d, library has %d."), limit.name,
                    limit.server_value, limit.module_value);
        append_detail_line(&details, line);
    }
    if (server_magic.float8_by_value != module_magic->float8_by_value) {
        qz_snprintf(line, sizeof(line), _("Server has %s = %s, library has %s."),
                    "FLOAT8PASSBYVAL", server_magic.float8_by_value ? "true" : "false",
                    module_magic->float8_by_value ? "true" : "false");
        append_detail_line(&details, line);
    }
    if (details.length == 0)
        appendStringInfoString(&details,
                               _("Magic block has unexpected length or padding difference."));

    ereport(ERROR, errmsg("incompatible library \"%s\": magic block mismatch", library_name),
            errdetail_internal("%s", details.data));
}

/* ----------------------------------------------------------------
 * Finding the file
 * ----------------------------------------------------------------
 */

/* The name as a file that exists, or (with or without the suffix) the name unchanged. */
static char *
expand_dynamic_library_name(const char *name)
{
    bool has_directory = first_dir_separator(name) != nullptr;

    for (int attempt = 0; attempt < 2; attempt++) {
        char *candidate = attempt == 0 ? pstrdup(name) : psprintf("%s%s", name, DLSUFFIX);
        char *full_name;

        if (!has_directory) {
            full_name = find_in_path(candidate, Dynamic_library_path, "dynamic_library_path",
                                     "$libdir", pkglib_path);
        } else {
            full_name = substitute_path_macro(candidate, "$libdir", pkglib_path);
            if (!qz_file_exists(full_name)) {
                pfree(full_name);
                full_name = nullptr;
            }
        }
        pfree(candidate);
        if (full_name != nullptr)
            return full_name;
    }

    /* Not found: the load attempt reports it, naming the file as the caller did. */
    return pstrdup(name);
}

char *
find_in_path(const char *base_name, const char *path, const char *setting_name,
             const char *macro, const char *macro_value)
{
    if (*path == '\0')
        return nullptr;

    const char *component = path;
    for (;;) {
        const char *separator = first_path_var_separator(component);
        size_t length = separator != nullptr ? (size_t) (separator - component)
                                             : strlen(component);
        if (length == 0)
            ereport(ERROR, errcode(ERRCODE_INVALID_NAME),
                    errmsg("zero-length component in parameter \"%s\"", setting_name));

        char *piece = pnstrdup(component, length);
        char *directory = substitute_path_macro(piece, macro, macro_value);
        pfree(piece);
        canonicalize_path(directory);
        if (!IS_DIR_SEP(directory[0]))
            ereport(ERROR, errcode(ERRCODE_INVALID_NAME),
                    errmsg("component in parameter \"%s\" is not an absolute path",
                           setting_name));

        char *full_name = psprintf("%s/%s", directory, base_name);
        pfree(directory);
        elog(DEBUG3, "%s: trying \"%s\"", "find_in_path", full_name);
        if (qz_file_exists(full_name))
            return full_name;
        pfree(full_name);

        if (separator == nullptr)
            return nullptr;
        component = separator + 1;
    }
}

char *
substitute_path_macro(const char *text, const char *macro, const char *macro_value)
{
    if (text[0] != '$')
        return pstrdup(text);

    const char *separator = first_dir_separator(text);
    size_t length = separator != nullptr ? (size_t) (separator - text) : strlen(text);
    if (strlen(macro) != length || strncmp(text, macro, length) != 0)
        ereport(ERROR, errcode(ERRCODE_INVALID_NAME),
                errmsg("invalid macro name in path: %s", text));
    return psprintf("%s%s", macro_value, text + length);
}

/* A restricted load may only name a file directly inside "$libdir/plugins". */
static void
check_restricted_library_name(const char *name)
{
    static const char plugins_prefix[] = "$libdir/plugins/";
    size_t prefix_length = sizeof(plugins_prefix) - 1;

    if (strncmp(name, plugins_prefix, prefix_length) != 0 ||
        first_dir_separator(name + prefix_length) != nullptr)
        ereport(ERROR, errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                errmsg("access to library \"%s\" is not allowed", name));
}

/* ----------------------------------------------------------------
 * Rendezvous variables
 * ----------------------------------------------------------------
 */
void **
find_rendezvous_variable(const char *variable_name)
{
    static DynamicHashTable *rendezvous_table = nullptr;

    if (rendezvous_table == nullptr) {
        HashControl control = {};
        control.key_size = NAMEDATALEN;
        control.entry_size = sizeof(RendezvousEntry);
        rendezvous_table = hash_create("Rendezvous variable hash", 16, &control,
                                       HASHFLAG_ELEM | HASHFLAG_STRINGS);
    }

    bool found;
    RendezvousEntry *entry = (RendezvousEntry *) hash_search(rendezvous_table, variable_name,
                                                             HASHACT_ENTER, &found);
    if (!found)
        entry->variable_value = nullptr;
    return &entry->variable_value;
}

/* ----------------------------------------------------------------
 * The list of loaded modules and its hand-over to parallel workers
 * ----------------------------------------------------------------
 */
LoadedModule *
get_first_loaded_module(void)
{
    return first_module;
}

LoadedModule *
get_next_loaded_module(LoadedModule *module)
{
    return module->next;
}

void
get_loaded_module_details(LoadedModule *module, const char **path, const char **name,
                          const char **version)
{
    *path = module->file_name;
    *name = module->magic->module_name;
    *version = module->magic->module_version;
}

Size
EstimateLibraryStateSpace(void)
{
    Size size = 1;

    for (LoadedModule *module = first_module; module != nullptr; module = module->next)
        size = add_size(size, strlen(module->file_name) + 1);
    return size;
}

void
SerializeLibraryState(Size maximum_size, char *destination)
{
    Assert(maximum_size > 0);
    for (LoadedModule *module = first_module; module != nullptr; module = module->next) {
        Size length = strlcpy(destination, module->file_name, maximum_size);

        Assert(length < maximum_size);
        destination += length + 1;
        maximum_size -= length + 1;
    }
    *destination = '\0';
}

void
RestoreLibraryState(char *source)
{
    while (*source != '\0') {
        (void) internal_load_library(source);
        source += strlen(source) + 1;
    }
}
