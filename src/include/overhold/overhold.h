/*
 * overhold/overhold.h
 *    The overhold, the supervising process of a cluster: its start and server loop, its
 *    table of child slots, and the start of its children (a fork and exec of the server
 *    program with "--forkchild=<kind>").
 */
#ifndef OVERHOLD_OVERHOLD_H
#define OVERHOLD_OVERHOLD_H

#include "lib/ilist.h"
#include "miscadmin.h"

struct ClientSocket;
struct RegisteredWorker;

qz_noreturn void OverholdMain(int argc, char *argv[]);

/* Start time and random seed of the process; the overhold and every child call it first. */
void InitProcessGlobals(void);

/* The child's entry: main() comes here when the first argument is "--forkchild=<kind>". */
qz_noreturn void SubOverholdMain(int argc, char *argv[]);

/* Exit callback of the overhold: closes the listen sockets and removes the socket files. */
void CloseServerPorts(int status, Datum arg);

/* In a child, right after its start: lets go of what only the overhold may hold. */
void CloseOverholdPorts(bool am_log_collector);

/* The server program whose version matches this one, found beside the running program. */
extern QZ_EXPORT char norvex_exec_path[MAXQZPATH];

/* This child's slot among the overhold's children, counted from 1; 0 outside a child. */
extern QZ_EXPORT int MyOHChildSlot;

/* The process id of the autovacuum launcher; 0 when none runs. */
extern QZ_EXPORT int AutovacuumLauncherPid;

/* The overhold's record of one child. */
typedef struct OHChild
{
    int32 pid;         /* 0 until launched */
    int32 slot_number; /* from 1, fixed for the record's life; 0 for dead-end children */
    BackendType kind;  /* "backend" becomes "wal sender" once the child announces it */
    struct RegisteredWorker *worker_registration; /* for kind "bgworker" */
    bool notify_on_worker_change;
    dring_node list_link; /* on a pool's free list or on ActiveChildList */
} OHChild;

/* Every live child, newest first, dead-end children included. */
extern QZ_EXPORT dring_head ActiveChildList;

/* The sum of the capacities of all pools; 0 before InitOverholdChildSlots. */
extern QZ_EXPORT int num_ohchild_slots;

/* The pools of child slots, sized from the settings; again after a change of them. */
void InitOverholdChildSlots(void);
/* A free slot of kind, now on ActiveChildList; null when the pool is exhausted. */
OHChild *AssignOverholdChildSlot(BackendType kind);
/* false when the child did not leave its shared-memory slot cleanly. */
bool ReleaseOverholdChildSlot(OHChild *child);
/* A record without a slot for a refused connection; null when memory runs out. */
OHChild *AllocDeadEndChild(void);
OHChild *FindOverholdChildByPid(int pid);
/* ERROR before InitOverholdChildSlots. */
int MaxLiveOverholdChildren(void);
/* The kind's name, which is also the text after "--forkchild=". */
const char *OverholdChildName(BackendType kind);

/*
 * Starts a child of kind in slot_number with start_data (copied to the child) and the
 * client socket, if any; the child's process id, or -1 with the reason logged.
 */
int overhold_child_launch(BackendType kind, int slot_number, void *start_data,
                          size_t start_data_length, struct ClientSocket *client);

/* Whether processes of kind exist in this build; the others are never started. */
bool ChildKindIsStartable(BackendType kind);

/* Whether a child's wait status is an orderly end (exit code 0 or 1) rather than a crash. */
bool ChildExitIsNormal(int wait_status);

/* Sets the notification flag of the live child with that process id; false if none. */
bool OverholdMarkPIDForWorkerNotify(int pid);

#endif /* OVERHOLD_OVERHOLD_H */
