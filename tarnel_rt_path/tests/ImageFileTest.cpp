/*
 * Tests that an image is recognised by its first bytes and not by its file name, and that the
 * reader accepts only regular files of a known format within the size limit. The first test passes
 * bytes straight to the detection, the second goes through real files.
 */
#include "tarnel_rt_path/ImageFile.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "tarnel_rt_path/tests/ScratchDir.hpp"

namespace tarnel::rt_path {
namespace {

namespace fs = std::filesystem;
using testing::write_text;

TEST(ImageFile, FormatBySignature) {
    // The two `BM` cases differ only in the byte at offset 14 (2 letters and 12 zeros come before
    // it): 0x28 is accepted as bmp, 0x29 is not.
    const std::string bmp_info = std::string("BM") + std::string(12, '\0') + std::string("\x28\0\0\0", 4);
    struct Case {
        std::string head;
        std::optional<std::string_view> format;
    } cases[] = {
        {"\x89PNG\r\n\x1a\nrest", "png"},
        {"\x89PNG\r\n", std::nullopt},
        {"\xFF\xD8\xFF\xE0", "jpeg"},
        {"GIF89a..", "gif"},
        {"GIF87a", "gif"},
        {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "webp"},
        {std::string("RIFF\0\0\0\0WAVE", 12), std::nullopt},
        {bmp_info, "bmp"},
        {std::string("BM") + std::string(12, '\0') + std::string("\x29\0\0\0", 4), std::nullopt},
        {std::string("\0\0\1\0\1\0", 6), "ico"},
        {std::string("\0\0\1\0\0\0", 6), std::nullopt},
        {"", std::nullopt},
        {"plain text", std::nullopt},
    };
    // Strings with inner NULs are built with an explicit length, or they would end at the first
    // one.
    for (const auto& c : cases) EXPECT_EQ(image_format(c.head), c.format) << c.head;
}

TEST(ImageFile, OnlyBoundedRegularImagesAreRead) {
    testing::ScratchDir dir;
    const std::string png = "\x89PNG\r\n\x1a\n" + std::string(100, 'p');
    write_text(dir.path() / "ok.png", png);
    write_text(dir.path() / "notes.txt", "hello");
    fs::create_directory(dir.path() / "folder");
    {
        std::ofstream big(dir.path() / "big.png", std::ios::binary);
        big << "\x89PNG\r\n\x1a\n";
    }
    // One byte over the limit. The file begins with a valid PNG signature, so its size is the one
    // thing left to refuse it for.
    fs::resize_file(dir.path() / "big.png", kImageSizeLimit + 1);

    auto ok = read_image_file(dir.path() / "ok.png");
    ASSERT_TRUE(ok.ok()) << ok.error().display();
    EXPECT_EQ(*ok, png);
    struct Case {
        const char* name;
        const char* error;
    } cases[] = {
        {"notes.txt", "File is not a recognised image format"},
        {"folder", "Path is not a regular file"},
        {"big.png", "Image too large (>26214400 bytes)"},
    };
    // The exact messages are compared, so a changed wording or limit shows up here: 26214400 is 25
    // * 1024 * 1024.
    for (const auto& c : cases) {
        auto r = read_image_file(dir.path() / c.name);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().display(), c.error) << c.name;
    }
    // Only the failure is checked, since the wording for a missing file is left open.
    EXPECT_FALSE(read_image_file(dir.path() / "missing.png").ok());
}

}  // namespace
}  // namespace tarnel::rt_path
