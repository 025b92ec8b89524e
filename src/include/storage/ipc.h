/*
 * storage/ipc.h
 *    Process exit: the exit callbacks a process registers and proc_exit, which runs them and
 *    ends the process.
 *
 * Three lists of at most 20 callbacks each, run at exit in this order: the before-shmem
 * callbacks (newest first), the shmem callbacks (newest first), then the process callbacks
 * (newest first). A callback receives the exit code and the argument it was registered with.
 */
#ifndef STORAGE_IPC_H
#define STORAGE_IPC_H

typedef void (*qz_on_exit_callback)(int code, Datum arg);

/* Room in each of the three callback lists. */
#define MAX_ON_EXITS 20

extern QZ_EXPORT bool proc_exit_inprogress;
extern QZ_EXPORT bool shmem_exit_inprogress;

qz_noreturn void proc_exit(int code);
void on_proc_exit(qz_on_exit_callback function, Datum arg);
void on_shmem_exit(qz_on_exit_callback function, Datum arg);
void before_shmem_exit(qz_on_exit_callback function, Datum arg);
void on_exit_reset(void);
/* FATAL when a before-shmem or shmem callback is registered (start-up check). */
void check_on_shmem_exit_lists_are_empty(void);

#endif /* STORAGE_IPC_H */
