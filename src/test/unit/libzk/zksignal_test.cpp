/*
 * zksignal_test.cpp
 *    The blocked-signal masks: what each lets through, by signal name.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "libzk/zksignal.h"
#include "port/process.h"

namespace {

TEST(SignalMasks, WhatEachMaskLetsThrough)
{
    zkinitmask();
    EXPECT_EQ(UnBlockSig, 0u);

    struct
    {
        int signo;
        bool blocked;         /* by BlockSig */
        bool blocked_startup; /* by StartupBlockSig */
    } cases[] = {
        /* Faults, abort and continue always get through. */
        {SIGSEGV, false, false}, {SIGBUS, false, false},  {SIGILL, false, false},
        {SIGFPE, false, false},  {SIGTRAP, false, false}, {SIGABRT, false, false},
        {SIGSYS, false, false},  {SIGCONT, false, false},
        /* Quit, terminate and the alarm only while the start-up packet is awaited. */
        {SIGQUIT, true, false},  {SIGTERM, true, false},  {SIGALRM, true, false},
        /* Everything else waits for the command loop. */
        {SIGHUP, true, true},    {SIGINT, true, true},    {SIGUSR1, true, true},
        {SIGUSR2, true, true},   {SIGCHLD, true, true},   {SIGPIPE, true, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ((BlockSig & zksigmask(c.signo)) != 0, c.blocked) << strsignal(c.signo);
        EXPECT_EQ((StartupBlockSig & zksigmask(c.signo)) != 0, c.blocked_startup)
            << strsignal(c.signo);
    }
}

} // namespace
