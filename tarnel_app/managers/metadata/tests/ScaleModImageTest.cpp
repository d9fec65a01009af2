/*
 * Feeds generated PNG and JPEG images to scale_mod_image and decodes what comes back, checking
 * size, placement and colour at chosen pixels of the 45 x 45 canvas. Both stb libraries are
 * compiled in here as static functions, one to read the results and one to make the inputs. Text
 * and a cut-off image must come back as errors.
 */
#include "tarnel_app/managers/metadata/ScaleModImage.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace tarnel::metadata {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

// stb hands over the encoded bytes through this callback, for JPEG in many small pieces, so each
// call adds to the end of the vector behind context.
void append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

// A w x h image of one colour, as PNG (or JPEG).
std::vector<std::uint8_t> solid(int w, int h, Rgba colour, bool jpeg = false) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < w * h; ++i) pixels.insert(pixels.end(), colour.begin(), colour.end());
    std::vector<std::uint8_t> out;
    // JPEG has no alpha, so the colour's fourth value is lost there; PNG keeps it and also needs
    // the row stride, w * 4 bytes.
    if (jpeg) stbi_write_jpg_to_func(&append, &out, w, h, 4, pixels.data(), 100);
    else stbi_write_png_to_func(&append, &out, w, h, 4, pixels.data(), w * 4);
    return out;
}

struct Decoded {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgba;
    // Four bytes per pixel, row by row: in an image 45 wide, (22, 11) starts at (11 * 45 + 22) * 4
    // = 2068. The position is not checked against the size.
    Rgba at(int x, int y) const {
        const auto* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

Decoded decode(const std::vector<std::uint8_t>& png) {
    Decoded d;
    int channels = 0;
    // Asking for 4 channels gives every pixel an alpha value, whatever the file holds. On failure
    // rgba stays empty.
    stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &d.w, &d.h, &channels, 4);
    if (pixels) {
        d.rgba.assign(pixels, pixels + d.w * d.h * 4);
        stbi_image_free(pixels);
    }
    return d;
}

TEST(ScaleModImageTest, WideImagesAreCentredOnTheTransparentCanvas) {
    const Rgba red{255, 0, 0, 255};
    auto png = scale_mod_image(solid(90, 45, red));
    ASSERT_TRUE(png.ok()) << png.error().display();
    const Decoded d = decode(*png);
    ASSERT_EQ(d.w, 45);
    ASSERT_EQ(d.h, 45);
    // 90 x 45 at scale 0.5 is 45 x 22.5: 22 rows from row 11 (offset 11.25).
    for (int y : {0, 10, 33, 44}) EXPECT_EQ(d.at(22, y)[3], 0) << y;
    for (int y : {11, 22, 32}) EXPECT_EQ(d.at(22, y), red) << y;
    EXPECT_EQ(d.at(0, 20), red);
    EXPECT_EQ(d.at(44, 20), red);
}

TEST(ScaleModImageTest, FormatsByContentAndFailures) {
    // A single pixel fills the whole canvas; JPEG is recognised by its bytes.
    const Decoded one = decode(*scale_mod_image(solid(1, 1, {0, 0, 255, 255})));
    EXPECT_EQ(one.at(0, 0), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(one.at(44, 44), (Rgba{0, 0, 255, 255}));
    auto jpeg = scale_mod_image(solid(45, 45, {0, 255, 0, 255}, true));
    ASSERT_TRUE(jpeg.ok()) << jpeg.error().display();
    EXPECT_EQ(decode(*jpeg).w, 45);
    // Half-transparent pixels blend over the empty canvas.
    EXPECT_EQ(decode(*scale_mod_image(solid(3, 3, {10, 20, 30, 128}))).at(20, 20), (Rgba{10, 20, 30, 128}));

    const std::string text = "not an image";
    auto bad = scale_mod_image(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().display().find("could not decode image"), std::string::npos);
    auto truncated = solid(64, 64, {1, 2, 3, 255});
    // The first half still carries the PNG signature, so recognising the format is not enough: the
    // decoding itself has to report the failure.
    truncated.resize(truncated.size() / 2);
    EXPECT_FALSE(scale_mod_image(truncated).ok());
}

}  // namespace
}  // namespace tarnel::metadata
