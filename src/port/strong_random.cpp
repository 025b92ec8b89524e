/*
 * strong_random.cpp
 *    Cryptographically strong random bytes, constant-time comparison, and the NUMA queries
 *    of a platform without NUMA support.
 *
 * Relies on: OpenSSL's random generator, which seeds itself from the operating system.
 */
#ifndef QZ_FRONTEND
#include "norvex.h"
#else
#include "qz_frontend.h"
#endif

#include <openssl/rand.h>

/* How often the generator's seeding is checked (and more entropy polled) before use. */
#define NUM_RAND_POLL_RETRIES 8

void
qz_strong_random_init(void)
{
    /* OpenSSL needs no set-up; a forked child gets a fresh generator state by itself. */
}

/* A failure is left to the caller to report. */
bool
qz_strong_random(void *buf, size_t len)
{
    for (int i = 0; i < NUM_RAND_POLL_RETRIES; i++) {
        if (RAND_status() == 1)
            break;
        RAND_poll();
    }

    /* The generator takes an int count; larger requests go in pieces. */
    unsigned char *out = (unsigned char *) buf;
    while (len > 0) {
        int piece = len > (size_t) INT_MAX ? INT_MAX : (int) len;

        if (RAND_bytes(out, piece) != 1)
            return false;
        out += piece;
        len -= (size_t) piece;
    }
    return true;
}

int
timingsafe_bcmp(const void *b1, const void *b2, size_t n)
{
    const volatile unsigned char *p1 = (const volatile unsigned char *) b1;
    const volatile unsigned char *p2 = (const volatile unsigned char *) b2;
    unsigned char difference = 0;

    for (size_t i = 0; i < n; i++)
        difference |= p1[i] ^ p2[i];
    return difference != 0;
}

int
qz_numa_init(void)
{
    return -1;
}

int
qz_numa_get_max_node(void)
{
    return 0;
}

int
qz_numa_query_pages(int pid, unsigned long count, void **pages, int *status)
{
    (void) pid;
    (void) count;
    (void) pages;
    (void) status;
    return 0;
}
