#pragma once
// Skins and player heads: the default skin of a profile, the cached skin of an
// account (fetched when missing) and the head picture drawn from a skin.

#include <cstdint>
#include <string>
#include <vector>

#include "tarnel_app/managers/account/AccountManager.hpp"

namespace tarnel::account {

using Bytes = std::vector<std::uint8_t>;

enum class DefaultSkin { Steve, Alex };

// Alex when the uuid is 32 lowercase hex digits whose digits at 7, 15, 23 and 31
// have an odd sum; Steve otherwise.
DefaultSkin default_skin_from_uuid(std::string_view uuid);
// {"ALEX"|"STEVE", <assets base>/SkinTemplates/<alex|steve>.png}
clients::SkinRef make_api_skin(DefaultSkin skin, std::string_view assets_base);

// Checks the image header: a decodable image of 64×64 or 64×32 pixels.
Result<void> check_skin_image(const Bytes& image);
// The 144×144 head picture as PNG. CPU work: run it through cpu_block.
Result<Bytes> stitch_head(const Bytes& skin);

// The account's skin image, from the cache or fetched and cached.
rt::Task<Result<Bytes>> get_skin(AccountRef self, std::string uuid);
// The head picture, drawn on the CPU pool.
rt::Task<Result<Bytes>> make_head(Bytes skin);

}  // namespace tarnel::account
