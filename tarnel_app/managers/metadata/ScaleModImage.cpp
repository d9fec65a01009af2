/*
 * Turns a downloaded image of unknown size into a square PNG icon: the header is checked against
 * limits, the pixels are decoded to RGBA, drawn scaled and centred on a transparent canvas, and
 * encoded again. The size helpers read only the header, so a caller can decide cheaply whether an
 * image needs the shared scaling permit. PNG output goes through zlib, hooked into the stb writer
 * by a macro.
 */
#include "tarnel_app/managers/metadata/ScaleModImage.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include <zlib.h>

namespace {

// The PNG data stream through zlib: the writer's own compressor allocates and
// frees a hash table of thousands of buckets for every image. The pixels
// decode the same; only the compressed bytes differ. The result is freed by the
// writer with free().
unsigned char* zlib_compress(unsigned char* data, int data_len, int* out_len, int quality) {
    // `compressBound` gives the worst-case size, so the output always has room. `compress2` then
    // replaces `size` with the length really written.
    uLongf size = compressBound(static_cast<uLong>(data_len));
    auto* out = static_cast<unsigned char*>(std::malloc(size));
    if (!out) return nullptr;
    // zlib levels outside 1 to 9 are pulled into range: 0 becomes 1 and 12 becomes 9.
    if (compress2(out, &size, data, static_cast<uLong>(data_len), std::clamp(quality, 1, 9)) != Z_OK) {
        std::free(out);
        return nullptr;
    }
    *out_len = static_cast<int>(size);
    return out;
}

}  // namespace

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
// Must be defined before the include below, because the writer's implementation picks its
// compressor while it is being compiled.
#define STBIW_ZLIB_COMPRESS zlib_compress
#include <stb/stb_image_write.h>

namespace tarnel::metadata {
namespace {

// The decoder may use at most this much for the decoded pixels.
constexpr std::uint64_t kMaxDecodedBytes = 512ull << 20;

void append_png(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// `src` over `dst` by the source's alpha.
void blend_over(const std::uint8_t* src, std::uint8_t* dst) {
    // A half-transparent source (alpha 128) over an empty pixel gives `da` = 0 and `oa` = `sa`, so
    // the colour comes out unchanged with alpha 128.
    const float sa = src[3] / 255.0f, da = dst[3] / 255.0f;
    const float oa = sa + da * (1 - sa);
    // Two fully transparent pixels would otherwise divide by zero below.
    if (oa <= 0) {
        std::memset(dst, 0, 4);
        return;
    }
    for (int c = 0; c < 3; ++c) dst[c] = static_cast<std::uint8_t>((src[c] * sa + dst[c] * da * (1 - sa)) / oa + 0.5f);
    dst[3] = static_cast<std::uint8_t>(oa * 255.0f + 0.5f);
}

}  // namespace

std::optional<std::uint64_t> decoded_image_bytes(std::span<const std::uint8_t> image) {
    if (image.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(image.data(), static_cast<int>(image.size()), &w, &h, &channels)) return std::nullopt;
    // Four bytes per pixel, since decoding always asks for RGBA: 512 by 512 gives 1048576.
    // Widening first keeps the product from overflowing an int.
    return static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 4;
}

bool scales_without_permit(std::span<const std::uint8_t> image) {
    const auto decoded = decoded_image_bytes(image);
    // An image whose header cannot be read yields false and is therefore treated like a large one.
    return decoded && *decoded <= kSharedScaleBytes;
}

Result<std::vector<std::uint8_t>> scale_mod_image(std::span<const std::uint8_t> image) {
    if (image.size() > static_cast<std::size_t>(INT32_MAX)) return Error::msg("image is too large to decode");
    const int length = static_cast<int>(image.size());
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(image.data(), length, &w, &h, &channels))
        return Error::msg(std::string("could not decode image: ") + stbi_failure_reason());
    // Checked from the header, before the decoder allocates. 16384 by 8192 needs exactly 512 MiB
    // and still passes.
    if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 4 > kMaxDecodedBytes)
        return Error::msg("could not decode image: it needs more than 512 MiB");
    stbi_uc* pixels = stbi_load_from_memory(image.data(), length, &w, &h, &channels, 4);
    if (!pixels) return Error::msg(std::string("could not decode image: ") + stbi_failure_reason());

    constexpr int N = kModIconSize;
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(N) * N * 4, 0);
    if (w > 0 && h > 0) {
        // The smaller ratio fits the whole image and also enlarges small ones. An image twice as
        // wide as high fills the width, takes `N`/2 rows and starts at row `N`/4.
        const float s = std::min(static_cast<float>(N) / static_cast<float>(w), static_cast<float>(N) / static_cast<float>(h));
        const float fw = static_cast<float>(w) * s, fh = s * static_cast<float>(h);
        // Truncation can make a very thin image zero pixels wide or high; the loops then do not
        // run, so the divisions by `tw` and `th` never see zero.
        const auto tw = static_cast<std::int64_t>(fw), th = static_cast<std::int64_t>(fh);
        const auto ox = static_cast<std::int64_t>((N - fw) / 2), oy = static_cast<std::int64_t>((N - fh) / 2);
        for (std::int64_t y = 0; y < th; ++y) {
            for (std::int64_t x = 0; x < tw; ++x) {
                const std::int64_t cx = ox + x, cy = oy + y;
                if (cx < 0 || cy < 0 || cx >= N || cy >= N) continue;
                // Nearest neighbour: the source pixel under the target pixel's position.
                const auto sx = std::min<std::int64_t>(w - 1, x * w / tw);
                // With `h` = 4 and `th` = 8, target row 5 reads source row 20 / 8 = 2.
                const auto sy = std::min<std::int64_t>(h - 1, y * h / th);
                blend_over(pixels + (sy * w + sx) * 4, &canvas[static_cast<std::size_t>(cy * N + cx) * 4]);
            }
        }
    }
    // The decoder's buffer is freed by hand, so a return added between the load and this line must
    // free it too.
    stbi_image_free(pixels);

    std::vector<std::uint8_t> png;
    if (!stbi_write_png_to_func(&append_png, &png, N, N, 4, canvas.data(), N * 4))
        return Error::msg("could not encode the icon as PNG");
    return png;
}

}  // namespace tarnel::metadata
