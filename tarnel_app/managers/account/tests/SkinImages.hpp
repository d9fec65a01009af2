#pragma once
// Skin images for the head tests: a PNG with one colour per region the head is
// made of, and a decoder of the PNG the head comes back as.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tarnel_app/managers/account/skin/SkinManager.hpp"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace tarnel::account::testing {

using Pixel = std::array<std::uint8_t, 4>;

inline constexpr Pixel kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kClear{0, 0, 0, 0}, kHalfGreen{0, 255, 0, 128};

inline void append_png(void* ctx, void* data, int size) {
    auto* out = static_cast<std::string*>(ctx);
    out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A skin with one colour per region of interest; everything else transparent.
inline std::string make_skin(int w, int h, Pixel face, Pixel hat_front, Pixel hat_back) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, 0);
    auto fill = [&](int x0, int y0, Pixel c) {
        for (int y = y0; y < y0 + 8; ++y)
            for (int x = x0; x < x0 + 8; ++x) std::copy(c.begin(), c.end(), &px[(static_cast<std::size_t>(y) * w + x) * 4]);
    };
    fill(8, 8, face);
    fill(40, 8, hat_front);
    fill(56, 8, hat_back);
    std::string png;
    stbi_write_png_to_func(append_png, &png, w, h, 4, px.data(), w * 4);
    return png;
}

inline Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Decoded {
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;
    Pixel at(int x, int y) const {
        const auto* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

inline Decoded decode(const Bytes& png) {
    Decoded d;
    int n = 0;
    auto* p = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &d.w, &d.h, &n, 4);
    d.px.assign(p, p + static_cast<std::size_t>(d.w) * d.h * 4);
    stbi_image_free(p);
    return d;
}

}  // namespace tarnel::account::testing
