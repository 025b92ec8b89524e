/*
 * commands/extension.h
 *    The state of extension scripts that the catalog code reads.
 *
 * PLACEHOLDER until the extension commands exist: no extension script ever runs, so
 * creating_extension stays false unless a caller sets it.
 */
#ifndef COMMANDS_EXTENSION_H
#define COMMANDS_EXTENSION_H

/* True while an extension's script runs; CurrentExtensionObject is then that extension. */
extern QZ_EXPORT bool creating_extension;
extern QZ_EXPORT Oid CurrentExtensionObject;

/* The extension's name in palloc'd memory, or null when there is no such extension. */
char *get_extension_name(Oid ext_oid);

/* The extension's identifier; 0 for a missing name with missing_ok, else an ERROR. */
Oid get_extension_oid(const char *extname, bool missing_ok);

#endif /* COMMANDS_EXTENSION_H */
