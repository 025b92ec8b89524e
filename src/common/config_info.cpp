/*
 * config_info.cpp
 *    The build-configuration list: installation directories and build facts as 25
 *    name/value pairs, in a fixed order that callers and the client program print as is.
 *
 * Relies on: the installation-path routines (port/path.h), which find every directory
 * relative to the running executable, so a relocated installation reports where it really
 * is; the build facts that CMake wrote into qz_config.h and qz_config_build.h.
 * Invariants: the names and their order never change; every string is a new allocation
 * owned by the caller.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "qz_config_build.h"
#include "common/config_info.h"
#include "port/path.h"

typedef void (*InstallPathFunction)(const char *exec_path, char *ret_path);

static void
set_item(ConfigDataItem *item, const char *name, const char *setting)
{
    item->name = pstrdup(name);
    item->setting = pstrdup(setting);
}

/* An installation directory computed from the executable's path, cleaned up. */
static void
set_path_item(ConfigDataItem *item, const char *name, InstallPathFunction function,
              const char *exec_path)
{
    char path[MAXQZPATH];

    function(exec_path, path);
    cleanup_path(path);
    set_item(item, name, path);
}

ConfigDataItem *
get_configdata(const char *exec_path, size_t *count)
{
    ConfigDataItem *items = (ConfigDataItem *) palloc(CONFIG_DATA_ITEM_COUNT *
                                                      sizeof(ConfigDataItem));
    int i = 0;
    char path[MAXQZPATH];

    /* The executable's directory; an over-long path is cut to the buffer first. */
    strlcpy(path, exec_path, sizeof(path));
    char *last_separator = last_dir_separator(path);
    if (last_separator != nullptr)
        *last_separator = '\0';
    cleanup_path(path);
    set_item(&items[i++], "BINDIR", path);

    set_path_item(&items[i++], "DOCDIR", get_doc_path, exec_path);
    set_path_item(&items[i++], "HTMLDIR", get_html_path, exec_path);
    set_path_item(&items[i++], "INCLUDEDIR", get_include_path, exec_path);
    set_path_item(&items[i++], "PKGINCLUDEDIR", get_pkginclude_path, exec_path);
    set_path_item(&items[i++], "INCLUDEDIR-SERVER", get_includeserver_path, exec_path);
    set_path_item(&items[i++], "LIBDIR", get_lib_path, exec_path);
    set_path_item(&items[i++], "PKGLIBDIR", get_pkglib_path, exec_path);
    set_path_item(&items[i++], "LOCALEDIR", get_locale_path, exec_path);
    set_path_item(&items[i++], "MANDIR", get_man_path, exec_path);
    set_path_item(&items[i++], "SHAREDIR", get_share_path, exec_path);
    set_path_item(&items[i++], "SYSCONFDIR", get_etc_path, exec_path);

    /* The module build makefile lives below the module directory. */
    get_pkglib_path(exec_path, path);
    cleanup_path(path);
    strlcat(path, "/qzxs/src/makefiles/qzxs.mk", sizeof(path));
    set_item(&items[i++], "QZXS", path);

    set_item(&items[i++], "CONFIGURE", QZ_CONFIG_CONFIGURE);
    set_item(&items[i++], "CC", QZ_CONFIG_CC);
    set_item(&items[i++], "CPPFLAGS", QZ_CONFIG_CPPFLAGS);
    set_item(&items[i++], "CFLAGS", QZ_CONFIG_CFLAGS);
    set_item(&items[i++], "CFLAGS_SL", QZ_CONFIG_CFLAGS_SL);
    set_item(&items[i++], "LDFLAGS", QZ_CONFIG_LDFLAGS);
    set_item(&items[i++], "LDFLAGS_EX", QZ_CONFIG_LDFLAGS_EX);
    set_item(&items[i++], "LDFLAGS_SL", QZ_CONFIG_LDFLAGS_SL);
    set_item(&items[i++], "LIBS", QZ_CONFIG_LIBS);
    set_item(&items[i++], "VERSION", QZ_PRODUCT_NAME " " QZ_VERSION);
    set_item(&items[i++], "VANTIX_VERSION", QZ_VERSION);
    set_item(&items[i++], "VANTIX_EDITION", QZ_EDITION);

    Assert(i == CONFIG_DATA_ITEM_COUNT);
    *count = (size_t) i;
    return items;
}
