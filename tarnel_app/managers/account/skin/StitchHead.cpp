#include <cstring>

#include "tarnel_app/managers/account/skin/SkinManager.hpp"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace tarnel::account {
namespace {

constexpr int kCanvas = 144;
constexpr const char* kUnsupported = "cannot stitch head from unsupported skin image";

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Draws the 8×8 region at (sx, sy) scaled to size×size at (dx, dy), source over.
void draw_region(const Image& skin, int sx, int sy, int size, int dx, int dy, Image& canvas) {
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int px = sx + x * 8 / size, py = sy + y * 8 / size;
            const std::uint8_t* s = &skin.rgba[(static_cast<std::size_t>(py) * skin.width + px) * 4];
            std::uint8_t* d = &canvas.rgba[(static_cast<std::size_t>(dy + y) * canvas.width + dx + x) * 4];
            const float sa = s[3] / 255.0f, da = d[3] / 255.0f;
            const float oa = sa + da * (1 - sa);
            if (oa <= 0) {
                std::memset(d, 0, 4);
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                const float v = (s[c] * sa + d[c] * da * (1 - sa)) / oa;
                d[c] = static_cast<std::uint8_t>(v + 0.5f);
            }
            d[3] = static_cast<std::uint8_t>(oa * 255.0f + 0.5f);
        }
    }
}

void append_bytes(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

}  // namespace

Result<void> check_skin_image(const Bytes& image) {
    int w = 0, h = 0, channels = 0;
    if (image.size() > static_cast<std::size_t>(INT32_MAX) ||
        !stbi_info_from_memory(image.data(), static_cast<int>(image.size()), &w, &h, &channels))
        return Error::msg("skin image is not a PNG image");
    if (w != 64 || (h != 64 && h != 32)) return Error::msg(kUnsupported);
    return {};
}

Result<Bytes> stitch_head(const Bytes& skin) {
    int w = 0, h = 0, channels = 0;
    if (skin.size() > static_cast<std::size_t>(INT32_MAX) ||
        !stbi_info_from_memory(skin.data(), static_cast<int>(skin.size()), &w, &h, &channels))
        return Error::msg(std::string("failed to decode skin image: ") + stbi_failure_reason());
    // The header decides before any pixel is decoded.
    if (w != 64 || (h != 64 && h != 32)) return Error::msg(kUnsupported);
    stbi_uc* pixels = stbi_load_from_memory(skin.data(), static_cast<int>(skin.size()), &w, &h, &channels, 4);
    if (!pixels) return Error::msg(std::string("failed to decode skin image: ") + stbi_failure_reason());
    Image image{w, h, std::vector<std::uint8_t>(pixels, pixels + static_cast<std::size_t>(w) * h * 4)};
    stbi_image_free(pixels);
    if (image.width != 64 || (image.height != 64 && image.height != 32)) return Error::msg(kUnsupported);

    Image canvas{kCanvas, kCanvas, std::vector<std::uint8_t>(kCanvas * kCanvas * 4, 0)};
    draw_region(image, 56, 8, 136, 4, 4, canvas);  // hat back
    draw_region(image, 8, 8, 128, 8, 8, canvas);   // face
    draw_region(image, 40, 8, 144, 0, 0, canvas);  // hat front
    Bytes png;
    if (!stbi_write_png_to_func(append_bytes, &png, kCanvas, kCanvas, 4, canvas.rgba.data(), kCanvas * 4))
        return Error::msg("failed to encode head image");
    return png;
}

}  // namespace tarnel::account
