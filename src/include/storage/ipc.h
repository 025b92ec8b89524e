/*
 * storage/ipc.h
 *    Process exit through the exit callbacks, and the creation of everything in the main
 *    shared-memory segment (sizing, the fixed creation order, a child's attachment).
 *
 * Three lists of at most 20 callbacks each, run at exit in this order: the before-shmem
 * callbacks (newest first), then every dynamic shared memory segment is detached, then the
 * shmem callbacks (newest first), then the process callbacks (newest first). A callback
 * receives the exit code and the argument it was registered with; it is consumed before it
 * runs, so none runs twice even when one ends in FATAL.
 */
#ifndef STORAGE_IPC_H
#define STORAGE_IPC_H

typedef void (*qz_on_exit_callback)(int code, Datum arg);
typedef void (*shmem_startup_hook_type)(void);

/* Room in each of the three callback lists. */
#define MAX_ON_EXITS 20

extern QZ_EXPORT bool proc_exit_inprogress;
extern QZ_EXPORT bool shmem_exit_inprogress;

/* Runs every callback and ends the process with code; never returns. */
qz_noreturn void proc_exit(int code);
/* The whole exit sequence but the final exit. */
void proc_exit_prepare(int code);
/* The shared-memory phase only (the overhold's reinitialisation after a crash). */
void shmem_exit(int code);

void on_proc_exit(qz_on_exit_callback function, Datum arg);
void on_shmem_exit(qz_on_exit_callback function, Datum arg);
void before_shmem_exit(qz_on_exit_callback function, Datum arg);
/* Removes the latest before-shmem entry, which must be (function, arg). */
void cancel_before_shmem_exit(qz_on_exit_callback function, Datum arg);
/* Forgets every list (and the dynamic shared memory detach callbacks): a child's start. */
void on_exit_reset(void);
/* FATAL when a shmem list has entries already (a start-up check). */
void check_on_shmem_exit_lists_are_empty(void);

/* Called last by the creator and by every process that attaches (modules set it). */
extern QZ_EXPORT shmem_startup_hook_type shmem_startup_hook;

/* The total size of the segment; *num_semaphores (when not null) the semaphores needed. */
Size CalculateShmemSize(int *num_semaphores);
/* Creator: sizes, creates and fills the segment in the fixed order. */
void CreateSharedMemoryAndSemaphores(void);
/* Child: attaches to every structure of the segment it has mapped. */
void AttachSharedMemoryStructs(void);
/* Sets shared_memory_size, shared_memory_size_in_huge_pages and num_os_semaphores. */
void InitializeShmemGUCs(void);

/*
 * One area of the main segment: its size term and its create-or-attach step. The registry
 * lists the areas in the order their sizes add up; init_step gives the fixed creation order
 * (1 first; 0 for a term without a step of its own).
 */
typedef struct ShmemArea
{
    const char *name;
    Size (*size)(void);
    void (*init)(void);
    int init_step;
    bool creator_only; /* created by the creator, never attached to by children */
} ShmemArea;

extern QZ_EXPORT const ShmemArea ShmemAreas[];
extern QZ_EXPORT const int NumShmemAreas;

#endif /* STORAGE_IPC_H */
