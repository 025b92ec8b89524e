/*
 * sort_test.cpp
 *    The quicksort behind qz_qsort and qsort_arg, bsearch_arg and the string comparator:
 *    correct results over a table of input shapes and element sizes, the comparison counts
 *    the presorted check promises, bounded stack depth under an adversarial comparator, and
 *    the binary search's probes.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "port/qz_qsort.h"

#include <algorithm>
#include <random>
#include <vector>

namespace {

/* An element with a key and a payload, padded to the size under test. */
struct Element
{
    int32 key;
    int32 payload;
    char padding[16];
};

int comparisons;
uintptr_t deepest_frame;

void
note_call()
{
    comparisons++;
    uintptr_t frame = (uintptr_t) __builtin_frame_address(0);
    if (frame < deepest_frame)
        deepest_frame = frame;
}

int
compare_keys(const void *a, const void *b)
{
    note_call();
    int32 x, y;
    memcpy(&x, a, sizeof(x));
    memcpy(&y, b, sizeof(y));
    return (x > y) - (x < y);
}

int
compare_keys_arg(const void *a, const void *b, void *arg)
{
    (*(int *) arg)++;
    return compare_keys(a, b);
}

/* Input shapes that have broken quicksorts before. */
std::vector<int32>
make_keys(const std::string &shape, size_t n, std::mt19937 &random)
{
    std::vector<int32> keys(n);
    for (size_t i = 0; i < n; i++) {
        if (shape == "random")
            keys[i] = (int32) random();
        else if (shape == "few distinct")
            keys[i] = (int32) (random() % 3);
        else if (shape == "ascending")
            keys[i] = (int32) i;
        else if (shape == "descending")
            keys[i] = (int32) (n - i);
        else if (shape == "equal")
            keys[i] = 5;
        else if (shape == "organ pipe")
            keys[i] = (int32) std::min(i, n - i);
        else if (shape == "sawtooth")
            keys[i] = (int32) (i % 17);
        else if (shape == "nearly sorted")
            keys[i] = (int32) (i % 50 == 49 ? 0 : i);
    }
    return keys;
}

/* Sorts keys stored at the front of elements of `size` bytes and checks order and content. */
void
check_sort(const std::vector<int32> &keys, size_t size, bool with_arg)
{
    std::vector<char> array(keys.size() * size + 1);
    for (size_t i = 0; i < keys.size(); i++) {
        Element element{};
        element.key = keys[i];
        element.payload = (int32) i;
        memcpy(array.data() + i * size, &element, size);
    }
    int calls_through_arg = 0;
    comparisons = 0;
    if (with_arg) {
        qsort_arg(array.data(), keys.size(), size, compare_keys_arg, &calls_through_arg);
    } else {
        qz_qsort(array.data(), keys.size(), size, compare_keys);
    }

    std::vector<int32> expected = keys;
    std::sort(expected.begin(), expected.end());
    std::vector<bool> seen(keys.size());
    for (size_t i = 0; i < keys.size(); i++) {
        Element element{};
        memcpy(&element, array.data() + i * size, size);
        ASSERT_EQ(element.key, expected[i]) << "position " << i;
        if (size >= 8) {
            /* The payload travels with its key: each original element appears once. */
            ASSERT_EQ(keys[element.payload], element.key);
            ASSERT_FALSE(seen[element.payload]);
            seen[element.payload] = true;
        }
    }
    if (with_arg) {
        EXPECT_EQ(calls_through_arg, comparisons);
    }
}

/*
 * An adversary in the manner of McIlroy's: key values are decided lazily, during the sort.
 * Undecided items ("gas") compare beyond every decided one; when two undecided items meet,
 * the second argument is decided next to the values decided so far. That makes the chosen
 * pivot an extreme, so each partition splits off almost nothing, and the presorted check
 * fails at its first pair. With `rising` the gas is above everything (the larger part ends
 * up right of the pivot), otherwise below (left).
 */
struct Adversary
{
    std::vector<int> value;
    bool rising;
    int gas;
    int next_value;
};

void
adversary_init(Adversary *adversary, int n, bool rising)
{
    adversary->rising = rising;
    adversary->gas = rising ? n : -1;
    adversary->next_value = rising ? 0 : n - 1;
    adversary->value.assign(n, adversary->gas);
}

int
adversary_compare(const void *a, const void *b, void *arg)
{
    note_call();
    Adversary *adversary = (Adversary *) arg;
    int x = *(const int *) a;
    int y = *(const int *) b;
    if (adversary->value[x] == adversary->gas && adversary->value[y] == adversary->gas) {
        adversary->value[y] = adversary->next_value;
        adversary->next_value += adversary->rising ? 1 : -1;
    }
    const int vx = adversary->value[x], vy = adversary->value[y];
    return (vx > vy) - (vx < vy);
}

struct AdversaryJob
{
    std::vector<int> *items;
    Adversary *adversary;
};

size_t
stack_used_by(void (*sort)(void *), void *arg)
{
    deepest_frame = UINTPTR_MAX;
    uintptr_t top = (uintptr_t) __builtin_frame_address(0);
    sort(arg);
    return top - deepest_frame;
}

} // namespace

TEST(Sort, SortsEveryShapeAndElementSize)
{
    std::mt19937 random(1);
    const char *shapes[] = {"random", "few distinct", "ascending", "descending", "equal",
                            "organ pipe", "sawtooth", "nearly sorted"};
    const size_t sizes[] = {0, 1, 2, 6, 7, 8, 9, 40, 41, 42, 100, 1000, 5000};
    const size_t element_sizes[] = {4, 8, 12, 24};
    for (const char *shape : shapes) {
        for (size_t n : sizes) {
            for (size_t element_size : element_sizes) {
                SCOPED_TRACE(testing::Message() << shape << " n=" << n << " size="
                                                << element_size);
                std::vector<int32> keys = make_keys(shape, n, random);
                check_sort(keys, element_size, false);
                check_sort(keys, element_size, true);
            }
        }
    }
}

/* No comparison for 0 or 1 elements; n - 1 for an ordered array, which stays untouched. */
TEST(Sort, PresortedInputCostsOnePass)
{
    for (size_t n : {0, 1, 2, 5, 6, 7, 8, 41, 1000}) {
        std::vector<Element> array(n);
        for (size_t i = 0; i < n; i++)
            array[i] = Element{(int32) (i / 3), (int32) i, {}}; /* ties, in payload order */
        comparisons = 0;
        qz_qsort(array.data(), n, sizeof(Element), compare_keys);
        EXPECT_EQ((size_t) comparisons, n == 0 ? 0 : n - 1) << n;
        for (size_t i = 0; i < n; i++)
            ASSERT_EQ(array[i].payload, (int32) i) << "moved in an ordered array of " << n;
    }

    std::vector<int32> equal(1000, 7);
    comparisons = 0;
    qz_qsort(equal.data(), equal.size(), sizeof(int32), compare_keys);
    EXPECT_EQ(comparisons, 999);
}

/*
 * Recursion goes only into the smaller part: the stack stays shallow for a descending
 * array and under McIlroy's adversary, which forces the most lopsided partitions.
 */
TEST(Sort, StackDepthStaysLogarithmic)
{
    std::vector<int32> descending(1000);
    for (size_t i = 0; i < descending.size(); i++)
        descending[i] = (int32) (descending.size() - i);
    size_t used = stack_used_by(
        [](void *arg) {
            auto *array = (std::vector<int32> *) arg;
            qz_qsort(array->data(), array->size(), sizeof(int32), compare_keys);
        },
        &descending);
    EXPECT_TRUE(std::is_sorted(descending.begin(), descending.end()));
    EXPECT_LT(used, 4096u);

    for (bool rising : {true, false}) {
        const int n = 3000;
        Adversary adversary;
        adversary_init(&adversary, n, rising);
        std::vector<int> items(n);
        for (int i = 0; i < n; i++)
            items[i] = i;
        AdversaryJob job = {&items, &adversary};
        comparisons = 0;
        used = stack_used_by(
            [](void *arg) {
                auto *job = (AdversaryJob *) arg;
                qsort_arg(job->items->data(), job->items->size(), sizeof(int),
                          adversary_compare, job->adversary);
            },
            &job);
        for (int i = 1; i < n; i++)
            ASSERT_LE(adversary.value[items[i - 1]], adversary.value[items[i]]);
        /* The partitions really are lopsided (quadratic work); the depth must not follow. */
        EXPECT_GT(comparisons, n * n / 16) << rising;
        EXPECT_LT(used, 4096u) << rising;
    }
}

TEST(Sort, BinarySearch)
{
    int calls = 0;
    auto compare = [](const void *key, const void *element, void *arg) {
        (*(int *) arg)++;
        int32 x = *(const int32 *) key, y = *(const int32 *) element;
        return (x > y) - (x < y);
    };

    int32 key = 5;
    EXPECT_EQ(bsearch_arg(&key, nullptr, 0, sizeof(int32), compare, &calls), nullptr);
    EXPECT_EQ(calls, 0);

    const int32 small[] = {1, 3, 5};
    EXPECT_EQ(bsearch_arg(&key, small, 3, sizeof(int32), compare, &calls), &small[2]);
    EXPECT_EQ(calls, 2);

    std::vector<int32> odd(501);
    for (size_t i = 0; i < odd.size(); i++)
        odd[i] = (int32) (2 * i + 1);
    for (int32 probe = -1; probe <= 1003; probe++) {
        void *found = bsearch_arg(&probe, odd.data(), odd.size(), sizeof(int32), compare, &calls);
        if (probe % 2 != 0 && probe > 0 && probe < 1002)
            EXPECT_EQ(found, &odd[(probe - 1) / 2]) << probe;
        else
            EXPECT_EQ(found, nullptr) << probe;
    }

    /* Among equal elements, one of them. */
    const int32 equal[] = {2, 2, 2, 2, 2, 2};
    key = 2;
    int32 *found = (int32 *) bsearch_arg(&key, equal, 6, sizeof(int32), compare, &calls);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, 2);
}

TEST(Sort, StringComparator)
{
    const char *strings[] = {"abc", "\xE9", "ab", "A", "", "b"};
    qz_qsort(strings, lengthof(strings), sizeof(char *), qz_qsort_strcmp);
    const char *expected[] = {"", "A", "ab", "abc", "b", "\xE9"};
    for (size_t i = 0; i < lengthof(strings); i++)
        EXPECT_STREQ(strings[i], expected[i]) << i;
}
