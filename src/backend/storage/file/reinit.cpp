/*
 * reinit.cpp
 *    Resetting unlogged relations at start-up. Their changes are not logged, so after a crash
 *    their files cannot be trusted; each has an init fork holding its empty state. Before
 *    replay every other fork of such a relation is removed (cleanup); after replay, which may
 *    have re-created init forks, each init fork is copied over the main fork and the copies
 *    are flushed (init).
 *
 * Relies on being the only process touching relation files while it runs. Both steps can be
 * repeated after a crash in the middle: cleanup removes a half-made main-fork copy, and init
 * copies only into names that cleanup has emptied.
 */
#include "norvex.h"

#include "common/file_utils.h"
#include "overhold/startup.h"
#include "storage/copydir.h"
#include "storage/fd.h"
#include "storage/reinit.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"

static void ResetUnloggedRelationsInTablespaceDir(const char *tsdirname, int op);
static void ResetUnloggedRelationsInDbspaceDir(const char *dbspacedirname, int op);

void
ResetUnloggedRelations(int op)
{
    char temp_path[MAXQZPATH + sizeof(QZ_TBLSPC_DIR) + sizeof(TABLESPACE_VERSION_DIRECTORY)];

    elog(DEBUG1, "resetting unlogged relations: cleanup %d init %d",
         (op & UNLOGGED_RESET_CLEANUP) != 0, (op & UNLOGGED_RESET_INIT) != 0);

    MemoryContext context = AllocSetContextCreate(CurrentMemoryContext, "ResetUnloggedRelations",
                                                  MEMCTX_SIZES_DEFAULT);
    MemoryContext old_context = MemoryContextSwitchTo(context);
    begin_startup_progress_phase();

    ResetUnloggedRelationsInTablespaceDir("base", op);

    DIR *spc_dir = AllocateDir(QZ_TBLSPC_DIR);
    struct dirent *spc_de;
    while ((spc_de = ReadDir(spc_dir, QZ_TBLSPC_DIR)) != nullptr) {
        if (strcmp(spc_de->d_name, ".") == 0 || strcmp(spc_de->d_name, "..") == 0)
            continue;
        qz_snprintf(temp_path, sizeof(temp_path), "%s/%s/%s", QZ_TBLSPC_DIR, spc_de->d_name,
                 TABLESPACE_VERSION_DIRECTORY);
        ResetUnloggedRelationsInTablespaceDir(temp_path, op);
    }
    FreeDir(spc_dir);

    MemoryContextSwitchTo(old_context);
    MemoryContextDelete(context);
}

static bool
all_digits(const char *name)
{
    if (*name == '\0')
        return false;
    for (; *name != '\0'; name++)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}

static void
ResetUnloggedRelationsInTablespaceDir(const char *tsdirname, int op)
{
    char dbspace_path[MAXQZPATH * 2];

    DIR *ts_dir = AllocateDir(tsdirname);
    /* A tablespace whose directory vanished must not stop start-up. */
    if (ts_dir == nullptr && errno == ENOENT) {
        ereport(LOG, errcode_for_file_access(),
                errmsg("could not open directory \"%s\": %m", tsdirname));
        return;
    }

    struct dirent *de;
    while ((de = ReadDir(ts_dir, tsdirname)) != nullptr) {
        /* Database directories only; this also skips "." and "..". */
        if (!all_digits(de->d_name))
            continue;
        qz_snprintf(dbspace_path, sizeof(dbspace_path), "%s/%s", tsdirname, de->d_name);

        long secs;
        int usecs;
        if (has_startup_progress_timeout_expired(&secs, &usecs)) {
            if (op & UNLOGGED_RESET_INIT)
                ereport(LOG, errmsg("resetting unlogged relations (init), elapsed time: "
                                    "%ld.%02d s, current path: %s",
                                    secs, usecs / 10000, dbspace_path));
            else if (op & UNLOGGED_RESET_CLEANUP)
                ereport(LOG, errmsg("resetting unlogged relations (cleanup), elapsed time: "
                                    "%ld.%02d s, current path: %s",
                                    secs, usecs / 10000, dbspace_path));
        }
        ResetUnloggedRelationsInDbspaceDir(dbspace_path, op);
    }
    FreeDir(ts_dir);
}

/* The relation files of the directory, one call of visit per name that parses. */
template <typename Visit>
static void
ForEachRelationFile(const char *dirname, Visit visit)
{
    DIR *dir = AllocateDir(dirname);
    struct dirent *de;
    while ((de = ReadDir(dir, dirname)) != nullptr) {
        RelFileNumber relnumber;
        ForkNumber fork;
        unsigned segno;

        if (parse_filename_for_nontemp_relation(de->d_name, &relnumber, &fork, &segno))
            visit(de->d_name, relnumber, fork, segno);
    }
    FreeDir(dir);
}

/* Removes every fork but the init fork of the relations that have one; false if none has. */
static bool
CleanupDbspaceDir(const char *dirname)
{
    HashControl control;
    memset(&control, 0, sizeof(control));
    control.key_size = sizeof(RelFileNumber);
    control.entry_size = sizeof(RelFileNumber);
    control.context = CurrentMemoryContext;
    DynamicHashTable *unlogged = hash_create("unlogged relation OIDs", 32, &control,
                                             HASHFLAG_ELEM | HASHFLAG_BLOBS | HASHFLAG_CONTEXT);

    ForEachRelationFile(dirname, [&](const char *, RelFileNumber relnumber, ForkNumber fork,
                                     unsigned) {
        if (fork == INIT_FORKNUM)
            (void) hash_search(unlogged, &relnumber, HASHACT_ENTER, nullptr);
    });
    if (hash_get_num_entries(unlogged) == 0) {
        hash_destroy(unlogged);
        return false;
    }

    char path[MAXQZPATH * 2];
    ForEachRelationFile(dirname, [&](const char *name, RelFileNumber relnumber, ForkNumber fork,
                                     unsigned) {
        if (fork == INIT_FORKNUM || hash_search(unlogged, &relnumber, HASHACT_FIND, nullptr) == nullptr)
            return;
        qz_snprintf(path, sizeof(path), "%s/%s", dirname, name);
        if (file_system_calls.unlink(path) < 0)
            ereport(ERROR, errcode_for_file_access(),
                    errmsg("could not remove file \"%s\": %m", path));
        elog(DEBUG2, "unlinked file \"%s\"", path);
    });
    hash_destroy(unlogged);
    return true;
}

/* The path of the main fork's segment that corresponds to an init fork's segment. */
static void
MainForkPath(char *path, size_t size, const char *dirname, RelFileNumber relnumber, unsigned segno)
{
    if (segno == 0)
        qz_snprintf(path, size, "%s/%u", dirname, relnumber);
    else
        qz_snprintf(path, size, "%s/%u.%u", dirname, relnumber, segno);
}

static void
InitDbspaceDir(const char *dirname)
{
    char srcpath[MAXQZPATH * 2];
    char dstpath[MAXQZPATH * 2];

    ForEachRelationFile(dirname, [&](const char *name, RelFileNumber relnumber, ForkNumber fork,
                                     unsigned segno) {
        if (fork != INIT_FORKNUM)
            return;
        qz_snprintf(srcpath, sizeof(srcpath), "%s/%s", dirname, name);
        MainForkPath(dstpath, sizeof(dstpath), dirname, relnumber, segno);
        elog(DEBUG2, "copying %s to %s", srcpath, dstpath);
        copy_file(srcpath, dstpath);
    });

    /* The copies are flushed only now, so that the disk can take them in one sweep. */
    ForEachRelationFile(dirname, [&](const char *, RelFileNumber relnumber, ForkNumber fork,
                                     unsigned segno) {
        if (fork != INIT_FORKNUM)
            return;
        MainForkPath(dstpath, sizeof(dstpath), dirname, relnumber, segno);
        fsync_fname(dstpath, false);
    });
    fsync_fname(dirname, true);
}

static void
ResetUnloggedRelationsInDbspaceDir(const char *dbspacedirname, int op)
{
    Assert((op & (UNLOGGED_RESET_CLEANUP | UNLOGGED_RESET_INIT)) != 0);

    /* A directory without init forks has nothing to reset in either step. */
    if ((op & UNLOGGED_RESET_CLEANUP) && !CleanupDbspaceDir(dbspacedirname))
        return;
    if (op & UNLOGGED_RESET_INIT)
        InitDbspaceDir(dbspacedirname);
}

/* A decimal number without leading zeros, 1 to 4294967295; the characters it took, or 0. */
static int
parse_unsigned_number(const char *text, uint32 *value)
{
    if (text[0] < '1' || text[0] > '9')
        return 0;
    uint64 result = 0;
    int length = 0;
    while (text[length] >= '0' && text[length] <= '9') {
        result = result * 10 + (uint64) (text[length] - '0');
        if (result > UINT32_MAX)
            return 0;
        length++;
    }
    *value = (uint32) result;
    return length;
}

bool
parse_filename_for_nontemp_relation(const char *name, RelFileNumber *relnumber, ForkNumber *fork,
                                    unsigned *segno)
{
    *relnumber = 0;
    *fork = InvalidForkNumber;
    *segno = 0;

    uint32 number;
    int length = parse_unsigned_number(name, &number);
    if (length == 0)
        return false;
    name += length;

    ForkNumber parsed_fork = MAIN_FORKNUM;
    if (*name == '_') {
        int fork_length = forkname_chars(name + 1, &parsed_fork);
        if (fork_length == 0)
            return false;
        name += 1 + fork_length;
    }

    uint32 segment = 0;
    if (*name == '.') {
        int segment_length = parse_unsigned_number(name + 1, &segment);
        if (segment_length == 0)
            return false;
        name += 1 + segment_length;
    }

    if (*name != '\0')
        return false;
    *relnumber = number;
    *fork = parsed_fork;
    *segno = segment;
    return true;
}
