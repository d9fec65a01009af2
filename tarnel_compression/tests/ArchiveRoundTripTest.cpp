/*
 * Writes archives with ZipWriter and TarWriter into a scratch directory, then reads them back
 * through decompress() and ArchiveReader. The fixture's expect_extracted() fixes one tree that the
 * zip and the tar round trips both have to reproduce, so those two add the same entries. The
 * remaining tests cover detection by content, refusal of things that are not regular files, a
 * damaged entry and an entry count beyond 16 bits. A ZipWriter must finish() before its archive is
 * read, as that is when the central directory reaches the file.
 */
#include "tarnel_compression/Decompress.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tarnel_compression/ArchiveError.hpp"
#include "tarnel_compression/ArchiveReader.hpp"
#include "tarnel_compression/TarWriter.hpp"
#include "tarnel_compression/ZipWriter.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "tarnel_rt_path/tests/ScratchDir.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "testkit/BlockOn.hpp"

namespace tarnel::compression {
namespace {

namespace fs = std::filesystem;
using rt_path::testing::read_text;
using rt_path::testing::write_text;

// The same n gives the same text, with numbers that vary from line to line (0, 7919, 5831, ...),
// so codecs get data that is repetitive but not constant. The last line is cut wherever n falls.
std::string sample(std::size_t n) {
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; out.size() < n; ++i) out += "line " + std::to_string(i * 7919 % 10007) + " of the sample\n";
    out.resize(n);
    return out;
}

class ArchiveRoundTripTest : public ::testing::Test {
protected:
    // Matches what the zip and tar tests add; a check for a new file here needs its entry in both.
    // The ASSERT ends just this helper, not the calling test.
    void expect_extracted(const fs::path& dest) {
        EXPECT_EQ(read_text(dest / "dir" / "a.txt"), "alpha");
        EXPECT_EQ(read_text(dest / "big.bin"), big_);
        EXPECT_EQ(read_text(dest / "empty.txt"), "");
        EXPECT_TRUE(fs::is_directory(dest / "only-dir"));
        struct stat st{};
        ASSERT_EQ(::stat((dest / "bin" / "run.sh").c_str(), &st), 0);
        EXPECT_TRUE(st.st_mode & S_IXUSR);
        EXPECT_TRUE(fs::is_symlink(dest / "link"));
        EXPECT_EQ(fs::read_symlink(dest / "link"), "dir/a.txt");
    }
    Result<void> extract(const fs::path& archive, const fs::path& dest) {
        return testkit::block_on(rt_, decompress(archive, dest));
    }

    rt_path::testing::ScratchDir dir_;
    rt::Runtime rt_{2};
    // 300,000 bytes span four full 65,536-byte input blocks and 37,856 bytes more, and exceed
    // ZipWriter's 256 KiB flush threshold, so stored data is flushed in mid-entry.
    const std::string big_ = sample(300000);
};

TEST_F(ArchiveRoundTripTest, ZipEntriesOfEveryMethodExtract) {
    const std::pair<const char*, ZipMethod> methods[] = {
        {"store", ZipMethod::Store}, {"deflate", ZipMethod::Deflate}, {"bzip2", ZipMethod::Bzip2}, {"zstd", ZipMethod::Zstd}};
    for (const auto& [name, method] : methods) {
        SCOPED_TRACE(name);
        const fs::path archive = dir_.path() / (std::string(name) + ".zip");
        write_text(dir_.path() / "src" / "big.bin", big_);
        {
            auto zip = ZipWriter::create(archive);
            ASSERT_TRUE(zip.ok());
            ASSERT_TRUE(zip->add_directory("dir").ok());
            ASSERT_TRUE(zip->add_bytes("dir/a.txt", "alpha", method).ok());
            ASSERT_TRUE(zip->add_file("big.bin", dir_.path() / "src" / "big.bin", method).ok());
            // With no data the encoder gets a single empty block with `last` set, so this covers
            // each codec's shortest stream.
            ASSERT_TRUE(zip->add_bytes("empty.txt", "", method).ok());
            // Already ends in a slash, unlike "dir" above, so add_directory must not add a second
            // one.
            ASSERT_TRUE(zip->add_directory("only-dir/").ok());
            ASSERT_TRUE(zip->add_bytes("bin/run.sh", "#!/bin/sh\n", method, 0755).ok());
            ASSERT_TRUE(zip->add_symlink("link", "dir/a.txt").ok());
            auto finished = zip->finish();
            ASSERT_TRUE(finished.ok()) << finished.error().display_chain();
        }
        const fs::path dest = dir_.path() / (std::string(name) + "-out");
        auto r = extract(archive, dest);
        ASSERT_TRUE(r.ok()) << r.error().display_chain();
        expect_extracted(dest);

        auto entry = ArchiveReader::read_entry(archive, "big.bin", 1 << 20);
        ASSERT_TRUE(entry.ok()) << entry.error().display_chain();
        EXPECT_EQ(entry->value_or(""), big_);
        // A name that is not in the archive is a success holding nothing for read_entry(), but an
        // error for read_named_entry().
        auto missing = ArchiveReader::read_entry(archive, "nope.txt", 1 << 20);
        ASSERT_TRUE(missing.ok());
        EXPECT_FALSE(missing->has_value());
        EXPECT_EQ(ArchiveReader::read_named_entry(archive, "big.bin", 1 << 20).value(), big_);
        auto required = ArchiveReader::read_named_entry(archive, "nope.txt", 1 << 20);
        ASSERT_FALSE(required.ok());
        EXPECT_EQ(required.error().display(), "the archive has no entry nope.txt");
        // The limit of 1,000 bytes is below the 300,000 of the entry, and the answer has to be
        // TooLarge, not shortened data.
        auto too_long = ArchiveReader::read_entry(archive, "big.bin", 1000);
        ASSERT_FALSE(too_long.ok());
        EXPECT_EQ(too_long.error().find<ArchiveError>()->kind(), ArchiveErrorKind::TooLarge);
    }
}

TEST_F(ArchiveRoundTripTest, TarAndGzipTarExtract) {
    const std::tuple<const char*, TarCompression, ArchiveKind> kinds[] = {
        {"plain.tar", TarCompression::None, ArchiveKind::Tar}, {"packed.tar.gz", TarCompression::Gzip, ArchiveKind::TarGz}};
    for (const auto& [name, compression, kind] : kinds) {
        SCOPED_TRACE(name);
        const fs::path archive = dir_.path() / name;
        write_text(dir_.path() / "src" / "big.bin", big_);
        {
            auto tar = TarWriter::create(archive, compression);
            ASSERT_TRUE(tar.ok());
            ASSERT_TRUE(tar->add_directory("dir").ok());
            ASSERT_TRUE(tar->add_bytes("dir/a.txt", "alpha").ok());
            ASSERT_TRUE(tar->add_file("big.bin", dir_.path() / "src" / "big.bin").ok());
            ASSERT_TRUE(tar->add_bytes("empty.txt", "").ok());
            ASSERT_TRUE(tar->add_directory("only-dir").ok());
            ASSERT_TRUE(tar->add_bytes("bin/run.sh", "#!/bin/sh\n", 0755).ok());
            ASSERT_TRUE(tar->add_symlink("link", "dir/a.txt").ok());
            ASSERT_TRUE(tar->finish().ok());
        }
        auto detected = detect_archive_kind(archive);
        ASSERT_TRUE(detected.ok());
        EXPECT_EQ(*detected, kind);
        const fs::path dest = dir_.path() / (std::string(name) + "-out");
        auto r = extract(archive, dest);
        ASSERT_TRUE(r.ok()) << r.error().display_chain();
        expect_extracted(dest);
    }
}

TEST_F(ArchiveRoundTripTest, KindComesFromTheBytesNotTheName) {
    const fs::path disguised = dir_.path() / "really-a-zip.tar.gz";
    {
        auto zip = ZipWriter::create(disguised);
        ASSERT_TRUE(zip.ok());
        ASSERT_TRUE(zip->add_bytes("x", "y").ok());
        ASSERT_TRUE(zip->finish().ok());
    }
    EXPECT_EQ(detect_archive_kind(disguised).value(), ArchiveKind::Zip);

    write_text(dir_.path() / "notes.txt", std::string(600, 'n'));
    auto unknown = extract(dir_.path() / "notes.txt", dir_.path() / "out");
    ASSERT_FALSE(unknown.ok());
    ASSERT_NE(unknown.error().find<ArchiveError>(), nullptr);
    EXPECT_EQ(unknown.error().find<ArchiveError>()->kind(), ArchiveErrorKind::UnknownFormat);
    // A rejected archive must not leave a destination folder behind.
    EXPECT_FALSE(fs::exists(dir_.path() / "out"));

    // An archive that cannot be opened surfaces as IoError in the chain, apart from the
    // ArchiveError for bytes that match no format.
    auto missing = extract(dir_.path() / "absent.zip", dir_.path() / "out");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find<rt_path::IoError>(), nullptr);
}

// Archives are read from folders a user can write: anything but a regular file
// fails at once, without waiting on a named pipe or reading a device.
TEST_F(ArchiveRoundTripTest, OnlyRegularFilesAreOpened) {
    // Nobody writes to this pipe, so a plain blocking open for reading would hang the test rather
    // than fail it.
    ASSERT_EQ(::mkfifo((dir_.path() / "pipe.zip").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir_.path() / "zero.zip");
    for (const char* name : {"pipe.zip", "zero.zip"}) {
        const fs::path p = dir_.path() / name;
        auto kind = detect_archive_kind(p);
        ASSERT_FALSE(kind.ok()) << name;
        EXPECT_TRUE(kind.error().is<rt_path::NotRegularFileError>()) << kind.error().display_chain();
        auto reader = ArchiveReader::open(p, ArchiveKind::Zip);
        ASSERT_FALSE(reader.ok()) << name;
        EXPECT_TRUE(reader.error().is<rt_path::NotRegularFileError>()) << reader.error().display_chain();
    }
}

TEST_F(ArchiveRoundTripTest, DamagedEntryFailsItsCrcCheck) {
    const fs::path archive = dir_.path() / "damaged.zip";
    {
        auto zip = ZipWriter::create(archive);
        ASSERT_TRUE(zip.ok());
        // Stored, so no decompressor can stumble over the damage first and the CRC check has to
        // find it.
        ASSERT_TRUE(zip->add_bytes("data.txt", sample(5000), ZipMethod::Store).ok());
        ASSERT_TRUE(zip->finish().ok());
    }
    std::string bytes = read_text(archive);
    // Skips the 30-byte local header and the 8 bytes of "data.txt"; 5,000 bytes need no zip64
    // field, so byte 138 is 100 bytes into the data. XOR flips one bit, so the byte is sure to
    // change.
    bytes[30 + 8 + 100] ^= 0x20;  // inside the stored data of the only entry
    write_text(archive, bytes);

    auto r = extract(archive, dir_.path() / "out");
    ASSERT_FALSE(r.ok());
    ASSERT_NE(r.error().find<ArchiveError>(), nullptr) << r.error().display_chain();
    EXPECT_EQ(r.error().find<ArchiveError>()->kind(), ArchiveErrorKind::Read);
    EXPECT_FALSE(fs::exists(dir_.path() / "out" / "data.txt"));
}

TEST_F(ArchiveRoundTripTest, ManyEntriesUseZip64Records) {
    const fs::path archive = dir_.path() / "many.zip";
    // Past the 16-bit limit of 65,535, so finish() has to write the zip64 end records although the
    // file itself stays small.
    constexpr int count = 70000;
    {
        auto zip = ZipWriter::create(archive);
        ASSERT_TRUE(zip.ok());
        // GCC 12 misjudges the size of a literal joined to a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
        for (int i = 0; i < count; ++i) ASSERT_TRUE(zip->add_bytes("e" + std::to_string(i), "x", ZipMethod::Store).ok());
#pragma GCC diagnostic pop
        ASSERT_TRUE(zip->finish().ok());
    }
    auto reader = ArchiveReader::open(archive);
    ASSERT_TRUE(reader.ok()) << reader.error().display_chain();
    int seen = 0;
    for (;;) {
        auto entry = reader->next();
        ASSERT_TRUE(entry.ok()) << entry.error().display_chain();
        // A successful but empty result marks the end, so a failure is not mistaken for it.
        if (!*entry) break;
        ++seen;
    }
    EXPECT_EQ(seen, count);
}

}  // namespace
}  // namespace tarnel::compression
