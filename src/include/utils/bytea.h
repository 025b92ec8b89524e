/*
 * utils/bytea.h
 *    The binary string type: the values of the setting that chooses its text output form.
 */
#ifndef UTILS_BYTEA_H
#define UTILS_BYTEA_H

/* Values of the setting bytea_output (its variable is declared in utils/guc_vars.h). */
typedef enum ByteaOutputType
{
    BYTEA_OUTPUT_ESCAPE = 0, /* \ooo for bytes outside printable ASCII, \\ for a backslash */
    BYTEA_OUTPUT_HEX = 1,    /* \x followed by two hex digits per byte */
} ByteaOutputType;

#endif /* UTILS_BYTEA_H */
