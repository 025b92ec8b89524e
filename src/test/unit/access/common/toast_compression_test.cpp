/*
 * toast_compression_test.cpp
 *    Compression of values with qzlz and lz4: names and codes, when a value is worth
 *    compressing (input limits and the size - 2 rule), round trips over random and
 *    repetitive data, partial decompression, method ids of every form, and corrupt input:
 *    exact errors, and a fuzz of both decompressors over mutated values placed against a
 *    guard page so that any read beyond them faults.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <sys/mman.h>
#include <unistd.h>

#include "access/detoast.h"
#include "access/toast_compression.h"
#include "error_capture.h"
#include "tuple_test_support.h"

namespace {

class CompressionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        context_ = AllocSetContextCreate(TopMemoryContext, "compression test", MEMCTX_SIZES_DEFAULT);
        saved_ = MemoryContextSwitchTo(context_);
        saved_default_ = default_toast_compression;
    }
    void TearDown() override
    {
        default_toast_compression = saved_default_;
        MemoryContextSwitchTo(saved_);
        MemoryContextDelete(context_);
    }
    MemoryContext context_;
    MemoryContext saved_;
    int saved_default_;
};

std::string
random_bytes(Size length, std::mt19937 &random)
{
    std::string bytes;
    for (Size i = 0; i < length; i++)
        bytes.push_back((char) random());
    return bytes;
}

/* Text-like data: words from a small vocabulary, so both methods find matches. */
std::string
wordy_bytes(Size length, std::mt19937 &random)
{
    static const char *words[] = {"tuple ", "page ", "heap ", "index ", "value ", "row "};
    std::string bytes;
    while (bytes.size() < length)
        bytes += words[random() % 6];
    bytes.resize(length);
    return bytes;
}

TEST_F(CompressionTest, NamesAndCodes)
{
    EXPECT_EQ(CompressionNameToMethod("qzlz"), 'p');
    EXPECT_EQ(CompressionNameToMethod("lz4"), 'l');
    EXPECT_EQ(CompressionNameToMethod("LZ4"), '\0');
    EXPECT_EQ(CompressionNameToMethod("qzlz "), '\0');
    EXPECT_STREQ(GetCompressionMethodName('p'), "qzlz");
    EXPECT_STREQ(GetCompressionMethodName('l'), "lz4");
    ErrorData *error = capture_error([] { GetCompressionMethodName('z'); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "invalid compression method z");
    error = capture_error([] { toast_compress_datum(varlena_of("some value"), 'q'); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "invalid compression method q");
}

TEST_F(CompressionTest, WhatIsWorthCompressing)
{
    /* qzlz leaves inputs under 32 bytes alone; lz4 tries any size. */
    EXPECT_EQ(qzlz_compress_datum(varlena_of(std::string(31, 'a'))), nullptr);
    EXPECT_NE(qzlz_compress_datum(varlena_of(std::string(32, 'a'))), nullptr);
    EXPECT_NE(lz4_compress_datum(varlena_of(std::string(31, 'a'))), nullptr);
    /* A 1-byte-header input is compressed from its data, not its header. */
    struct varlena *from_short = toast_compress_datum(short_varlena_of(std::string(60, 'b')), 'p');
    ASSERT_NE(from_short, nullptr);
    EXPECT_EQ(VARDATA_COMPRESSED_GET_EXTSIZE(from_short), 60u);

    /* Incompressible data: no result from either method, and no error. */
    std::mt19937 random(1);
    struct varlena *noise = varlena_of(random_bytes(4000, random));
    EXPECT_EQ(toast_compress_datum(noise, 'p'), nullptr);
    EXPECT_EQ(toast_compress_datum(noise, 'l'), nullptr);

    /* The column code '\0' follows the setting. */
    struct varlena *text = varlena_of(std::string(500, 'c'));
    default_toast_compression = 'l';
    EXPECT_EQ(toast_get_compression_id(toast_compress_datum(text, '\0')), TOAST_LZ4_COMPRESSION_ID);
    default_toast_compression = 'p';
    EXPECT_EQ(toast_get_compression_id(toast_compress_datum(text, '\0')), TOAST_QZLZ_COMPRESSION_ID);
}

/*
 * A result of exactly size - 2 bytes (header included) saves too little and is dropped;
 * size - 3 is kept. lz4 keeps any result no larger than its input, so inputs of one size
 * with repeated runs of growing length reach both totals.
 */
TEST_F(CompressionTest, ResultMustSaveMoreThanTwoBytes)
{
    const Size size = 400;
    std::mt19937 random(2);
    std::string noise = random_bytes(size, random);
    bool seen_rejected = false;
    bool seen_kept = false;

    for (Size run = 4; run < 200 && !(seen_rejected && seen_kept); run++) {
        std::string bytes = noise;
        std::fill(bytes.begin() + 100, bytes.begin() + 100 + run, 'r');
        struct varlena *plain = varlena_of(bytes);
        struct varlena *raw = lz4_compress_datum(plain);
        if (raw == nullptr)
            continue;
        Size total = VARSIZE(raw);
        struct varlena *kept = toast_compress_datum(plain, 'l');
        if (total == size - 2) {
            seen_rejected = true;
            EXPECT_EQ(kept, nullptr);
        } else if (total == size - 3) {
            seen_kept = true;
            ASSERT_NE(kept, nullptr);
            EXPECT_EQ(VARSIZE(kept), size - 3);
            EXPECT_EQ(((varattrib_4b *) kept)->va_compressed.va_tcinfo, (uint32) size | (1u << 30));
        }
    }
    EXPECT_TRUE(seen_rejected);
    EXPECT_TRUE(seen_kept);
}

TEST_F(CompressionTest, RoundTripsAndSlices)
{
    std::mt19937 random(3);
    for (char code : {'p', 'l'}) {
        for (Size size : {32, 100, 1000, 20000, 300000}) {
            for (int kind = 0; kind < 3; kind++) {
                std::string bytes = kind == 0   ? std::string(size, 'z')
                                    : kind == 1 ? wordy_bytes(size, random)
                                                : wordy_bytes(size / 2, random) +
                                                      random_bytes(size - size / 2, random);
                struct varlena *value = toast_compress_datum(varlena_of(bytes), code);
                if (value == nullptr)
                    continue;
                SCOPED_TRACE(std::string(1, code) + " " + std::to_string(size) + " " +
                             std::to_string(kind));
                EXPECT_EQ(toast_get_compression_id(value),
                          code == 'p' ? TOAST_QZLZ_COMPRESSION_ID : TOAST_LZ4_COMPRESSION_ID);
                EXPECT_EQ(toast_raw_datum_size(PointerGetDatum(value)), size + 4);
                EXPECT_EQ(varlena_bytes(detoast_attr(value)), bytes);
                for (Size length : {(Size) 0, (Size) 1, (Size) 10, size / 2, size - 1}) {
                    struct varlena *slice = toast_decompress_datum_slice(value, (int32) length);
                    ASSERT_EQ(varlena_bytes(slice), bytes.substr(0, length)) << length;
                }
                struct varlena *all = toast_decompress_datum_slice(value, (int32) size + 10);
                EXPECT_EQ(varlena_bytes(all), bytes);
            }
        }
    }
}

/* A slice decompresses only the prefix it needs: a value cut short still gives it. */
TEST_F(CompressionTest, SlicesReadOnlyThePrefixTheyNeed)
{
    std::mt19937 random(4);
    std::string bytes = wordy_bytes(5000, random);
    for (char code : {'p', 'l'}) {
        struct varlena *value = compressed(bytes, code);
        SET_VARSIZE_COMPRESSED(value, VARHDRSZ_COMPRESSED + (VARSIZE(value) - 8) / 2);

        ErrorData *error = capture_error([&] { detoast_attr(value); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->sqlstate, ERRCODE_DATA_CORRUPTED);
        EXPECT_EQ(std::string(error->message),
                  code == 'p' ? "compressed qzlz data is corrupt" : "compressed lz4 data is corrupt");

        struct varlena *slice = detoast_attr_slice(value, 5, 10);
        EXPECT_EQ(varlena_bytes(slice), bytes.substr(5, 10));
    }
}

TEST_F(CompressionTest, MethodIdsOfEveryForm)
{
    struct Case
    {
        const char *form;
        struct varlena *value;
        ToastCompressionId id;
    } cases[] = {
        {"plain", varlena_of("plain"), TOAST_INVALID_COMPRESSION_ID},
        {"1-byte header", short_varlena_of("short"), TOAST_INVALID_COMPRESSION_ID},
        {"on-disk uncompressed", make_ondisk(1004, 1000, 1), TOAST_INVALID_COMPRESSION_ID},
        {"on-disk qzlz", make_ondisk(1004, 999, 0), TOAST_QZLZ_COMPRESSION_ID},
        {"on-disk lz4", make_ondisk(1004, 300, 1), TOAST_LZ4_COMPRESSION_ID},
        {"inline qzlz", compressed(std::string(100, 'q'), 'p'), TOAST_QZLZ_COMPRESSION_ID},
        {"inline lz4", compressed(std::string(100, 'q'), 'l'), TOAST_LZ4_COMPRESSION_ID},
        {"indirect", make_indirect(compressed(std::string(100, 'q'), 'l')),
         TOAST_INVALID_COMPRESSION_ID},
    };
    for (const Case &c : cases)
        EXPECT_EQ(toast_get_compression_id(c.value), c.id) << c.form;
}

TEST_F(CompressionTest, CorruptValuesAreReported)
{
    for (char code : {'p', 'l'}) {
        std::string message =
            code == 'p' ? "compressed qzlz data is corrupt" : "compressed lz4 data is corrupt";
        /* The compressed bytes end one short of the recorded size. */
        struct varlena *value = compressed(std::string(300, 'w'), code);
        SET_VARSIZE_COMPRESSED(value, VARSIZE(value) - 1);
        ErrorData *error = capture_error([&] { toast_decompress_datum(value); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->sqlstate, ERRCODE_DATA_CORRUPTED);
        EXPECT_EQ(std::string(error->message), message);

        /* A header too short to hold the info word. */
        struct varlena *stub = compressed(std::string(300, 'w'), code);
        SET_VARSIZE_COMPRESSED(stub, 6);
        error = capture_error([&] { toast_decompress_datum(stub); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(std::string(error->message), message);
    }

    /* Method id 2 and 3 are no methods. */
    struct varlena *value = compressed(std::string(300, 'w'), 'p');
    ((varattrib_4b *) value)->va_compressed.va_tcinfo |= 3u << 30;
    ErrorData *error = capture_error([&] { toast_decompress_datum(value); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "invalid compression method id 3");
    error = capture_error([&] { toast_decompress_datum_slice(value, 3); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "invalid compression method id 3");
}

/*
 * Mutated compressed values (flipped bytes, cut lengths, wrong sizes) decompressed whole and
 * in slices: each gives back a value no longer than its header promises, or raises XX001.
 * The value ends right before an inaccessible page, so a read past it faults.
 */
TEST_F(CompressionTest, FuzzedValuesNeverReadBeyondThemselves)
{
    long page = sysconf(_SC_PAGESIZE);
    Size region = 4 * (Size) page;
    char *mapping = (char *) mmap(nullptr, region + page, PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    ASSERT_EQ(mprotect(mapping + region, page, PROT_NONE), 0);

    std::mt19937 random(5);
    MemoryContext round_context = AllocSetContextCreate(CurrentMemoryContext, "fuzz round",
                                                        MEMCTX_SIZES_DEFAULT);
    int corrupt = 0;
    int decoded = 0;
    for (char code : {'p', 'l'}) {
        std::vector<std::string> sources = {std::string(3000, 'k'), wordy_bytes(3000, random),
                                            wordy_bytes(600, random) + random_bytes(300, random)};
        for (const std::string &source : sources) {
            struct varlena *original = compressed(source, code);
            Size original_size = VARSIZE(original);
            ASSERT_LE(original_size, region);

            for (int round = 0; round < 1500; round++) {
                MemoryContext saved = MemoryContextSwitchTo(round_context);
                std::string bytes = bytes_of(original, original_size);
                switch (round % 4) {
                    case 0: /* flip a few payload bytes */
                    case 1:
                        for (int k = 0; k < 1 + round % 5; k++)
                            bytes[8 + random() % (bytes.size() - 8)] ^= (char) (1 + random() % 255);
                        break;
                    case 2: /* cut the compressed bytes short */
                        bytes.resize(8 + random() % (bytes.size() - 8));
                        break;
                    case 3: /* claim another uncompressed size */
                    {
                        uint32 info = (uint32) (random() % (2 * source.size() + 2)) |
                                      (code == 'l' ? 1u << 30 : 0);
                        memcpy(&bytes[4], &info, 4);
                        break;
                    }
                }
                uint32 header = (uint32) bytes.size() << 2 | 0x02;
                memcpy(&bytes[0], &header, 4);
                /* A value with a 4-byte header always starts 4-byte aligned; the few
                   bytes of padding after it stay readable, as they would in a tuple. */
                char *value = mapping + ((region - bytes.size()) & ~(Size) 3);
                memcpy(value, bytes.data(), bytes.size());
                uint32 raw_size = VARDATA_COMPRESSED_GET_EXTSIZE(value);

                for (int slice = 0; slice < 2; slice++) {
                    int32 length = slice == 0 ? -1 : (int32) (random() % (raw_size + 1));
                    struct varlena *result = nullptr;
                    ErrorData *error = capture_error([&] {
                        result = length < 0 ? toast_decompress_datum((struct varlena *) value)
                                            : toast_decompress_datum_slice(
                                                  (struct varlena *) value, length);
                    });
                    if (error != nullptr) {
                        ASSERT_EQ(error->sqlstate, ERRCODE_DATA_CORRUPTED) << error->message;
                        corrupt++;
                        continue;
                    }
                    decoded++;
                    ASSERT_LE(VARSIZE(result) - VARHDRSZ,
                              length < 0 ? raw_size : std::min<uint32>(raw_size, length));
                }
                MemoryContextSwitchTo(saved);
                MemoryContextReset(round_context);
            }
        }
    }
    /* Both outcomes happened: the fuzz reached the decoders' error paths and their ends. */
    EXPECT_GT(corrupt, 1000);
    EXPECT_GT(decoded, 1000);
    munmap(mapping, region + page);
}

} // namespace
