/*
 * tcop/tcopprot.h
 *    Entry of the single-user server and the output destination of a server process.
 */
#ifndef TCOP_TCOPPROT_H
#define TCOP_TCOPPROT_H

/* Where a process's client output goes. */
typedef enum
{
    DestNone,   /* nowhere */
    DestDebug,  /* the debug console of single-user mode */
    DestRemote, /* the remote client */
} CommandDest;

extern QZ_EXPORT CommandDest whereToSendOutput;
extern QZ_EXPORT const char *debug_query_string;
extern QZ_EXPORT bool ClientAuthInProgress;

qz_noreturn void NorvexSingleUserMain(int argc, char *argv[], const char *username);

#endif /* TCOP_TCOPPROT_H */
