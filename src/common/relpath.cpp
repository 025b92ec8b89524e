/*
 * relpath.cpp
 *    Paths of database directories and relation files in the data directory, and the
 *    fork names.
 *
 * These names are a storage format: a relation written by one release is found by the
 * next only if these forms never change.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include "common/relpath.h"

const char *const forkNames[] = {
    "main", /* MAIN_FORKNUM */
    "fsm",  /* FSM_FORKNUM */
    "vm",   /* VISIBILITYMAP_FORKNUM */
    "init", /* INIT_FORKNUM */
};

StaticAssertDecl(lengthof(forkNames) == (MAX_FORKNUM + 1),
                 "array length mismatch");

ForkNumber
forkname_to_number(const char *forkName)
{
    for (int fork = 0; fork <= MAX_FORKNUM; fork++) {
        if (strcmp(forkNames[fork], forkName) == 0)
            return (ForkNumber) fork;
    }

#ifndef QZ_FRONTEND
    ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
            errmsg("invalid fork name"),
            errhint("Valid fork names are \"main\", \"fsm\", \"vm\", and \"init\"."));
#endif
    return InvalidForkNumber;
}

int
forkname_chars(const char *str, ForkNumber *fork)
{
    for (int candidate = FSM_FORKNUM; candidate <= MAX_FORKNUM; candidate++) {
        size_t length = strlen(forkNames[candidate]);

        if (strncmp(forkNames[candidate], str, length) == 0) {
            if (fork != nullptr)
                *fork = (ForkNumber) candidate;
            return (int) length;
        }
    }
    if (fork != nullptr)
        *fork = InvalidForkNumber;
    return 0;
}

char *
GetDatabasePath(Oid dbOid, Oid spcOid)
{
    if (spcOid == GLOBALTABLESPACE_OID)
        return pstrdup("global");
    if (spcOid == DEFAULTTABLESPACE_OID)
        return psprintf("base/%u", dbOid);
    return psprintf("%s/%u/%s/%u", QZ_TBLSPC_DIR, spcOid, TABLESPACE_VERSION_DIRECTORY, dbOid);
}

RelPathStr
GetRelationPath(Oid dbOid, Oid spcOid, RelFileNumber relNumber, ProcNumber procNumber,
                ForkNumber forkNumber)
{
    RelPathStr result;
    char fork_suffix[FORKNAMECHARS + 2] = "";

    Assert(forkNumber >= MAIN_FORKNUM && forkNumber <= MAX_FORKNUM);

    if (forkNumber != MAIN_FORKNUM)
        qz_snprintf(fork_suffix, sizeof(fork_suffix), "_%s", forkNames[forkNumber]);

    int length;
    if (spcOid == GLOBALTABLESPACE_OID) {
        /* Shared relations are never temporary. */
        length = qz_snprintf(result.str, sizeof(result.str), "global/%u%s", relNumber,
                             fork_suffix);
    } else if (spcOid == DEFAULTTABLESPACE_OID) {
        if (procNumber == INVALID_PROC_NUMBER)
            length = qz_snprintf(result.str, sizeof(result.str), "base/%u/%u%s", dbOid,
                                 relNumber, fork_suffix);
        else
            length = qz_snprintf(result.str, sizeof(result.str), "base/%u/t%d_%u%s", dbOid,
                                 procNumber, relNumber, fork_suffix);
    } else {
        if (procNumber == INVALID_PROC_NUMBER)
            length = qz_snprintf(result.str, sizeof(result.str), "%s/%u/%s/%u/%u%s",
                                 QZ_TBLSPC_DIR, spcOid, TABLESPACE_VERSION_DIRECTORY, dbOid,
                                 relNumber, fork_suffix);
        else
            length = qz_snprintf(result.str, sizeof(result.str), "%s/%u/%s/%u/t%d_%u%s",
                                 QZ_TBLSPC_DIR, spcOid, TABLESPACE_VERSION_DIRECTORY, dbOid,
                                 procNumber, relNumber, fork_suffix);
    }

    /* The buffer is sized for the longest form; a cut path would name another file. */
    Assert(length >= 0 && (size_t) length < sizeof(result.str));
    (void) length;
    return result;
}
