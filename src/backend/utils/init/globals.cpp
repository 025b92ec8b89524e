/*
 * globals.cpp
 *    Process-wide variables every server process keeps: identity, interrupt flags, the
 *    hold-off and critical-section counters, the database the process is attached to and
 *    the sizes computed before shared memory is laid out.
 *
 * Every value here belongs to the one thread of server logic of its process; signal
 * handlers only write the volatile flags.
 */
#include "norvex.h"

#include "miscadmin.h"

const char *progname = "norvex";
int MyProcPid = 0;
time_t MyStartTime = 0;
int64 MyStartTimestamp = 0;

volatile sig_atomic_t InterruptPending = false;
volatile sig_atomic_t QueryCancelPending = false;
volatile sig_atomic_t ProcDiePending = false;
volatile sig_atomic_t LogMemoryContextPending = false;
volatile sig_atomic_t IdleInTransactionSessionTimeoutPending = false;
volatile sig_atomic_t TransactionTimeoutPending = false;
volatile sig_atomic_t IdleSessionTimeoutPending = false;
volatile sig_atomic_t IdleStatsUpdateTimeoutPending = false;
volatile sig_atomic_t CheckClientConnectionPending = false;
volatile sig_atomic_t ClientConnectionLost = false;

volatile uint32 InterruptHoldoffCount = 0;
volatile uint32 QueryCancelHoldoffCount = 0;
volatile uint32 CritSectionCount = 0;

bool IsUnderOverhold = false;
bool IsOverholdEnvironment = false;
int OverholdPid = 0;
char OutputFileName[MAXQZPATH] = "";
bool IsBinaryUpgrade = false;

uint8 MyCancelKey[MAX_CANCEL_KEY_LENGTH];
int MyCancelKeyLength = 0;

char my_exec_path[MAXQZPATH] = "";
char pkglib_path[MAXQZPATH] = "";

/* The data directory (absolute, plain heap memory) and the current database's directory. */
char *DataDir = nullptr;
char *DatabasePath = nullptr;

Oid MyDatabaseId = InvalidOid;
Oid MyDatabaseTableSpace = InvalidOid;
bool MyDatabaseHasLoginEventTriggers = false;
bool database_ctype_is_c = false;

ProcessingMode Mode = InitProcessing;

int MaxBackends = 0;

bool VacuumCostActive = false;
int VacuumCostBalance = 0;
int FastPathLockGroupsPerBackend = 0;

int work_mem = 4096;

/* The boot value of DateStyle is "ISO, MDY". */
int DateStyle = USE_ISO_DATES;
int DateOrder = DATEORDER_MDY;
