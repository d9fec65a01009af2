#include "tarnel_app/managers/metadata/cache/ModFileHash.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <fstream>
#include <random>

#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_compression/ZipWriter.hpp"
#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "testkit/BlockOn.hpp"

namespace tarnel::metadata {
namespace {

// Random bytes with one whitespace byte (the fingerprint skips them) in about
// every `one_in` (0: none).
std::string random_bytes(std::mt19937& rng, std::size_t size, unsigned one_in) {
    const char spaces[] = {'\t', '\n', '\r', ' '};
    std::string data(size, '\0');
    for (char& b : data) {
        b = static_cast<char>(rng());
        if (one_in != 0 && rng() % one_in == 0) b = spaces[rng() % 4];
    }
    return data;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(ModFileHashTest, FingerprintMatchesPlatformValues) {
    const struct {
        std::string bytes;
        std::uint32_t fingerprint;
    } cases[] = {
        {"", 1540447798u},
        {"abc", 1621425345u},
        {std::string("a b\tc\r\n"), 1621425345u},  // whitespace does not count
        {"abcd", 3376380438u},
        {" \t\r\n  ", 1540447798u},                 // only whitespace: as empty
    };
    for (const auto& c : cases) EXPECT_EQ(murmur2_of(c.bytes), c.fingerprint) << '"' << c.bytes << '"';
    // Vertical tab, form feed and 160 are kept bytes.
    for (char kept : {'\x0b', '\x0c', '\xa0'}) EXPECT_NE(murmur2_of(std::string("abc") + kept), murmur2_of("abc"));
}

TEST(ModFileHashTest, FingerprintDoesNotDependOnHowTheBytesAreSplit) {
    std::string data;
    for (int i = 0; i < 97; ++i) data.push_back(static_cast<char>((i * 37) % 256));
    data.insert(10, " \t");
    data.insert(40, "\n\r ");
    const std::uint32_t whole = murmur2_of(data);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    for (std::size_t split = 0; split <= data.size(); ++split) {
        Murmur2 m(count_kept(bytes));
        m.update(bytes.subspan(0, split));
        m.update(bytes.subspan(split));
        EXPECT_EQ(m.finish(), whole) << "split at " << split;
    }
}

// MurmurHash2 with seed 1 over the kept bytes, one byte at a time.
std::uint32_t reference_fingerprint(std::string_view data) {
    std::string kept;
    for (char c : data)
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ') kept.push_back(c);
    constexpr std::uint32_t m = 0x5bd1e995;
    std::uint32_t h = 1u ^ static_cast<std::uint32_t>(kept.size());
    std::size_t at = 0;
    for (; at + 4 <= kept.size(); at += 4) {
        std::uint32_t k = 0;
        for (int i = 3; i >= 0; --i) k = k << 8 | static_cast<std::uint8_t>(kept[at + i]);
        k *= m;
        k ^= k >> 24;
        k *= m;
        h = h * m ^ k;
    }
    switch (kept.size() - at) {
        case 3: h ^= static_cast<std::uint32_t>(static_cast<std::uint8_t>(kept[at + 2])) << 16; [[fallthrough]];
        case 2: h ^= static_cast<std::uint32_t>(static_cast<std::uint8_t>(kept[at + 1])) << 8; [[fallthrough]];
        case 1:
            h ^= static_cast<std::uint8_t>(kept[at]);
            h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

TEST(ModFileHashTest, FingerprintMatchesAPlainImplementationOnRandomInput) {
    // One whitespace byte in `one_in` on average (0: none); the rest random, so
    // words with and without whitespace mix at every offset of the pending tail.
    const struct {
        const char* name;
        unsigned one_in;
        std::size_t size;
    } cases[] = {
        {"no whitespace", 0, 4099},  {"rare whitespace", 61, 8191},  {"some whitespace", 7, 1021},
        {"dense whitespace", 2, 2053}, {"only whitespace", 1, 77},     {"shorter than a word", 3, 7},
    };
    std::mt19937 rng(23);
    for (const auto& c : cases) {
        const std::string data = random_bytes(rng, c.size, c.one_in);
        const std::uint32_t expected = reference_fingerprint(data);
        EXPECT_EQ(murmur2_of(data), expected) << c.name;
        // Fed in pieces of random sizes, so each piece starts at a different alignment and tail.
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
        Murmur2 m(count_kept(bytes));
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n = std::min<std::size_t>(bytes.size() - at, rng() % 29);
            m.update(bytes.subspan(at, n));
            at += n;
        }
        EXPECT_EQ(m.finish(), expected) << c.name << ", in pieces";
        // The kept bytes alone, fed as such in pieces.
        std::vector<std::uint8_t> kept;
        for (std::uint8_t b : bytes)
            if (!is_fingerprint_whitespace(b)) kept.push_back(b);
        Murmur2 k(kept.size());
        for (std::size_t at = 0; at < kept.size();) {
            const std::size_t n = std::min<std::size_t>(kept.size() - at, rng() % 29);
            k.update_kept(std::span(kept).subspan(at, n));
            at += n;
        }
        EXPECT_EQ(k.finish(), expected) << c.name << ", kept bytes in pieces";
    }
}

TEST(ModFileHashTest, CompactionKeepsTheOtherBytesInOrderInPlaceAndApart) {
    // Sizes around the 8- and 16-byte steps, whitespace from none to all.
    const struct {
        unsigned one_in;
        std::size_t size;
    } cases[] = {{0, 0}, {3, 7}, {2, 15}, {1, 16}, {5, 17}, {0, 33}, {4, 255}, {2, 4099}, {61, 65536}};
    const struct {
        const char* name;
        std::size_t (*compact)(std::span<const std::uint8_t>, std::uint8_t*);
    } ways[] = {{"as built", &compact_kept}, {"portable", &compact_kept_portable}};
    std::mt19937 rng(29);
    for (const auto& c : cases) {
        const std::string data = random_bytes(rng, c.size, c.one_in);
        std::vector<std::uint8_t> expected;
        for (char b : data)
            if (!is_fingerprint_whitespace(static_cast<std::uint8_t>(b))) expected.push_back(static_cast<std::uint8_t>(b));
        for (const auto& way : ways) {
            std::vector<std::uint8_t> bytes(data.begin(), data.end());
            // Into a buffer of its own, one byte longer: what follows the kept bytes is not looked at.
            std::vector<std::uint8_t> apart(bytes.size() + 1, 0xee);
            std::size_t n = way.compact(bytes, apart.data());
            EXPECT_EQ(std::vector<std::uint8_t>(apart.begin(), apart.begin() + static_cast<std::ptrdiff_t>(n)), expected)
                << way.name << ", " << c.size << " bytes apart";
            EXPECT_EQ(apart.back(), 0xee) << way.name << ", " << c.size << " bytes: written past the input's length";
            // In place, as the whole-file read uses it: each write lands on bytes already read.
            n = way.compact(bytes, bytes.data());
            EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)), expected)
                << way.name << ", " << c.size << " bytes in place";
        }
    }
}

class HashFiles : public ::testing::Test {
protected:
    template <class T>
    T run(rt::Task<T> task) {
        return testkit::block_on(runtime_, std::move(task));
    }
    testing::TempDir dir_;
    rt::Runtime runtime_{2};
};

TEST_F(HashFiles, OneReadGivesAllDigestsAndTheMetadata) {
    // A fixture set: an empty file, a text, a jar with metadata and icon, and a disabled jar.
    write_file(dir_.path() / "empty.zip", "");
    write_file(dir_.path() / "text.zip", "not an archive \n at all");
    {
        auto zip = compression::ZipWriter::create(dir_.path() / "mod.jar");
        ASSERT_TRUE(zip.ok());
        ASSERT_TRUE(zip->add_bytes("fabric.mod.json", R"({"id":"m","version":"1.0","icon":"assets/m/icon.png"})").ok());
        ASSERT_TRUE(zip->add_bytes("assets/m/icon.png", "PNGBYTES").ok());
        ASSERT_TRUE(zip->finish().ok());
    }
    std::filesystem::copy_file(dir_.path() / "mod.jar", dir_.path() / "off.jar.disabled");

    for (const char* name : {"empty.zip", "text.zip", "mod.jar"}) {
        std::ifstream in(dir_.path() / name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto result = run(hash_and_parse_mod_file(dir_.path(), name, true));
        ASSERT_TRUE(result.ok()) << name << ": " << result.error().display_chain();
        const auto sha512 = digest::digest_of(digest::Algorithm::Sha512, bytes);
        const auto sha1 = digest::digest_of(digest::Algorithm::Sha1, bytes);
        EXPECT_TRUE(std::equal(sha512.begin(), sha512.end(), result->sha512.begin())) << name;
        EXPECT_TRUE(std::equal(sha1.begin(), sha1.end(), result->sha1.begin())) << name;
        EXPECT_EQ(result->murmur2, murmur2_of(bytes)) << name;
        EXPECT_EQ(result->filesize, bytes.size()) << name;
        EXPECT_EQ(result->metadata.has_value(), std::string(name) == "mod.jar") << name;
    }
    auto jar = run(hash_and_parse_mod_file(dir_.path(), "mod.jar", true));
    ASSERT_TRUE(jar->icon_data);
    EXPECT_EQ(std::string(jar->icon_data->begin(), jar->icon_data->end()), "PNGBYTES");
    EXPECT_EQ(jar->metadata->modid, "m");

    // Not enabled: the same name read with ".disabled" after its extension.
    auto off = run(hash_and_parse_mod_file(dir_.path(), "off.jar", false));
    ASSERT_TRUE(off.ok());
    EXPECT_EQ(off->sha512, jar->sha512);
    EXPECT_FALSE(run(hash_and_parse_mod_file(dir_.path(), "off.jar", true)).ok());

    auto no_extension = run(hash_and_parse_mod_file(dir_.path(), "README", true));
    ASSERT_FALSE(no_extension.ok());
    EXPECT_EQ(no_extension.error().display(), "mod file `README` has no extension");
    EXPECT_FALSE(run(hash_and_parse_mod_file(dir_.path(), "missing.jar", true)).ok());
}

// Under a content name there may be anything: only a regular file is read, so a
// named pipe (which would wait for a writer) and a device (which never ends)
// fail at once, as does a folder; a link to a jar is read as the jar.
TEST_F(HashFiles, OnlyRegularFilesAreRead) {
    {
        auto zip = compression::ZipWriter::create(dir_.path() / "real.jar");
        ASSERT_TRUE(zip.ok());
        ASSERT_TRUE(zip->finish().ok());
    }
    ASSERT_EQ(::mkfifo((dir_.path() / "pipe.jar").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir_.path() / "zero.jar");
    std::filesystem::create_symlink(dir_.path() / "real.jar", dir_.path() / "link.jar");
    std::filesystem::create_directory(dir_.path() / "folder.jar");
    const std::pair<const char*, const char*> refused[] = {
        {"pipe.jar", "a named pipe"}, {"zero.jar", "a character device"}, {"folder.jar", "a directory"}};
    for (const auto& [name, kind] : refused) {
        auto result = run(hash_and_parse_mod_file(dir_.path(), name, true));
        ASSERT_FALSE(result.ok()) << name;
        EXPECT_TRUE(result.error().is<rt_path::NotRegularFileError>()) << result.error().display_chain();
        EXPECT_NE(result.error().display().find(kind), std::string::npos) << result.error().display();
    }
    auto linked = run(hash_and_parse_mod_file(dir_.path(), "link.jar", true));
    ASSERT_TRUE(linked.ok()) << linked.error().display_chain();
    EXPECT_EQ(linked->filesize, std::filesystem::file_size(dir_.path() / "real.jar"));
}

// A w x h RGBA PNG whose pixel data is `idat` (a valid zlib stream of the
// rows when empty).
std::string png_of(std::uint32_t w, std::uint32_t h, std::string idat = "") {
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    auto chunk = [&](std::string type, const std::string& data) {
        const std::string body = type + data;
        const auto crc = crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
    };
    if (idat.empty()) {
        std::string rows;
        for (std::uint32_t y = 0; y < h; ++y) rows += '\0' + std::string(w * 4, '\x7f');
        std::string packed(compressBound(static_cast<uLong>(rows.size())), '\0');
        uLongf size = packed.size();
        compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
                  static_cast<uLong>(rows.size()), 9);
        idat = packed.substr(0, size);
    }
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", be32(w) + be32(h) + std::string("\x08\x06\0\0\0", 5)) +
           chunk("IDAT", idat) + chunk("IEND", "");
}

// A small icon is scaled in the hashing job; one the decoder cannot size, or
// one too large to decode beside others, is left raw for the scaler's permit.
TEST_F(HashFiles, SmallIconsAreScaledWithTheHashing) {
    const struct {
        const char* name;
        std::string icon;
        bool scaled;
        bool raw;
    } cases[] = {
        {"a small PNG", png_of(64, 64), true, false},
        {"an unknown header", "PNGBYTES", false, true},
        {"a header past the shared bound", png_of(5000, 5000, "x"), false, true},
        {"a small PNG with damaged pixels", png_of(8, 8, "not zlib"), false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string jar = "icon" + std::to_string(++n) + ".jar";
        {
            auto zip = compression::ZipWriter::create(dir_.path() / jar);
            ASSERT_TRUE(zip.ok());
            ASSERT_TRUE(zip->add_bytes("fabric.mod.json", R"({"id":"m","version":"1","icon":"i.png"})").ok());
            ASSERT_TRUE(zip->add_bytes("i.png", c.icon).ok());
            ASSERT_TRUE(zip->finish().ok());
        }
        auto result = run(hash_and_parse_mod_file(dir_.path(), jar, true));
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().display_chain();
        EXPECT_EQ(result->icon_png.has_value(), c.scaled) << c.name;
        EXPECT_EQ(result->icon_data.has_value(), c.raw) << c.name;
        if (result->icon_png) {
            const std::string png(result->icon_png->begin(), result->icon_png->end());
            ASSERT_GT(png.size(), 24u);
            EXPECT_EQ(png.substr(12, 12), std::string("IHDR\0\0\0\x2d\0\0\0\x2d", 12)) << c.name;  // 45 x 45
        }
    }
}

// A jar the directory reader does not take (another compression method) is
// still read, through the general archive reader.
TEST_F(HashFiles, JarsOfOtherMethodsStillGiveTheirMetadata) {
    {
        auto zip = compression::ZipWriter::create(dir_.path() / "bz.jar");
        ASSERT_TRUE(zip.ok());
        ASSERT_TRUE(zip->add_bytes("fabric.mod.json", R"({"id":"bz","version":"2"})", compression::ZipMethod::Bzip2).ok());
        ASSERT_TRUE(zip->finish().ok());
    }
    auto result = run(hash_and_parse_mod_file(dir_.path(), "bz.jar", true));
    ASSERT_TRUE(result.ok()) << result.error().display_chain();
    ASSERT_TRUE(result->metadata);
    EXPECT_EQ(result->metadata->modid, "bz");
}

TEST_F(HashFiles, WholeReadsGiveThePlainDigestsAcrossBlockBoundaries) {
    // Random bytes with whitespace at random places, in sizes around the
    // hashing's internal block sizes, so kept bytes cross every kind of boundary.
    const struct {
        unsigned one_in;  // one whitespace byte in this many on average (0: none)
        std::size_t size;
    } cases[] = {
        {0, 1}, {3, 5}, {61, 4096 - 1}, {2, 16384 + 1}, {0, 65536}, {61, 65536 + 3}, {7, 3 * 65536 - 5}, {1, 70001},
    };
    std::mt19937 rng(41);
    for (const auto& c : cases) {
        const std::string data = random_bytes(rng, c.size, c.one_in);
        write_file(dir_.path() / "data.zip", data);
        auto result = run(hash_and_parse_mod_file(dir_.path(), "data.zip", true));
        ASSERT_TRUE(result.ok()) << result.error().display_chain();
        const auto sha512 = digest::digest_of(digest::Algorithm::Sha512, data);
        const auto sha1 = digest::digest_of(digest::Algorithm::Sha1, data);
        EXPECT_TRUE(std::equal(sha512.begin(), sha512.end(), result->sha512.begin())) << c.size;
        EXPECT_TRUE(std::equal(sha1.begin(), sha1.end(), result->sha1.begin())) << c.size;
        EXPECT_EQ(result->murmur2, reference_fingerprint(data)) << c.size << ", one in " << c.one_in;
        EXPECT_EQ(result->filesize, c.size);
    }
}

TEST_F(HashFiles, FilesTooLargeToHoldAreStreamedToTheSameDigests) {
    // Past the whole-read limit: two streamed passes must agree with the one-shot digests.
    std::string bytes(static_cast<std::size_t>(kWholeReadLimit) + 4099, 'x');
    for (std::size_t i = 0; i < bytes.size(); i += 4093) bytes[i] = ' ';
    write_file(dir_.path() / "big.zip", bytes);
    auto result = run(hash_and_parse_mod_file(dir_.path(), "big.zip", true));
    ASSERT_TRUE(result.ok()) << result.error().display_chain();
    EXPECT_EQ(result->filesize, bytes.size());
    EXPECT_EQ(result->murmur2, murmur2_of(bytes));
    const auto sha512 = digest::digest_of(digest::Algorithm::Sha512, bytes);
    EXPECT_TRUE(std::equal(sha512.begin(), sha512.end(), result->sha512.begin()));
    EXPECT_FALSE(result->metadata);
}

}  // namespace
}  // namespace tarnel::metadata
