/*
 * extension.cpp
 *    The state of extension scripts that the catalog code reads.
 *
 * PLACEHOLDER until the extension commands exist: no extension script ever runs, so
 * creating_extension stays false, and the extension catalog is not read.
 */
#include "norvex.h"

#include "commands/extension.h"

bool creating_extension = false;
Oid CurrentExtensionObject = InvalidOid;

char *
get_extension_name(Oid ext_oid)
{
    return nullptr;
}
