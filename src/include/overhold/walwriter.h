/*
 * overhold/walwriter.h
 *    The log writer process.
 */
#ifndef OVERHOLD_WALWRITER_H
#define OVERHOLD_WALWRITER_H

qz_noreturn void WalWriterMain(const void *startup_data, size_t startup_data_len);

#endif /* OVERHOLD_WALWRITER_H */
