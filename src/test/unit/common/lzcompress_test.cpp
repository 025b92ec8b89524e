/*
 * lzcompress_test.cpp
 *    The built-in LZ format: exact compressed bytes for hand-checked inputs (the format is
 *    stored on disk), the strategies' limits, round trips over random, repetitive and
 *    long-offset data checked against a byte-by-byte reference decoder, partial
 *    decompression, and corrupt or truncated input decoded between guard pages so that a
 *    read or write out of bounds faults.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include "common/qz_lzcompress.h"

#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

/* Compresses with a strategy; empty with ok = false when the compressor refuses. */
Bytes
compress(const Bytes &input, const LzStrategy *strategy, bool *ok)
{
    Bytes output(QZLZ_MAX_OUTPUT(input.size()) + 1, 0xEE);
    int32 length = qzlz_compress((const char *) input.data(), (int32) input.size(),
                                 (char *) output.data(), strategy);
    /* Nothing may be written past the room the interface promises. */
    EXPECT_EQ(output.back(), 0xEE);
    *ok = length >= 0;
    if (length < 0)
        return {};
    output.resize(length);
    return output;
}

Bytes
compress_always(const Bytes &input)
{
    bool ok;
    Bytes output = compress(input, QZLZ_strategy_always, &ok);
    EXPECT_TRUE(ok);
    return output;
}

Bytes
repeat(unsigned char byte, size_t count)
{
    return Bytes(count, byte);
}

Bytes
concat(std::initializer_list<Bytes> parts)
{
    Bytes result;
    for (const Bytes &part : parts)
        result.insert(result.end(), part.begin(), part.end());
    return result;
}

Bytes
text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

/*
 * A decoder written from the format's definition, one byte at a time; the stream must
 * decode to exactly rawsize bytes. Also checks that every tag stays within the format's
 * limits as the compressor must produce it.
 */
bool
reference_decode(const Bytes &in, size_t rawsize, Bytes *out)
{
    out->clear();
    size_t pos = 0;
    while (pos < in.size()) {
        unsigned char control = in[pos++];
        for (int item = 0; item < 8 && pos < in.size(); item++, control >>= 1) {
            if ((control & 1) == 0) {
                out->push_back(in[pos++]);
                continue;
            }
            if (pos + 2 > in.size())
                return false;
            size_t length = (in[pos] & 0x0f) + 3;
            size_t offset = ((in[pos] & 0xf0) << 4) | in[pos + 1];
            pos += 2;
            if (length == 18) {
                if (pos >= in.size())
                    return false;
                length += in[pos++];
            }
            EXPECT_GE(offset, 1u);
            EXPECT_LE(offset, 4094u);
            EXPECT_LE(length, 273u);
            if (offset == 0 || offset > out->size())
                return false;
            for (size_t i = 0; i < length; i++)
                out->push_back((*out)[out->size() - offset]);
        }
    }
    return out->size() == rawsize;
}

/*
 * A buffer whose last byte sits right before an inaccessible page, so that touching
 * anything past its end faults at once.
 */
class GuardedBuffer
{
  public:
    explicit GuardedBuffer(size_t size) : size_(size)
    {
        page_ = (size_t) sysconf(_SC_PAGESIZE);
        mapped_ = ((size + page_ - 1) / page_ + 1) * page_;
        base_ = (unsigned char *) mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(base_, MAP_FAILED);
        EXPECT_EQ(mprotect(base_ + mapped_ - page_, page_, PROT_NONE), 0);
    }
    ~GuardedBuffer() { munmap(base_, mapped_); }
    unsigned char *data() { return base_ + mapped_ - page_ - size_; }
    size_t size() const { return size_; }

  private:
    size_t size_;
    size_t page_;
    size_t mapped_;
    unsigned char *base_;
};

/* Decompresses in into a guarded destination of rawsize bytes from a guarded source. */
int32
guarded_decompress(const Bytes &in, int32 rawsize, bool check_complete, Bytes *out = nullptr)
{
    GuardedBuffer source(in.size());
    GuardedBuffer dest(rawsize);
    if (!in.empty())
        memcpy(source.data(), in.data(), in.size());
    int32 result = qzlz_decompress((const char *) source.data(), (int32) in.size(),
                                   (char *) dest.data(), rawsize, check_complete);
    EXPECT_LE(result, rawsize);
    if (out != nullptr && result >= 0)
        out->assign(dest.data(), dest.data() + result);
    return result;
}

void
expect_round_trip(const Bytes &input, const LzStrategy *strategy)
{
    bool ok;
    Bytes compressed = compress(input, strategy, &ok);
    if (!ok)
        return;
    EXPECT_LT(compressed.size(), input.size());

    Bytes decoded;
    ASSERT_TRUE(reference_decode(compressed, input.size(), &decoded));
    EXPECT_EQ(decoded, input);

    Bytes output;
    ASSERT_EQ(guarded_decompress(compressed, (int32) input.size(), true, &output),
              (int32) input.size());
    EXPECT_EQ(output, input);
}

} // namespace

/* Outputs worked out by hand from the format and the search strategy. */
TEST(LzCompressTest, GoldenOutputs)
{
    struct Case
    {
        const char *what;
        Bytes input;
        Bytes expected;
    };
    Bytes run_then_pattern = concat({{1, 1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4},
                                     {1, 2, 3, 4}});
    std::vector<Case> cases = {
        /* five literals, then one tag of length 16 at offset 4 copying over itself */
        {"overlapping pattern", run_then_pattern, {0x20, 1, 1, 2, 3, 4, 0x0d, 0x04}},
        /* the longest two-byte tag (17) and the shortest three-byte one (18) */
        {"run of 18", repeat('a', 18), {0x02, 'a', 0x0e, 0x01}},
        {"run of 19", repeat('a', 19), {0x02, 'a', 0x0f, 0x01, 0x00}},
        {"run of 40", repeat('a', 40), {0x02, 'a', 0x0f, 0x01, 21}},
        /* a match stops at 273 bytes; the rest takes a second tag */
        {"run of 300", repeat('a', 300), {0x06, 'a', 0x0f, 0x01, 0xff, 0x0f, 0x01, 0x08}},
        /* offset 305 = 0x131 puts 1 in the high nibble of the tag's first byte; the
           second group starts after eight items */
        {"offset above 255", concat({text("xyz12"), repeat('A', 300), text("xyz12")}),
         {0xc0, 'x', 'y', 'z', '1', '2', 'A', 0x0f, 0x01, 0xff, 0x0f, 0x01, 0x08, 0x01, 0x12,
          0x31}},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes compressed = compress_always(c.input);
        EXPECT_EQ(compressed, c.expected);

        Bytes output;
        EXPECT_EQ(guarded_decompress(c.expected, (int32) c.input.size(), true, &output),
                  (int32) c.input.size());
        EXPECT_EQ(output, c.input);
    }
}

TEST(LzCompressTest, StrategyLimits)
{
    bool ok;

    /* 31 bytes are below the default minimum; the always strategy tries them. */
    Bytes short_run = repeat('z', 31);
    compress(short_run, QZLZ_strategy_default, &ok);
    EXPECT_FALSE(ok);
    compress(short_run, nullptr, &ok);
    EXPECT_FALSE(ok);
    compress(short_run, QZLZ_strategy_always, &ok);
    EXPECT_TRUE(ok);
    compress(repeat('z', 32), QZLZ_strategy_default, &ok);
    EXPECT_TRUE(ok);

    /* Empty input never compresses: nothing can be smaller than it. */
    compress(Bytes(), QZLZ_strategy_always, &ok);
    EXPECT_FALSE(ok);

    /* 1,024 output bytes without a match end the attempt under the default strategy,
       even though a long compressible tail follows. */
    std::mt19937 generator(12345);
    Bytes noise(1100);
    for (unsigned char &byte : noise)
        byte = (unsigned char) generator();
    Bytes late_repetition = concat({noise, repeat(0, 10000)});
    compress(late_repetition, QZLZ_strategy_default, &ok);
    EXPECT_FALSE(ok);
    Bytes compressed = compress(late_repetition, QZLZ_strategy_always, &ok);
    EXPECT_TRUE(ok);
    EXPECT_LT(compressed.size(), 1400u);

    /* Incompressible data does not reach the required saving. */
    Bytes random_only(4000);
    for (unsigned char &byte : random_only)
        byte = (unsigned char) generator();
    compress(random_only, QZLZ_strategy_default, &ok);
    EXPECT_FALSE(ok);
    compress(random_only, QZLZ_strategy_always, &ok);
    EXPECT_FALSE(ok);

    /* Strategy bounds: a non-positive good match size refuses, out-of-range values are
       clamped, the maximum input size is honoured. */
    LzStrategy custom = *QZLZ_strategy_always;
    custom.match_size_good = 0;
    compress(repeat('q', 100), &custom, &ok);
    EXPECT_FALSE(ok);
    custom = *QZLZ_strategy_always;
    custom.match_size_good = 100000;
    custom.match_size_drop = -5;
    custom.min_comp_rate = -50;
    compressed = compress(repeat('q', 1000), &custom, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(compressed.size(), 14u); /* a literal and four tags: 273 x 3 + 180 */
    custom = *QZLZ_strategy_always;
    custom.max_input_size = 99;
    compress(repeat('q', 100), &custom, &ok);
    EXPECT_FALSE(ok);
}

TEST(LzCompressTest, RoundTrips)
{
    std::mt19937 generator(2024);

    for (int round = 0; round < 60; round++) {
        size_t size = 1 + generator() % 20000;
        int alphabet = 1 + (int) (generator() % 6) * (round % 3 == 0 ? 50 : 1);
        Bytes input(size);
        /* A small alphabet and runs give many matches of every length and offset. */
        for (size_t i = 0; i < size;) {
            unsigned char byte = (unsigned char) (generator() % alphabet);
            size_t run = 1 + generator() % (round % 2 == 0 ? 3 : 40);
            for (size_t j = 0; j < run && i < size; j++)
                input[i++] = byte;
        }
        SCOPED_TRACE(round);
        expect_round_trip(input, QZLZ_strategy_always);
        expect_round_trip(input, QZLZ_strategy_default);
    }

    /* Copies of blocks at the farthest offsets the format allows, and just beyond. */
    for (size_t period : {4093u, 4094u, 4095u, 4096u, 4097u}) {
        SCOPED_TRACE(period);
        Bytes block(period);
        for (unsigned char &byte : block)
            byte = (unsigned char) generator();
        Bytes input = concat({block, block, block});
        bool ok;
        Bytes compressed = compress(input, QZLZ_strategy_always, &ok);
        Bytes decoded;
        if (period <= 4094) {
            /* the repeats are found, the tags point exactly one period back */
            ASSERT_TRUE(ok);
            EXPECT_LT(compressed.size(), input.size() / 2);
            ASSERT_TRUE(reference_decode(compressed, input.size(), &decoded));
            EXPECT_EQ(decoded, input);
        } else {
            /* beyond the reach of the history nothing useful is found */
            EXPECT_FALSE(ok);
        }
    }

    /* Every length from 3 to 273 bytes at a fixed offset. */
    for (size_t length = 3; length <= 273; length++) {
        /* the leading run makes even a 3-byte match worth storing */
        Bytes head = text("0123456789abcdef");
        Bytes input = concat({repeat('Z', 300), head});
        for (size_t i = 0; i < length; i++)
            input.push_back(input[input.size() - 16]);
        input.push_back('#');
        SCOPED_TRACE(length);
        bool ok;
        compress(input, QZLZ_strategy_always, &ok);
        EXPECT_TRUE(ok);
        expect_round_trip(input, QZLZ_strategy_always);
    }
}

TEST(LzCompressTest, PartialDecompression)
{
    std::mt19937 generator(77);
    Bytes input(50000);
    for (size_t i = 0; i < input.size(); i++)
        input[i] = (unsigned char) ((generator() % 4 == 0) ? generator() : i / 7);

    Bytes compressed = compress_always(input);
    ASSERT_FALSE(compressed.empty());

    for (int32 prefix : {0, 1, 7, 8, 9, 100, 4095, 4096, 33333, 49999}) {
        SCOPED_TRACE(prefix);
        int32 needed = qzlz_maximum_compressed_size(prefix, (int32) compressed.size());
        Bytes head(compressed.begin(), compressed.begin() + needed);
        Bytes output;
        ASSERT_EQ(guarded_decompress(head, prefix, false, &output), prefix);
        EXPECT_TRUE(std::equal(output.begin(), output.end(), input.begin()));
    }

    /* A destination smaller than the data fills up and stops; a complete decompression
       is then refused. */
    Bytes output;
    EXPECT_EQ(guarded_decompress(compressed, 1000, false, &output), 1000);
    EXPECT_TRUE(std::equal(output.begin(), output.end(), input.begin()));
    EXPECT_EQ(guarded_decompress(compressed, 1000, true), -1);
    /* ... and so is a destination larger than the data. */
    EXPECT_EQ(guarded_decompress(compressed, (int32) input.size() + 1, true), -1);
    EXPECT_EQ(guarded_decompress(compressed, (int32) input.size() + 1, false),
              (int32) input.size());

    EXPECT_EQ(qzlz_maximum_compressed_size(100, 1000), 115);
    EXPECT_EQ(qzlz_maximum_compressed_size(100, 50), 50);
    EXPECT_EQ(qzlz_maximum_compressed_size(INT32_MAX, INT32_MAX), INT32_MAX);
}

TEST(LzCompressTest, CorruptInput)
{
    struct Case
    {
        const char *what;
        Bytes input;
        int32 rawsize;
    };
    std::vector<Case> cases = {
        {"offset zero", {0x01, 0x00, 0x00}, 10},
        {"offset before the start", {0x02, 'a', 0x00, 0x02}, 10},
        {"offset far before the start", {0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x01,
                                          0xf0, 0xff}, 100},
        {"tag cut after its first byte", {0x02, 'a', 0x00}, 10},
        {"long tag cut before its length byte", {0x02, 'a', 0x0f, 0x01}, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(guarded_decompress(c.input, c.rawsize, false), -1);
        EXPECT_EQ(guarded_decompress(c.input, c.rawsize, true), -1);
    }

    /* Every truncation and many random damages of a valid stream: never out of bounds,
       and complete decompression of a truncated stream always fails. */
    std::mt19937 generator(99);
    Bytes input;
    const char *words[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dog "};
    while (input.size() < 3000) {
        Bytes word = text(words[generator() % lengthof(words)]);
        input.insert(input.end(), word.begin(), word.end());
    }
    Bytes compressed = compress_always(input);
    ASSERT_FALSE(compressed.empty());
    int32 rawsize = (int32) input.size();

    for (size_t cut = 0; cut < compressed.size(); cut++) {
        Bytes truncated(compressed.begin(), compressed.begin() + cut);
        EXPECT_EQ(guarded_decompress(truncated, rawsize, true), -1);
        EXPECT_LE(guarded_decompress(truncated, rawsize, false), rawsize);
    }
    for (int round = 0; round < 2000; round++) {
        Bytes damaged = compressed;
        int flips = 1 + (int) (generator() % 4);
        for (int i = 0; i < flips; i++)
            damaged[generator() % damaged.size()] ^= (unsigned char) (1 + generator() % 255);
        int32 limit = (round % 2 == 0) ? rawsize : (int32) (generator() % (rawsize + 1));
        guarded_decompress(damaged, limit, round % 3 == 0);
    }
}
