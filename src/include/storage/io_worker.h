/*
 * storage/io_worker.h
 *    The I/O worker processes of io_method "worker".
 */
#ifndef STORAGE_IO_WORKER_H
#define STORAGE_IO_WORKER_H

qz_noreturn void IoWorkerMain(const void *startup_data, size_t startup_data_len);

#endif /* STORAGE_IO_WORKER_H */
