/*
 * storage/shmem.h
 *    Sizing arithmetic of shared structures.
 *
 * Every size computed for the main shared-memory segment goes through add_size and mul_size,
 * so that an overflowing request is an ERROR instead of a small, wrong segment.
 */
#ifndef STORAGE_SHMEM_H
#define STORAGE_SHMEM_H

Size add_size(Size s1, Size s2);
Size mul_size(Size s1, Size s2);

#endif /* STORAGE_SHMEM_H */
