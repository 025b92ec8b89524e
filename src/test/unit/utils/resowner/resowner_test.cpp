/*
 * resowner_test.cpp
 *    Tests of resource owners: the array that spills into a growing hash, forgetting from
 *    both, release in three phases by priority and down the owner tree, leak warnings at
 *    commit, the refusals once release has started, the lock cache, I/O handles, release
 *    callbacks, releasing one kind at once, and the reusable owner of auxiliary processes.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "storage/ipc.h"
#include "storage/lock.h"
#include "utils/resowner_internal.h"

#include "error_capture.h"

namespace {

/* Every release, in order: (kind name, value). */
std::vector<std::pair<std::string, Datum>> released;

void
record_release(const char *name, Datum value)
{
    released.push_back({name, value});
}

#define DEFINE_KIND(variable, text, release_phase, release_priority, describe)   \
    void release_##variable(Datum value) { record_release(text, value); }        \
    const ResourceKindDesc variable = {text, release_phase, release_priority,    \
                                       release_##variable, describe}

char *
describe_pin(Datum value)
{
    return psprintf("buffer %d pinned", (int) value);
}

DEFINE_KIND(buffer_io, "buffer io", RESOURCE_RELEASE_BEFORE_LOCKS, RELEASE_PRIO_BUFFER_IOS, nullptr);
DEFINE_KIND(buffer_pin, "buffer pin", RESOURCE_RELEASE_BEFORE_LOCKS, RELEASE_PRIO_BUFFER_PINS,
            describe_pin);
DEFINE_KIND(relcache, "relcache reference", RESOURCE_RELEASE_BEFORE_LOCKS,
            RELEASE_PRIO_RELCACHE_REFS, nullptr);
DEFINE_KIND(catcache, "catcache reference", RESOURCE_RELEASE_AFTER_LOCKS,
            RELEASE_PRIO_CATCACHE_REFS, nullptr);
DEFINE_KIND(tupdesc, "tupdesc reference", RESOURCE_RELEASE_AFTER_LOCKS,
            RELEASE_PRIO_TUPDESC_REFS, nullptr);
DEFINE_KIND(snapshot, "snapshot reference", RESOURCE_RELEASE_AFTER_LOCKS,
            RELEASE_PRIO_SNAPSHOT_REFS, nullptr);
DEFINE_KIND(file, "File", RESOURCE_RELEASE_AFTER_LOCKS, RELEASE_PRIO_FILES, nullptr);
DEFINE_KIND(wait_event_set, "WaitEventSet", RESOURCE_RELEASE_AFTER_LOCKS,
            RELEASE_PRIO_WAITEVENTSETS, nullptr);

void
remember(ResourceOwner owner, Datum value, const ResourceKindDesc *kind)
{
    ResourceOwnerEnlarge(owner);
    ResourceOwnerRemember(owner, value, kind);
}

void
release_all_phases(ResourceOwner owner, bool is_commit, bool is_top_level = true)
{
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_BEFORE_LOCKS, is_commit, is_top_level);
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_LOCKS, is_commit, is_top_level);
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_AFTER_LOCKS, is_commit, is_top_level);
}

/* Warnings raised while a test runs, kept out of the log. */
std::vector<std::string> warnings;

void
keep_warning(ErrorData *edata)
{
    if (edata->level == WARNING) {
        warnings.push_back(edata->message);
        edata->to_server_log = false;
    }
}

class ResourceOwnerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        released.clear();
        warnings.clear();
        saved_hook_ = emit_log_hook;
        emit_log_hook = keep_warning;
        CurrentResourceOwner = nullptr;
    }
    void TearDown() override
    {
        emit_log_hook = saved_hook_;
        CurrentResourceOwner = nullptr;
    }
    emit_log_hook_type saved_hook_;
};

TEST_F(ResourceOwnerTest, ArraySpillsIntoAHashThatGrows)
{
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "spill");

    for (Datum value = 1; value <= 32; value++)
        remember(owner, value, &buffer_pin);
    EXPECT_EQ(owner->array_count, 32);
    EXPECT_EQ(owner->hash, nullptr);

    /* The 33rd moves the first 32 into a 64-slot hash. */
    remember(owner, 33, &buffer_pin);
    EXPECT_EQ(owner->capacity, 64u);
    EXPECT_EQ(owner->grow_threshold, 32u);
    EXPECT_EQ(owner->hash_count, 32u);
    EXPECT_EQ(owner->array_count, 1);

    /* With the array full again (64 in all), the next room doubles the hash. */
    for (Datum value = 34; value <= 64; value++)
        remember(owner, value, &buffer_pin);
    ResourceOwnerEnlarge(owner);
    EXPECT_EQ(owner->capacity, 128u);
    EXPECT_EQ(owner->grow_threshold, 96u);
    EXPECT_EQ(owner->hash_count, 64u);
    EXPECT_EQ(owner->array_count, 0);

    for (Datum value = 1; value <= 64; value++)
        ResourceOwnerForget(owner, value, &buffer_pin);
    EXPECT_EQ(owner->hash_count, 0u);
    ResourceOwnerDelete(owner);
}

TEST_F(ResourceOwnerTest, ForgetFindsItemsPastHolesLeftByRemovals)
{
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "holes");
    std::vector<std::pair<Datum, const ResourceKindDesc *>> items;
    std::mt19937 random(3);

    /* Many items, some values twice and under two kinds, so probe chains are long. */
    for (Datum value = 1; value <= 3000; value++) {
        items.push_back({value * 8, &buffer_pin});
        if (value % 3 == 0)
            items.push_back({value * 8, &file});
        if (value % 5 == 0)
            items.push_back({value * 8, &buffer_pin});
    }
    for (auto [value, kind] : items)
        remember(owner, value, kind);
    EXPECT_LE(owner->hash_count, owner->capacity / 4 * 3);

    std::shuffle(items.begin(), items.end(), random);
    for (auto [value, kind] : items)
        ResourceOwnerForget(owner, value, kind);
    EXPECT_EQ(owner->hash_count + owner->array_count, 0u);

    release_all_phases(owner, true);
    EXPECT_TRUE(released.empty());
    ResourceOwnerDelete(owner);
}

TEST_F(ResourceOwnerTest, ForgettingWhatWasNeverRememberedIsAnError)
{
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "Portal");
    remember(owner, 0x10, &buffer_pin);

    ErrorData *error = capture_error([&] { ResourceOwnerForget(owner, 0x20, &buffer_pin); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "buffer pin 0x20 is not owned by resource owner Portal");
    /* Same value, other kind: not the same resource. */
    error = capture_error([&] { ResourceOwnerForget(owner, 0x10, &file); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "File 0x10 is not owned by resource owner Portal");

    ResourceOwnerForget(owner, 0x10, &buffer_pin);
    ResourceOwnerDelete(owner);
}

TEST_F(ResourceOwnerTest, ReleaseGoesByPhaseThenPriorityAndChildrenFirst)
{
    const ResourceKindDesc *kinds[] = {&wait_event_set, &file, &snapshot, &tupdesc, &catcache,
                                       &relcache, &buffer_pin, &buffer_io};
    ResourceOwner parent = ResourceOwnerCreate(nullptr, "parent");
    ResourceOwner child = ResourceOwnerCreate(parent, "child");
    std::mt19937 random(5);
    std::vector<std::pair<Datum, const ResourceKindDesc *>> items;

    /* Enough items that both owners use their hash. */
    for (Datum value = 1; value <= 200; value++)
        items.push_back({value, kinds[random() % 8]});
    std::shuffle(items.begin(), items.end(), random);
    for (size_t i = 0; i < items.size(); i++)
        remember(i % 2 == 0 ? parent : child, items[i].first, items[i].second);

    std::vector<std::string> seen_at_phase_end;
    ResourceReleaseCallback note_phase_end = [](ResourceReleasePhase phase, bool, bool, void *arg) {
        ((std::vector<std::string> *) arg)->push_back("end of phase " + std::to_string(phase));
    };
    RegisterResourceReleaseCallback(note_phase_end, &seen_at_phase_end);

    std::vector<size_t> phase_marks;
    ResourceOwnerRelease(parent, RESOURCE_RELEASE_BEFORE_LOCKS, false, true);
    phase_marks.push_back(released.size());
    ResourceOwnerRelease(parent, RESOURCE_RELEASE_LOCKS, false, true);
    EXPECT_EQ(released.size(), phase_marks.back()) << "no item is released with the locks";
    ResourceOwnerRelease(parent, RESOURCE_RELEASE_AFTER_LOCKS, false, true);
    ASSERT_EQ(released.size(), items.size());

    /* Order of kinds: phase 1 by priority, then phase 3 by priority, each owner's own run. */
    auto rank = [&](const std::string &name) {
        for (int i = 7; i >= 0; i--)
            if (name == kinds[i]->name)
                return 7 - i;
        return -1;
    };
    std::map<Datum, ResourceOwner> owner_of;
    for (size_t i = 0; i < items.size(); i++)
        owner_of[items[i].first] = i % 2 == 0 ? parent : child;
    for (size_t i = 1; i < released.size(); i++) {
        const auto &before = released[i - 1];
        const auto &after = released[i];
        bool same_phase_block = (i < phase_marks[0]) == (i - 1 < phase_marks[0]);
        if (!same_phase_block)
            continue;
        if (owner_of[before.second] == owner_of[after.second])
            EXPECT_LE(rank(before.first), rank(after.first)) << "at " << i;
        else
            EXPECT_TRUE(owner_of[before.second] == child && owner_of[after.second] == parent)
                << "the child's items of a phase go before the parent's, at " << i;
    }
    for (size_t i = 0; i < released.size(); i++) {
        bool in_phase_one = i < phase_marks[0];
        const char *name = released[i].first.c_str();
        bool is_phase_one_kind = strcmp(name, "buffer io") == 0 ||
                                 strcmp(name, "buffer pin") == 0 ||
                                 strcmp(name, "relcache reference") == 0;
        EXPECT_EQ(in_phase_one, is_phase_one_kind) << name;
    }
    EXPECT_TRUE(warnings.empty()) << "an abort releases quietly";
    /* The callback ran for each phase, once per owner of the tree. */
    std::vector<std::string> expected_callbacks = {"end of phase 1", "end of phase 1",
                                                   "end of phase 2", "end of phase 2",
                                                   "end of phase 3", "end of phase 3"};
    EXPECT_EQ(seen_at_phase_end, expected_callbacks);

    UnregisterResourceReleaseCallback(note_phase_end, nullptr); /* unknown pair: no effect */
    UnregisterResourceReleaseCallback(note_phase_end, &seen_at_phase_end);
    ResourceOwnerDelete(parent); /* takes the child with it */
    released.clear();
}

TEST_F(ResourceOwnerTest, CommitReportsLeaksAndReleasesThem)
{
    struct Case
    {
        bool is_commit;
        std::vector<std::string> expected_warnings;
    };
    const std::vector<Case> cases = {
        {true, {"resource was not closed: buffer 7 pinned",
                "resource was not closed: File 0x2a"}},
        {false, {}},
    };
    for (const Case &c : cases) {
        ResourceOwner owner = ResourceOwnerCreate(nullptr, "leaky");
        remember(owner, 7, &buffer_pin);
        remember(owner, 42, &file);
        warnings.clear();
        released.clear();
        release_all_phases(owner, c.is_commit);
        EXPECT_EQ(warnings, c.expected_warnings);
        EXPECT_EQ(released.size(), 2u);
        ResourceOwnerDelete(owner);
    }
}

TEST_F(ResourceOwnerTest, NothingIsRememberedOrForgottenOnceReleaseStarted)
{
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "closing");
    remember(owner, 1, &catcache);
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_BEFORE_LOCKS, false, false);

    ErrorData *error = capture_error([&] { ResourceOwnerEnlarge(owner); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "ResourceOwnerEnlarge called after release started");
    error = capture_error([&] { ResourceOwnerForget(owner, 1, &catcache); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "ResourceOwnerForget called for catcache reference after release started");

    /* Releasing a phase again finds only what is left. */
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_BEFORE_LOCKS, false, false);
    EXPECT_TRUE(released.empty());
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_AFTER_LOCKS, false, false);
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_AFTER_LOCKS, false, false);
    EXPECT_EQ(released.size(), 1u);
    ResourceOwnerDelete(owner);
}

TEST_F(ResourceOwnerTest, RememberWithoutRoomIsAnError)
{
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "careless");
    for (Datum value = 1; value <= 32; value++)
        remember(owner, value, &file);

    ErrorData *error = capture_error([&] { ResourceOwnerRemember(owner, 33, &file); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "ResourceOwnerRemember called but array was full");
    release_all_phases(owner, false);
    EXPECT_EQ(released.size(), 32u);
    ResourceOwnerDelete(owner);
}

TEST_F(ResourceOwnerTest, LockCacheOverflowsAtTheSixteenthLock)
{
    ResourceOwner parent = ResourceOwnerCreate(nullptr, "transaction");
    ResourceOwner owner = ResourceOwnerCreate(parent, "subtransaction");
    LOCALLOCK *locks[20];
    for (int i = 0; i < 20; i++)
        locks[i] = (LOCALLOCK *) (uintptr_t) (0x1000 + i * 16);

    for (int i = 0; i < 15; i++)
        ResourceOwnerRememberLock(owner, locks[i]);
    EXPECT_EQ(owner->lock_count, 15);
    ResourceOwnerForgetLock(owner, locks[3]);
    EXPECT_EQ(owner->lock_count, 14);
    EXPECT_EQ(owner->locks[3], locks[14]) << "the last entry fills the hole";

    ErrorData *error = capture_error([&] { ResourceOwnerForgetLock(owner, locks[19]); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "lock reference 0x1130 is not owned by resource owner subtransaction");

    ResourceOwnerRememberLock(owner, locks[15]);
    ResourceOwnerRememberLock(owner, locks[16]); /* the sixteenth */
    EXPECT_EQ(owner->lock_count, 16);
    ResourceOwnerRememberLock(owner, locks[17]);
    ResourceOwnerForgetLock(owner, locks[19]); /* overflowed: nothing is checked */
    EXPECT_EQ(owner->lock_count, 16);

    /* A subtransaction's commit hands the (overflowed: whole) set to its parent. */
    release_all_phases(owner, true, false);
    ResourceOwnerDelete(parent);
}

TEST_F(ResourceOwnerTest, IoHandlesAreReleasedInPhaseOne)
{
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "io");
    dring_node handles[3];

    for (dring_node &handle : handles)
        ResourceOwnerRememberAioHandle(owner, &handle);
    ResourceOwnerForgetAioHandle(owner, &handles[1]);
    EXPECT_FALSE(dring_is_empty(&owner->aio_handles));

    ResourceOwnerRelease(owner, RESOURCE_RELEASE_BEFORE_LOCKS, false, false);
    EXPECT_TRUE(dring_is_empty(&owner->aio_handles));
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_LOCKS, false, true);
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_AFTER_LOCKS, false, true);
    ResourceOwnerDelete(owner);
}

std::vector<std::string> callback_calls;

void
callback_a(ResourceReleasePhase phase, bool, bool, void *)
{
    callback_calls.push_back("a" + std::to_string(phase));
}

void
callback_leaving(ResourceReleasePhase phase, bool, bool, void *arg)
{
    callback_calls.push_back("leaving" + std::to_string(phase));
    UnregisterResourceReleaseCallback(callback_leaving, arg);
}

void
callback_c(ResourceReleasePhase phase, bool, bool, void *)
{
    callback_calls.push_back("c" + std::to_string(phase));
}

TEST_F(ResourceOwnerTest, CallbackMayUnregisterItselfWhileCalled)
{
    RegisterResourceReleaseCallback(callback_c, nullptr);
    RegisterResourceReleaseCallback(callback_leaving, nullptr);
    RegisterResourceReleaseCallback(callback_a, nullptr);

    ResourceOwner owner = ResourceOwnerCreate(nullptr, "callbacks");
    callback_calls.clear();
    release_all_phases(owner, true);
    std::vector<std::string> expected = {"a1", "leaving1", "c1", "a2", "c2", "a3", "c3"};
    EXPECT_EQ(callback_calls, expected);

    UnregisterResourceReleaseCallback(callback_a, nullptr);
    UnregisterResourceReleaseCallback(callback_c, nullptr);
    ResourceOwnerDelete(owner);
}

TEST_F(ResourceOwnerTest, CurrentOwnerDuringReleaseIsTheOwnerReleased)
{
    static ResourceOwner seen;
    static const ResourceKindDesc probe = {
        "probe", RESOURCE_RELEASE_AFTER_LOCKS, 1, [](Datum) { seen = CurrentResourceOwner; },
        nullptr};
    ResourceOwner parent = ResourceOwnerCreate(nullptr, "outer");
    ResourceOwner child = ResourceOwnerCreate(parent, "inner");
    remember(child, 1, &probe);

    CurrentResourceOwner = parent;
    release_all_phases(parent, false);
    EXPECT_EQ(seen, child);
    EXPECT_EQ(CurrentResourceOwner, parent);
    CurrentResourceOwner = nullptr;
    ResourceOwnerDelete(parent);
}

TEST_F(ResourceOwnerTest, ReleaseAllOfOneKindLeavesTheOthers)
{
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "mixed");
    for (Datum value = 1; value <= 100; value++)
        remember(owner, value, value % 4 == 0 ? &file : &snapshot);

    ResourceOwnerReleaseAllOfKind(owner, &file);
    EXPECT_EQ(released.size(), 25u);
    for (const auto &[name, value] : released) {
        EXPECT_EQ(name, "File");
        EXPECT_EQ(value % 4, 0u);
    }
    /* The others are still there and can be forgotten one by one. */
    for (Datum value = 1; value <= 100; value++)
        if (value % 4 != 0)
            ResourceOwnerForget(owner, value, &snapshot);
    EXPECT_EQ(owner->hash_count + owner->array_count, 0u);

    /* Refused once release has started. */
    ResourceOwnerRelease(owner, RESOURCE_RELEASE_BEFORE_LOCKS, false, false);
    EXPECT_NE(capture_error([&] { ResourceOwnerReleaseAllOfKind(owner, &file); }), nullptr);
    ResourceOwnerDelete(owner);
}

/* A kind whose release function raises an ERROR for one value. */
Datum fragile_failing_value;

void
release_fragile(Datum value)
{
    record_release("fragile", value);
    if (value == fragile_failing_value)
        elog(ERROR, "could not release fragile %d", (int) value);
}

const ResourceKindDesc fragile = {"fragile", RESOURCE_RELEASE_BEFORE_LOCKS, 150, release_fragile,
                                  nullptr};

TEST_F(ResourceOwnerTest, ReleaseFunctionThatFailsAtCommitLeavesTheOwnerForTheAbort)
{
    /* The array form and the hash form of the store. */
    for (Datum count : {Datum(10), Datum(100)}) {
        SCOPED_TRACE(count);
        ResourceOwner outer = ResourceOwnerCreate(nullptr, "outer");
        ResourceOwner owner = ResourceOwnerCreate(nullptr, "failing");
        for (Datum value = 1; value <= count; value++)
            remember(owner, value, value % 2 == 0 ? &fragile : &file);
        fragile_failing_value = count / 2 + (count / 2) % 2; /* an even value in the middle */
        released.clear();

        CurrentResourceOwner = outer;
        ErrorData *error = capture_error(
            [&] { ResourceOwnerRelease(owner, RESOURCE_RELEASE_BEFORE_LOCKS, true, true); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(std::string(error->message),
                  "could not release fragile " + std::to_string(fragile_failing_value));
        EXPECT_EQ(CurrentResourceOwner, outer) << "the owner current before release is back";

        /* The abort release takes what is left, each item once. */
        release_all_phases(owner, false);
        std::map<Datum, int> times;
        for (const auto &[name, value] : released)
            times[value]++;
        for (Datum value = 1; value <= count; value++)
            EXPECT_EQ(times[value], 1) << "value " << value;
        EXPECT_EQ(owner->array_count + owner->hash_count, 0u);
        EXPECT_EQ(CurrentResourceOwner, outer);

        CurrentResourceOwner = nullptr;
        ResourceOwnerDelete(owner);
        ResourceOwnerDelete(outer);
    }
    released.clear();
}

TEST_F(ResourceOwnerTest, ReleaseAllOfKindThatFailsLeavesTheOwnerUsable)
{
    for (Datum count : {Datum(10), Datum(100)}) {
        SCOPED_TRACE(count);
        ResourceOwner owner = ResourceOwnerCreate(nullptr, "partly released");
        for (Datum value = 1; value <= count; value++)
            remember(owner, value, value % 2 == 0 ? &fragile : &file);
        fragile_failing_value = 4;
        released.clear();

        EXPECT_NE(capture_error([&] { ResourceOwnerReleaseAllOfKind(owner, &fragile); }),
                  nullptr);
        EXPECT_FALSE(owner->release_started);

        /* Remembering and forgetting work again, and nothing released is still held. */
        remember(owner, 1000, &fragile);
        ResourceOwnerForget(owner, 1000, &fragile);
        std::map<Datum, int> times;
        for (const auto &[name, value] : released)
            times[value]++;
        fragile_failing_value = 0;
        released.clear();
        release_all_phases(owner, false);
        for (const auto &[name, value] : released)
            times[value]++;
        for (Datum value = 1; value <= count; value++)
            EXPECT_EQ(times[value], 1) << "value " << value;
        ResourceOwnerDelete(owner);
    }
    released.clear();
}

TEST_F(ResourceOwnerTest, OwnerTreeCanBeRearranged)
{
    ResourceOwner top = ResourceOwnerCreate(nullptr, "top");
    ResourceOwner first = ResourceOwnerCreate(top, "first");
    ResourceOwner second = ResourceOwnerCreate(top, "second");
    ResourceOwner grandchild = ResourceOwnerCreate(first, "grandchild");

    EXPECT_EQ(top->first_child, second) << "newest child first";
    EXPECT_EQ(second->next_sibling, first);
    EXPECT_EQ(ResourceOwnerGetParent(grandchild), first);

    ResourceOwnerNewParent(grandchild, second);
    EXPECT_EQ(first->first_child, nullptr);
    EXPECT_EQ(second->first_child, grandchild);
    ResourceOwnerNewParent(first, nullptr);
    EXPECT_EQ(top->first_child, second);
    EXPECT_EQ(second->next_sibling, nullptr);
    EXPECT_EQ(ResourceOwnerGetParent(first), nullptr);

    /* Items of a moved owner are released with its new parent. */
    remember(grandchild, 9, &file);
    release_all_phases(top, false);
    EXPECT_EQ(released.size(), 1u);
    ResourceOwnerDelete(second);
    EXPECT_EQ(top->first_child, nullptr);
    ResourceOwnerDelete(top);
    ResourceOwnerDelete(first);
}

TEST_F(ResourceOwnerTest, AuxiliaryOwnerIsReusableAfterEachRelease)
{
    CreateAuxProcessResourceOwner();
    ResourceOwner owner = AuxProcessResourceOwner;
    EXPECT_EQ(CurrentResourceOwner, owner);
    EXPECT_STREQ(owner->name, "AuxiliaryProcess");
    EXPECT_EQ(owner->parent, nullptr);

    /* The same values again in every cycle, beyond the array into the hash. */
    for (int cycle = 0; cycle < 3; cycle++) {
        for (Datum value = 1; value <= 100; value++)
            remember(owner, value, value % 2 == 0 ? &buffer_pin : &file);
        for (Datum value = 1; value <= 100; value += 3)
            ResourceOwnerForget(owner, value, value % 2 == 0 ? &buffer_pin : &file);
        released.clear();
        ReleaseAuxProcessResources(false);

        std::map<Datum, int> times;
        for (const auto &[name, value] : released)
            times[value]++;
        for (Datum value = 1; value <= 100; value++)
            EXPECT_EQ(times[value], (value - 1) % 3 == 0 ? 0 : 1)
                << "value " << value << " in cycle " << cycle;
    }
    CurrentResourceOwner = nullptr;
    AuxProcessResourceOwner = nullptr;
    /* Its exit callback would release the owner this test has forgotten. */
    on_exit_reset();
}

} // namespace
