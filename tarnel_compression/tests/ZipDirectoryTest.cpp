/*
 * Checks ZipDirectory, which opens a zip held in memory, against ArchiveReader on the same bytes
 * and then against damaged copies. Archives are written to disk by ZipWriter and read back as
 * strings; the small helpers find records in those strings and overwrite single fields. The
 * directory reads the caller's string in place, so each test keeps that string alive for as long
 * as it uses the directory.
 */
#include "tarnel_compression/ZipDirectory.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "tarnel_compression/ArchiveError.hpp"
#include "tarnel_compression/ZipWriter.hpp"
#include "tarnel_rt_path/tests/ScratchDir.hpp"

namespace tarnel::compression {
namespace {

namespace fs = std::filesystem;
using rt_path::testing::read_text;

// Repeatable text of exactly n bytes: row 0; row 7919; row 5831; and so on, with the last row cut
// to fit. It compresses, but is not one long run of the same byte.
std::string rows(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; out.size() < n; ++i) out += "row " + std::to_string(i * 7919 % 10007) + ";";
    out.resize(n);
    return out;
}

// Low byte first, as zip stores its numbers: 0xfff0 becomes f0 ff. It overwrites in place, so the
// string keeps its length and later offsets stay valid.
void put16(std::string& d, std::size_t at, std::uint16_t v) {
    d[at] = static_cast<char>(v & 0xff);
    d[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& d, std::size_t at, std::uint32_t v) {
    put16(d, at, static_cast<std::uint16_t>(v & 0xffff));
    put16(d, at + 2, static_cast<std::uint16_t>(v >> 16));
}
// Goes from the highest byte down to rebuild a low-byte-first number. The cast matters: where char
// is signed, a byte of 0x80 or more would widen to a negative value and fill the upper bits with
// ones.
std::uint32_t get32(const std::string& d, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(d[at + i]);
    return v;
}
// Searches from the back because this record closes the archive. Without a match it gives npos, so
// it is meant for whole archives only.
std::size_t end_record(const std::string& d) { return d.rfind(std::string("PK\5\6", 4)); }
// The central record of the first entry.
std::size_t first_central(const std::string& d) { return get32(d, end_record(d) + 16); }

class ZipDirectoryTest : public ::testing::Test {
protected:
    // Returns the finished archive as bytes. It uses EXPECT because gtest's ASSERT macros work
    // only in functions returning void; the `add` callbacks return void and may use them, but a
    // failure there leaves just the callback.
    std::string archive(const std::function<void(ZipWriter&)>& add) {
        const fs::path path = dir_.path() / ("a" + std::to_string(++count_) + ".zip");
        auto zip = ZipWriter::create(path);
        EXPECT_TRUE(zip.ok());
        add(*zip);
        EXPECT_TRUE(zip->finish().ok());
        return read_text(path);
    }

    rt_path::testing::ScratchDir dir_;
    int count_ = 0;
};

// Walks both readers in step, so order, names, types and contents must agree, including empty
// files, stored files and a name used twice.
TEST_F(ZipDirectoryTest, ListsAndReadsWhatArchiveReaderDoes) {
    const std::string big = rows(300000);
    const std::string bytes = archive([&](ZipWriter& z) {
        ASSERT_TRUE(z.add_directory("dir").ok());
        ASSERT_TRUE(z.add_bytes("dir/a.txt", "alpha").ok());
        ASSERT_TRUE(z.add_bytes("big.bin", big).ok());
        ASSERT_TRUE(z.add_bytes("stored.bin", rows(5000), ZipMethod::Store).ok());
        ASSERT_TRUE(z.add_bytes("empty.txt", "").ok());
        ASSERT_TRUE(z.add_bytes("empty-stored.txt", "", ZipMethod::Store).ok());
        ASSERT_TRUE(z.add_symlink("link", "dir/a.txt").ok());
        ASSERT_TRUE(z.add_bytes("dup.txt", "one").ok());
        ASSERT_TRUE(z.add_bytes("dup.txt", "two").ok());
    });
    auto zip = ZipDirectory::open(bytes);
    ASSERT_TRUE(zip.ok()) << zip.error().display();

    auto reader = ArchiveReader::open_zip_memory(bytes);
    ASSERT_TRUE(reader.ok());
    std::size_t i = 0;
    // The index is declared outside the loop because it is compared with the directory's size
    // afterwards. ASSERT_LT catches a directory that lists too few entries, the later check one
    // that lists too many.
    for (;; ++i) {
        auto entry = reader->next();
        ASSERT_TRUE(entry.ok());
        if (!*entry) break;
        ASSERT_LT(i, zip->entries().size());
        const auto& mine = zip->entries()[i];
        SCOPED_TRACE((*entry)->name);
        EXPECT_EQ(mine.name, (*entry)->name);
        EXPECT_EQ(mine.type, (*entry)->type);
        if (mine.type != EntryType::File) continue;
        // Reads the entry that next() has just returned, so it has to come before the following
        // next().
        auto expected = reader->read_all(1 << 20);
        ASSERT_TRUE(expected.ok());
        auto read = zip->read(mine, 1 << 20);
        ASSERT_TRUE(read.ok()) << read.error().display();
        EXPECT_EQ(*read, *expected);
    }
    EXPECT_EQ(i, zip->entries().size());

    const auto* dup = zip->find_file("dup.txt");
    ASSERT_NE(dup, nullptr);
    // Both entries called dup.txt are listed, but lookup by name gives the first.
    EXPECT_EQ(zip->read(*dup, 10).value(), "one");
    EXPECT_EQ(zip->read(*zip->find_file("big.bin"), 1 << 20).value(), big);
    // A folder and a link are listed under these names, yet find_file gives null for them just as
    // for a name that is absent.
    EXPECT_EQ(zip->find_file("dir/"), nullptr);
    EXPECT_EQ(zip->find_file("link"), nullptr);
    EXPECT_EQ(zip->find_file("missing"), nullptr);
}

TEST_F(ZipDirectoryTest, RefusesWhatItDoesNotRead) {
    const std::string good = archive([](ZipWriter& z) {
        ASSERT_TRUE(z.add_bytes("a.txt", rows(2000)).ok());
        ASSERT_TRUE(z.add_bytes("b.txt", "bee").ok());
    });
    // Shows that the unpatched archive opens, so a refusal below comes from the patch.
    ASSERT_TRUE(ZipDirectory::open(good).ok());
    const std::string bzip2 = archive([](ZipWriter& z) { ASSERT_TRUE(z.add_bytes("a.txt", "x", ZipMethod::Bzip2).ok()); });
    auto patched = [&good](const std::function<void(std::string&)>& patch) {
        std::string d = good;
        patch(d);
        return d;
    };
    // The patches use fixed offsets of the zip layout. In the end record, 4 is the disk number,
    // and 8 and 10 are the two entry counts. In a central record, 20 is the compressed size, 24
    // the uncompressed size and 28 the name length.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"not a zip", "plain text, long enough to hold an end record"},
        {"empty", ""},
        {"end record cut off", good.substr(0, good.size() - 10)},
        {"data before the archive", "#!/bin/sh\nexec java -jar \"$0\"\n" + good},
        {"another compression method", bzip2},
        {"several disks", patched([](std::string& d) { put16(d, end_record(d) + 4, 1); })},
        {"more entries than the directory holds",
         patched([](std::string& d) {
             // Both counts become 3, so they still agree with each other and differ only from the
             // two records that are there.
             put16(d, end_record(d) + 8, 3);
             put16(d, end_record(d) + 10, 3);
         })},
        {"a damaged central record", patched([](std::string& d) { d[first_central(d)] = 'X'; })},
        {"a damaged local header", patched([](std::string& d) { d[0] = 'X'; })},
        {"entry data past the directory", patched([](std::string& d) { put32(d, first_central(d) + 20, 0x7fffffff); })},
        {"a zip64 size", patched([](std::string& d) { put32(d, first_central(d) + 24, 0xffffffff); })},
        {"a name running past the directory", patched([](std::string& d) { put16(d, first_central(d) + 28, 0xfff0); })},
    };
    for (const auto& c : cases) {
        auto zip = ZipDirectory::open(c.bytes);
        // All of these must fail on opening, before any entry is read.
        ASSERT_FALSE(zip.ok()) << c.name;
        EXPECT_NE(zip.error().find<ArchiveError>(), nullptr) << c.name;
    }
}

// These faults concern one entry, so the error must also carry its name.
TEST_F(ZipDirectoryTest, ReadChecksLengthCrcAndLimit) {
    const std::string text = rows(10000);
    const std::string good = archive([&](ZipWriter& z) {
        ASSERT_TRUE(z.add_bytes("d.txt", text).ok());
        ASSERT_TRUE(z.add_bytes("s.txt", "stored data", ZipMethod::Store).ok());
    });
    // Patches at the first entry, d.txt: its central record and its data.
    auto read_d = [](std::string d, const std::function<void(std::string&, std::size_t, std::size_t)>& patch,
                     std::size_t limit) -> Result<std::string> {
        const std::size_t central = first_central(d);
        auto before = ZipDirectory::open(d);
        if (!before.ok()) return std::move(before).error();
        patch(d, central, static_cast<std::size_t>(before->find_file("d.txt")->data_offset));
        auto zip = TRY(ZipDirectory::open(d));
        const auto* entry = zip.find_file("d.txt");
        if (!entry) return Error::msg("no d.txt");
        return zip.read(*entry, limit);
    };
    auto none = [](std::string&, std::size_t, std::size_t) {};
    // The same path without a patch has to succeed, otherwise the failures below would prove
    // nothing.
    ASSERT_EQ(read_d(good, none, 1 << 20).value(), text);

    // d.txt holds 10000 bytes, so a limit of 9999 is one short, and declared sizes of 9999 and
    // 10001 miss by one on either side. In the central record, 8 is the flags, whose lowest bit
    // marks encryption, 16 the CRC and 24 the uncompressed size.
    const struct {
        const char* name;
        std::function<void(std::string&, std::size_t, std::size_t)> patch;
        std::size_t limit;
        ArchiveErrorKind kind;
    } cases[] = {
        {"longer than the limit", none, 9999, ArchiveErrorKind::TooLarge},
        {"damaged deflate data", [](std::string& d, std::size_t, std::size_t data) { d[data + 5] ^= 0x55; }, 1 << 20,
         ArchiveErrorKind::Read},
        {"a CRC that does not match", [](std::string& d, std::size_t c, std::size_t) { d[c + 16] ^= 1; }, 1 << 20,
         ArchiveErrorKind::Read},
        {"declared shorter than its data", [](std::string& d, std::size_t c, std::size_t) { put32(d, c + 24, 9999); },
         1 << 20, ArchiveErrorKind::Read},
        {"declared longer than its data", [](std::string& d, std::size_t c, std::size_t) { put32(d, c + 24, 10001); },
         1 << 20, ArchiveErrorKind::Read},
        {"encrypted", [](std::string& d, std::size_t c, std::size_t) { d[c + 8] |= 1; }, 1 << 20, ArchiveErrorKind::Read},
    };
    for (const auto& c : cases) {
        auto read = read_d(good, c.patch, c.limit);
        ASSERT_FALSE(read.ok()) << c.name;
        const auto* error = read.error().find<ArchiveError>();
        ASSERT_NE(error, nullptr) << c.name << ": " << read.error().display();
        EXPECT_EQ(error->kind(), c.kind) << c.name;
        EXPECT_EQ(error->entry(), "d.txt") << c.name;
    }

    // A stored entry's bytes are checked too.
    std::string flipped = good;
    auto zip = ZipDirectory::open(flipped);
    ASSERT_TRUE(zip.ok());
    const auto* stored = zip->find_file("s.txt");
    ASSERT_EQ(zip->read(*stored, 100).value(), "stored data");
    flipped[static_cast<std::size_t>(stored->data_offset)] ^= 1;  // the directory reads `flipped` in place
    // The directory is not opened again, so the check has to happen on each read. One flipped bit
    // in stored data leaves the length right and there is nothing to decompress, which leaves the
    // CRC to notice it.
    EXPECT_FALSE(zip->read(*stored, 100).ok());
}

// Every cut and every damaged byte of a small archive is refused or read
// within its bounds; only the whole archive opens as it was.
TEST_F(ZipDirectoryTest, CutOrDamagedAtEveryByte) {
    const std::string good = archive([](ZipWriter& z) {
        ASSERT_TRUE(z.add_bytes("a.txt", rows(300)).ok());
        ASSERT_TRUE(z.add_bytes("s.txt", "stored", ZipMethod::Store).ok());
        ASSERT_TRUE(z.add_directory("d").ok());
    });
    // Results are dropped on purpose: a damaged entry may read or fail, and what counts is that
    // the call returns. The limit of 65536 is far above the real 300 bytes.
    auto read_all = [](const ZipDirectory& zip) {
        for (const auto& entry : zip.entries())
            if (entry.type == EntryType::File) (void)zip.read(entry, 1 << 16);
    };
    for (std::size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(ZipDirectory::open(good.substr(0, n)).ok()) << n;
    for (std::size_t at = 0; at < good.size(); ++at) {
        std::string damaged = good;
        // Flips all eight bits, so the byte differs whatever it was.
        damaged[at] = static_cast<char>(damaged[at] ^ 0xff);
        // No expectation on whether it opens. `damaged` is declared outside the `if`, so it
        // outlives the directory reading from it.
        if (auto zip = ZipDirectory::open(damaged); zip.ok()) read_all(*zip);
    }
    auto zip = ZipDirectory::open(good);
    ASSERT_TRUE(zip.ok());
    EXPECT_EQ(zip->entries().size(), 3u);
}

}  // namespace
}  // namespace tarnel::compression
