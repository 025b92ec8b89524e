/*
 * overhold/bgwriter.h
 *    The background writer process.
 */
#ifndef OVERHOLD_BGWRITER_H
#define OVERHOLD_BGWRITER_H

qz_noreturn void BackgroundWriterMain(const void *startup_data, size_t startup_data_len);

#endif /* OVERHOLD_BGWRITER_H */
