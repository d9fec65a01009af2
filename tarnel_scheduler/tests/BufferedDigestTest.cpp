/*
 * Checks that buffered_digest reads a source to its end, passes the bytes in order to an update
 * closure, and stops at the first read error. A scripted in-memory reader fixes the size of each
 * read, so that reads and update calls can be counted exactly. The file tests go through
 * FileReader instead and compare the digests with ones computed directly from the same content.
 * They also pin the chunk sizes the closure sees, on and off the job boundaries.
 */
#include "tarnel_scheduler/BufferedDigest.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_core/text/Hex.hpp"
#include "tarnel_scheduler/FileReader.hpp"
#include "tarnel_scheduler/Runtime.hpp"

namespace tarnel::rt {
namespace {

// Serves `data` in reads of at most `max_read` bytes; read number `fail_at` (1-based) fails.
struct MemoryReader {
    std::string data;
    // The default sets no limit of its own; the buffer and the remaining data then decide the
    // size.
    std::size_t max_read = SIZE_MAX;
    // With 0 no read fails, since the count is raised before the comparison and so starts at 1.
    int fail_at = 0;
    std::size_t pos = 0;
    int reads = 0;

    Task<Result<std::size_t>> read(std::span<std::byte> buffer) {
        // A failing read is counted but takes no data.
        if (++reads == fail_at) co_return Error::msg("connection reset");
        // "abcdefg" with max_read 3 gives 3, 3, 1 and then 0. The 0 comes from data.size() - pos
        // and marks the end; pos never passes the size, so the subtraction cannot wrap.
        std::size_t n = std::min({buffer.size(), data.size() - pos, max_read});
        std::memcpy(buffer.data(), data.data() + pos, n);
        pos += n;
        co_return n;
    }
};

// GCC 12 takes the strings of the case table for uninitialized when it is destroyed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST(BufferedDigest, ChunkingAndReadErrors) {
    struct Case {
        const char* name;
        MemoryReader reader;
        std::size_t chunk;
        bool ok;
        // Expected calls of read(), including the last one that returns 0 or fails, and of the
        // update closure. Seven bytes in steps of three make 4 reads but 3 jobs, as the read of 0
        // submits none.
        int reads, jobs;
        std::string hashed;  // the bytes the update closure saw
    } cases[] = {
        {"empty reader submits no job", {""}, 8192, true, 1, 0, ""},
        {"exactly one chunk, then a read of 0", {std::string(8192, 'a')}, 8192, true, 2, 1, std::string(8192, 'a')},
        {"short reads are hashed as they come", {"abcdefg", 3}, 8192, true, 4, 3, "abcdefg"},
        {"chunk size bounds each job", {"abcdefg"}, 3, true, 4, 3, "abcdefg"},
        {"second read fails after one chunk", {"abcdefg", 4, 2}, 8192, false, 2, 1, "abcd"},
    };
    Runtime runtime(2);
    // By reference, because the reader inside the case changes as it is read and its count is
    // checked afterwards.
    for (auto& c : cases) {
        std::string seen;
        int jobs = 0;
        Result<void> out;
        runtime.block_on([](Case& c, std::string& seen, int& jobs, Result<void>& out) -> Task<void> {
            auto update = [&](std::span<const std::byte> chunk) {
                ++jobs;
                seen.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            };
            out = co_await buffered_digest(c.reader, update, c.chunk);
        }(c, seen, jobs, out));
        EXPECT_EQ(out.ok(), c.ok) << c.name;
        if (!c.ok) {
            // The reader's own message has to come through unchanged.
            EXPECT_EQ(out.error().display(), "connection reset") << c.name;
        }
        EXPECT_EQ(c.reader.reads, c.reads) << c.name;
        EXPECT_EQ(jobs, c.jobs) << c.name;
        EXPECT_EQ(seen, c.hashed) << c.name;
    }
}
#pragma GCC diagnostic pop

TEST(BufferedDigest, FileDigestsMatchOneShotDigests) {
    using digest::Algorithm;
    using digest::Hasher;
    // The process id keeps test runs at the same time from sharing a file.
    auto path = std::filesystem::temp_directory_path() / ("tarnel-digest-" + std::to_string(::getpid()));
    // Three full chunks and a short one of 17 bytes, so that the end of the file does not fall on
    // a chunk boundary.
    std::string content(3 * kDigestChunkSize + 17, '\0');
    // A fixed seed gives the same content on every run.
    std::mt19937 rng(7);
    for (auto& ch : content) ch = static_cast<char>(rng());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read below.
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));

    Hasher expected_sha512(Algorithm::Sha512), expected_sha256(Algorithm::Sha256);
    expected_sha512.update(content);
    expected_sha256.update(content);
    std::string sha512, sha256;
    std::uint64_t counted = 0;
    Runtime runtime(2);
    runtime.block_on([](std::filesystem::path p, std::string& sha512, std::string& sha256, std::uint64_t& counted) -> Task<void> {
        auto reader = co_await FileReader::open(p);
        EXPECT_TRUE(reader.ok());
        // EXPECT_TRUE records a failure but goes on, so this keeps *reader from being used without
        // a value. ASSERT_TRUE cannot stand here: it uses a plain return, which a coroutine does
        // not allow.
        if (!reader.ok()) co_return;
        Hasher a(Algorithm::Sha512), b(Algorithm::Sha256);
        // One pass over the file feeds both hashers, and the byte count shows that nothing was
        // skipped or passed twice.
        auto update = [&](std::span<const std::byte> chunk) {
            a.update(chunk);
            b.update(chunk);
            counted += chunk.size();
        };
        auto done = co_await buffered_digest(*reader, update);
        EXPECT_TRUE(done.ok());
        sha512 = a.finish_hex();
        sha256 = b.finish_hex();
        // A path below a regular file cannot exist, so the open has to fail.
        auto missing = co_await FileReader::open(p / "missing");
        EXPECT_FALSE(missing.ok());
    }(path, sha512, sha256, counted));
    std::filesystem::remove(path);
    EXPECT_EQ(sha512, expected_sha512.finish_hex());
    EXPECT_EQ(sha256, expected_sha256.finish_hex());
    EXPECT_EQ(counted, content.size());
}

TEST(BufferedDigest, FilesAreReadAndHashedInPoolJobsOfSeveralChunks) {
    using digest::Algorithm;
    using digest::Hasher;
    const auto dir = std::filesystem::temp_directory_path() / ("tarnel-digest-jobs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    constexpr std::size_t kChunk = 4096;
    // The bytes one job covers when reading in chunks of kChunk; the sizes below are chosen around
    // it.
    constexpr std::size_t kJob = kChunk * kDigestChunksPerJob;
    struct Case {
        const char* name;
        std::size_t size;
    } cases[] = {
        {"empty file", 0},
        {"one short chunk", 100},
        {"exactly one job, then a read of 0", kJob},
        {"several jobs and a short last chunk", 3 * kJob + 17},
    };
    std::mt19937 rng(11);
    Runtime runtime(2);
    for (const auto& c : cases) {
        std::string content(c.size, '\0');
        for (auto& ch : content) ch = static_cast<char>(rng());
        const auto path = dir / "data.bin";
        // Opening for output truncates, so nothing of the previous, differently sized case is left
        // in the file.
        std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
        std::string sha1;
        std::vector<std::size_t> chunks;
        Result<void> out;
        runtime.block_on([](std::filesystem::path p, std::string& sha1, std::vector<std::size_t>& chunks,
                            Result<void>& out) -> Task<void> {
            auto reader = co_await FileReader::open(p);
            EXPECT_TRUE(reader.ok());
            if (!reader.ok()) co_return;
            Hasher hasher(Algorithm::Sha1);
            auto update = [&](std::span<const std::byte> chunk) {
                hasher.update(chunk);
                chunks.push_back(chunk.size());
            };
            out = co_await buffered_digest(*reader, update, kChunk);
            sha1 = hasher.finish_hex();
        }(path, sha1, chunks, out));
        EXPECT_TRUE(out.ok()) << c.name;
        EXPECT_EQ(sha1, text::hex_encode(digest::digest_of(Algorithm::Sha1, content))) << c.name;
        // The closure has to see full chunks and then the rest, whatever the grouping into jobs.
        // 100 bytes give a single chunk of 100, 3 * kJob + 17 gives 3 * kDigestChunksPerJob full
        // ones and one of 17, and an empty file gives none.
        std::vector<std::size_t> expected(c.size / kChunk, kChunk);
        if (c.size % kChunk != 0) expected.push_back(c.size % kChunk);
        EXPECT_EQ(chunks, expected) << c.name;
    }

    // A directory opens but cannot be read: the first read's error ends the digest.
    int updates = 0;
    Result<void> out;
    runtime.block_on([](std::filesystem::path p, int& updates, Result<void>& out) -> Task<void> {
        auto reader = co_await FileReader::open(p);
        EXPECT_TRUE(reader.ok());
        if (!reader.ok()) co_return;
        auto update = [&](std::span<const std::byte>) { ++updates; };
        out = co_await buffered_digest(*reader, update, kChunk);
    }(dir, updates, out));
    EXPECT_FALSE(out.ok());
    // The error comes before any data, so the closure must not have run.
    EXPECT_EQ(updates, 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarnel::rt
