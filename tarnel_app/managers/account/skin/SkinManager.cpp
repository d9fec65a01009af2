#include "tarnel_app/managers/account/skin/SkinManager.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_repos/db/Skin.hpp"
#include "tarnel_core/text/Url.hpp"
#include "tarnel_scheduler/CpuPool.hpp"

namespace tarnel::account {
namespace {

namespace db = repos::db;
constexpr std::size_t kMaxSkinBytes = 1u << 20;

}  // namespace

DefaultSkin default_skin_from_uuid(std::string_view uuid) {
    if (uuid.size() != 32) return DefaultSkin::Steve;
    for (char c : uuid)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return DefaultSkin::Steve;
    const int parity = (text::hex_value(uuid[7]) ^ text::hex_value(uuid[15]) ^ text::hex_value(uuid[23]) ^ text::hex_value(uuid[31])) & 1;
    return parity ? DefaultSkin::Alex : DefaultSkin::Steve;
}

clients::SkinRef make_api_skin(DefaultSkin skin, std::string_view assets_base) {
    const std::string base = text::without_trailing_slashes(assets_base);
    if (skin == DefaultSkin::Alex) return {"ALEX", base + "/SkinTemplates/alex.png"};
    return {"STEVE", base + "/SkinTemplates/steve.png"};
}

rt::Task<Result<Bytes>> get_skin(AccountRef self, std::string uuid) {
    auto client = self.app->db_client;
    auto lookup = client->account().find_unique(db::account::uuid.equals(uuid));
    CO_TRY(auto account, co_await lookup.exec());
    if (!account) co_return GetSkinError(uuid);

    const auto fallback = make_api_skin(default_skin_from_uuid(uuid), self->endpoints.mc_skins_base);
    const std::string key = account->skin_id.value_or(fallback.id);
    auto cached_query = client->skin().find_unique(db::skin::id.equals(key));
    CO_TRY(auto cached, co_await cached_query.exec());
    if (cached) co_return std::move(cached->skin);

    clients::SkinRef chosen = fallback;
    if (account->access_token) {
        const Token token(*account->access_token);
        auto profile = co_await clients::get_profile(self.app->web_client(), self->endpoints, token);
        if (profile.ok())
            if (const auto* p = std::get_if<clients::McProfile>(&profile.value()); p && p->skin) chosen = *p->skin;
    }

    auto request = net::HttpRequest::get(chosen.url);
    request.max_body_size = kMaxSkinBytes;
    CO_TRY(auto response, co_await self.app->web_client().send(std::move(request)));
    // Only a real skin image is cached: anything else would fail every later request.
    if (!response.is_success())
        co_return Error::msg("skin download failed with status " + std::to_string(response.status) + " for url (" +
                             chosen.url + ")");
    Bytes image(response.body.begin(), response.body.end());
    CO_TRY_VOID(check_skin_image(image).context("downloaded skin is not a usable skin image"));

    auto removal = client->skin().delete_many({db::skin::id.in({chosen.id})});
    auto creation = client->skin().create(chosen.id, image);
    auto link = client->account().update(db::account::uuid.equals(uuid), {db::account::skin_id.set(chosen.id)});
    CO_TRY_VOID(co_await client->_batch(std::move(removal), std::move(creation), std::move(link)));
    co_return image;
}

rt::Task<Result<Bytes>> make_head(Bytes skin) {
    auto work = [&skin]() -> Result<Bytes> { return stitch_head(skin); };
    co_return co_await rt::cpu_block(std::move(work));
}

}  // namespace tarnel::account
