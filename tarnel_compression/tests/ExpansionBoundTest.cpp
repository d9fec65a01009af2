#include "tarnel_compression/Extractor.hpp"

#include <gtest/gtest.h>

#include "tarnel_compression/ArchiveError.hpp"
#include "tarnel_compression/ZipWriter.hpp"
#include "tarnel_rt_path/tests/ScratchDir.hpp"

namespace tarnel::compression {
namespace {

namespace fs = std::filesystem;
using rt_path::testing::read_text;
using rt_path::testing::write_text;

class ExpansionBoundTest : public ::testing::Test {
protected:
    fs::path make_zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries,
                      ZipMethod method = ZipMethod::Deflate) {
        const fs::path path = dir_.path() / name;
        auto zip = ZipWriter::create(path);
        EXPECT_TRUE(zip.ok());
        for (const auto& [entry, data] : entries) EXPECT_TRUE(zip->add_bytes(entry, data, method).ok());
        EXPECT_TRUE(zip->finish().ok());
        return path;
    }
    static const ArchiveError* archive_error(const Result<ExtractStats>& r) {
        return r.ok() ? nullptr : r.error().find<ArchiveError>();
    }

    rt_path::testing::ScratchDir dir_;
    fs::path dest_ = dir_.path() / "dest";
};

// A small archive may write about what a real pack of its size expands to:
// configs and jars tenfold at most, never a thousandfold of filler.
TEST(ExpansionBudget, FollowsTheArchiveSizeWithinItsBounds) {
    const ExtractLimits defaults;
    EXPECT_LE(expansion_budget(597'000, defaults), 64u << 20);  // a 600 KB pack of filler writes no 600 MiB
    EXPECT_GE(expansion_budget(597'000, defaults), 6u << 20);   // but tenfold is fine
    EXPECT_GE(expansion_budget(5'000'000, defaults), 50'000'000u);
    EXPECT_EQ(expansion_budget(0, defaults), defaults.min_budget);
    EXPECT_EQ(expansion_budget(std::uint64_t{1} << 40, defaults), defaults.max_budget);
    ExtractLimits fixed;
    fixed.max_total_bytes = 7;
    EXPECT_EQ(expansion_budget(std::uint64_t{1} << 40, fixed), 7u);
}

// The sizes a zip lists are checked before the first entry is written: the
// small entry ahead of the bomb is never extracted.
TEST_F(ExpansionBoundTest, ListedExpansionPastTheBudgetIsRefusedBeforeWriting) {
    const fs::path bomb = make_zip("bomb.zip", {{"small.txt", "fine"}, {"zeros.bin", std::string(32 << 20, '\0')}});
    ASSERT_LT(fs::file_size(bomb), 100u << 10);

    int placed = 0;
    const PlaceEntry count = [&](const ArchiveEntry& e) -> Result<std::optional<std::string>> {
        ++placed;
        return std::optional<std::string>(e.name);
    };
    auto r = extract_archive(bomb, dest_, {}, {}, count);

    ASSERT_NE(archive_error(r), nullptr) << (r.ok() ? "extracted" : r.error().display_chain());
    EXPECT_EQ(archive_error(r)->kind(), ArchiveErrorKind::TooLarge);
    EXPECT_EQ(archive_error(r)->entry(), "zeros.bin");
    EXPECT_EQ(placed, 0);
    EXPECT_FALSE(fs::exists(dest_));

    // Within a larger budget the same archive is fine.
    ExtractLimits roomy;
    roomy.min_budget = 64 << 20;
    auto fine = extract_archive(bomb, dir_.path() / "dest2", roomy);
    ASSERT_TRUE(fine.ok()) << fine.error().display_chain();
    EXPECT_EQ(fine->bytes, (32u << 20) + 4);
}

// An archive whose directory lists less than its data holds is stopped by the
// count of the bytes written, and what it wrote is removed.
TEST_F(ExpansionBoundTest, ArchiveListingLessThanItHoldsIsStoppedWhileWriting) {
    const fs::path liar = make_zip("liar.zip", {{"small.txt", "fine"}, {"zeros.bin", std::string(32 << 20, '\0')}});
    // Claim 10 bytes for zeros.bin in its local header and the central directory.
    std::string bytes = read_text(liar);
    const std::size_t local = bytes.find("PK\x03\x04", 1);
    const std::size_t central = bytes.find("PK\x01\x02", bytes.find("PK\x01\x02") + 4);
    ASSERT_NE(local, std::string::npos);
    ASSERT_NE(central, std::string::npos);
    for (std::size_t at : {local + 22, central + 24})
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(i == 0 ? 10 : 0);
    write_text(liar, bytes);

    ExtractLimits limits;
    limits.min_budget = 1 << 20;
    auto r = extract_archive(liar, dest_, limits);

    ASSERT_NE(archive_error(r), nullptr) << (r.ok() ? "extracted" : r.error().display_chain());
    EXPECT_EQ(archive_error(r)->kind(), ArchiveErrorKind::TooLarge) << r.error().display_chain();
    EXPECT_EQ(archive_error(r)->entry(), "zeros.bin");
    EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(ExpansionBoundTest, DeclaredSizePastTheBoundIsRefusedBeforeWriting) {
    const fs::path liar = make_zip("liar.zip", {{"liar.bin", "only ten b"}}, ZipMethod::Store);
    // Claim 3 GiB in the local header and the central directory.
    std::string bytes = read_text(liar);
    const std::size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    for (std::size_t at : {std::size_t{22}, central + 24}) {
        const std::uint32_t size = 3u << 30;
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    }
    write_text(liar, bytes);

    auto r = extract_archive(liar, dest_);

    ASSERT_NE(archive_error(r), nullptr) << (r.ok() ? "extracted" : r.error().display_chain());
    EXPECT_EQ(archive_error(r)->kind(), ArchiveErrorKind::TooLarge);
    EXPECT_EQ(archive_error(r)->entry(), "liar.bin");
    EXPECT_FALSE(fs::exists(dest_ / "liar.bin"));
}

TEST_F(ExpansionBoundTest, EntryCountIsBounded) {
    std::vector<std::pair<std::string, std::string>> entries;
    // GCC 12 misjudges the size of a literal joined to a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int i = 0; i < 11; ++i) entries.emplace_back("f" + std::to_string(i), "x");
#pragma GCC diagnostic pop
    const fs::path many = make_zip("many.zip", entries);
    ExtractLimits limits;
    limits.max_entries = 10;
    auto r = extract_archive(many, dest_, limits);
    ASSERT_NE(archive_error(r), nullptr);
    EXPECT_EQ(archive_error(r)->kind(), ArchiveErrorKind::TooLarge);
    EXPECT_EQ(archive_error(r)->entry(), "f10");
}

}  // namespace
}  // namespace tarnel::compression
