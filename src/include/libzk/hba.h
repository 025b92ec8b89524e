/*
 * libzk/hba.h
 *    The host-based access file and the user-name map file.
 *
 * PLACEHOLDER until connection handling exists: loading both files and the names of the
 * authentication methods.
 */
#ifndef LIBZK_HBA_H
#define LIBZK_HBA_H

/* Authentication methods, in the order of their codes. */
typedef enum UserAuth
{
    uaReject = 0,
    uaImplicitReject,
    uaTrust,
    uaIdent,
    uaPassword,
    uaMD5,
    uaSCRAM,
    uaGSS,
} UserAuth;

/* Reads the files into memory; false on a file error, already logged. */
bool load_hba(void);
bool load_ident(void);

/* The name of an authentication method ("trust", "scram-sha-256" ...). */
const char *hba_authname(int method);

#endif /* LIBZK_HBA_H */
