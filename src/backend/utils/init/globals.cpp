/*
 * globals.cpp
 *    Process-wide variables every server process keeps: identity, interrupt flags and the
 *    hold-off and critical-section counters.
 */
#include "norvex.h"

#include "miscadmin.h"

const char *progname = "norvex";
int MyProcPid = 0;
time_t MyStartTime = 0;

volatile sig_atomic_t InterruptPending = false;
volatile sig_atomic_t QueryCancelPending = false;
volatile sig_atomic_t ProcDiePending = false;
volatile sig_atomic_t LogMemoryContextPending = false;
volatile sig_atomic_t IdleInTransactionSessionTimeoutPending = false;
volatile sig_atomic_t TransactionTimeoutPending = false;
volatile sig_atomic_t IdleSessionTimeoutPending = false;
volatile sig_atomic_t IdleStatsUpdateTimeoutPending = false;
volatile sig_atomic_t CheckClientConnectionPending = false;

volatile uint32 InterruptHoldoffCount = 0;
volatile uint32 QueryCancelHoldoffCount = 0;
volatile uint32 CritSectionCount = 0;

bool IsUnderOverhold = false;
int OverholdPid = 0;
char OutputFileName[MAXQZPATH] = "";

char my_exec_path[MAXQZPATH] = "";
char pkglib_path[MAXQZPATH] = "";

int work_mem = 4096;
