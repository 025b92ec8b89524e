/*
 * storage/sinval.h
 *    Broadcast of cache invalidation messages to every server process, and the catch-up
 *    signal by which a process that lags behind is asked to read them.
 *
 * A message is 16 bytes whose layout belongs to the cache invalidation code; the queue
 * only copies it.
 */
#ifndef STORAGE_SINVAL_H
#define STORAGE_SINVAL_H

typedef struct SharedInvalMessage
{
    int32 words[4];
} SharedInvalMessage;

static_assert(sizeof(SharedInvalMessage) == 16, "an invalidation message is 16 bytes");

/* Messages applied and resets taken by this process, for caches that detect missed news. */
extern QZ_EXPORT uint64 SharedInvalidMessageCounter;

/* Set by the catch-up signal's handler; serviced by ProcessCatchupInterrupt. */
extern QZ_EXPORT volatile sig_atomic_t catchupInterruptPending;

/* Appends n messages to the queue. */
void SendSharedInvalidMessages(const SharedInvalMessage *messages, int n);

/*
 * Applies every pending message with apply, or calls reset (once) when this process fell
 * so far behind that messages were lost; apply may call this again (nested).
 */
void ReceiveSharedInvalidMessages(void (*apply)(SharedInvalMessage *message),
                                  void (*reset)(void));

/* The reaction to the catch-up signal; safe in a signal handler. */
void HandleCatchupInterrupt(void);

/* At a safe point: reads the queue because a catch-up signal asked for it. */
void ProcessCatchupInterrupt(void);

#endif /* STORAGE_SINVAL_H */
