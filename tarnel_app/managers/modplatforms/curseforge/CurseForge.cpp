#include "tarnel_app/managers/modplatforms/curseforge/CurseForge.hpp"

#include "tarnel_app/error/RequestError.hpp"
#include "tarnel_app/managers/modplatforms/PlatformUrl.hpp"
#include "tarnel_core/log/InSpan.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/SerdeText.hpp"

namespace tarnel::modplatforms::curseforge {
namespace {

constexpr std::string_view kCurseForgeLog = "tarnel_app::managers::modplatforms::curseforge";

log::Span operation_span(std::string_view name, std::initializer_list<log::Field> fields = {}) {
    return log::Span(kCurseForgeLog, name, fields, log::Level::Info);
}

log::Field argument(std::string_view name, const auto& value) {
    return log::Field(name, log::Display{serde::debug_string(value)});
}

}  // namespace

Result<CurseForge> CurseForge::create(net::HttpClient http_client, std::string base_url) {
    auto checked = check_base_url(base_url);
    if (!checked.ok()) return std::move(checked).error();
    return CurseForge(std::move(http_client), std::move(base_url));
}

Result<std::string> CurseForge::url(const std::string& path, const std::string& query) const {
    return resolve_url(base_url_, path, query);
}

template <class T>
rt::Task<Result<T>> CurseForge::send(net::HttpRequest request, const char* context) const {
    CO_TRY(auto response, co_await http_client_.send(std::move(request)));
    co_return json_with_context_reporting<T>(std::move(response), context);
}

rt::Task<Result<CurseForgeResponse<std::vector<Category>>>> CurseForge::get_categories() const {
    auto body = [this]() -> rt::Task<Result<CurseForgeResponse<std::vector<Category>>>> {
        CO_TRY(auto target, url("categories", "gameId=" + std::to_string(platforms::curseforge::kMinecraftGameId)));
        auto request = net::HttpRequest::get(std::move(target));
        co_return co_await send<CurseForgeResponse<std::vector<Category>>>(std::move(request), "curseforge::get_categories");
    };
    auto span = operation_span("get_categories");
    co_return co_await log::in_span(std::move(span), body());
}

rt::Task<Result<CurseForgeResponse<std::vector<Mod>>>> CurseForge::search(ModSearchParameters search_params) const {
    auto span = operation_span("search", {argument("search_params", search_params)});
    auto body = [this](ModSearchParameters params) -> rt::Task<Result<CurseForgeResponse<std::vector<Mod>>>> {
        if (params.query.category_ids && params.query.category_ids->size() > platforms::curseforge::kMaxSearchCategories)
            co_return Error::msg("Cannot search for more than 10 categories at once");
        CO_TRY(auto query, params.query.into_query_parameters());
        CO_TRY(auto target, url("mods/search", query));
        auto request = net::HttpRequest::get(std::move(target));
        co_return co_await send<CurseForgeResponse<std::vector<Mod>>>(std::move(request), "curseforge::search");
    };
    co_return co_await log::in_span(std::move(span), body(std::move(search_params)));
}

rt::Task<Result<CurseForgeResponse<Mod>>> CurseForge::get_mod(ModParameters mod_parameters) const {
    auto span = operation_span("get_mod", {argument("mod_parameters", mod_parameters)});
    auto body = [this](ModParameters params) -> rt::Task<Result<CurseForgeResponse<Mod>>> {
        CO_TRY(auto target, url("mods/" + std::to_string(params.mod_id)));
        auto request = net::HttpRequest::get(std::move(target));
        co_return co_await send<CurseForgeResponse<Mod>>(std::move(request), "curseforge::get_mod");
    };
    co_return co_await log::in_span(std::move(span), body(mod_parameters));
}

rt::Task<Result<CurseForgeResponse<std::vector<Mod>>>> CurseForge::get_mods(ModsParameters mod_parameters) const {
    auto span = operation_span("get_mods", {argument("mod_parameters", mod_parameters)});
    auto body = [this](ModsParameters params) -> rt::Task<Result<CurseForgeResponse<std::vector<Mod>>>> {
        if (params.body.mod_ids.empty()) {
            CurseForgeResponse<std::vector<Mod>> none;
            co_return none;
        }
        CO_TRY(auto target, url("mods"));
        auto request = net::HttpRequest::post(std::move(target), serde::to_string(params.body));
        co_return co_await send<CurseForgeResponse<std::vector<Mod>>>(std::move(request), "curseforge::get_mods");
    };
    co_return co_await log::in_span(std::move(span), body(std::move(mod_parameters)));
}

namespace {
struct FingerprintsBody {
    std::vector<std::uint32_t> fingerprints;
};
BOOST_DESCRIBE_STRUCT(FingerprintsBody, (), (fingerprints))
}  // namespace

rt::Task<Result<CurseForgeResponse<FingerprintsMatchesResult>>> CurseForge::get_fingerprints(
    std::vector<std::uint32_t> hashes) const {
    auto span = operation_span("get_fingerprints", {argument("hashes", hashes)});
    auto body = [this](std::vector<std::uint32_t> hashes) -> rt::Task<Result<CurseForgeResponse<FingerprintsMatchesResult>>> {
        CO_TRY(auto target, url("fingerprints"));
        const FingerprintsBody fingerprints{std::move(hashes)};
        auto request = net::HttpRequest::post(std::move(target), serde::to_string(fingerprints));
        co_return co_await send<CurseForgeResponse<FingerprintsMatchesResult>>(std::move(request),
                                                                               "curseforge::get_fingerprints");
    };
    co_return co_await log::in_span(std::move(span), body(std::move(hashes)));
}

rt::Task<Result<CurseForgeResponse<std::string>>> CurseForge::get_mod_description(
    ModDescriptionParameters mod_parameters) const {
    auto span = operation_span("get_mod_description", {argument("mod_parameters", mod_parameters)});
    auto body = [this](ModDescriptionParameters params) -> rt::Task<Result<CurseForgeResponse<std::string>>> {
        CO_TRY(auto target, url("mods/" + std::to_string(params.mod_id) + "/description"));
        auto request = net::HttpRequest::get(std::move(target));
        co_return co_await send<CurseForgeResponse<std::string>>(std::move(request), "curseforge::get_mod_description");
    };
    co_return co_await log::in_span(std::move(span), body(mod_parameters));
}

rt::Task<Result<CurseForgeResponse<File>>> CurseForge::get_mod_file(ModFileParameters mod_parameters) const {
    auto span = operation_span("get_mod_file", {argument("mod_parameters", mod_parameters)});
    auto body = [this](ModFileParameters params) -> rt::Task<Result<CurseForgeResponse<File>>> {
        CO_TRY(auto target,
               url("mods/" + std::to_string(params.mod_id) + "/files/" + std::to_string(params.file_id)));
        auto request = net::HttpRequest::get(std::move(target));
        co_return co_await send<CurseForgeResponse<File>>(std::move(request), "curseforge::get_mod_file");
    };
    co_return co_await log::in_span(std::move(span), body(mod_parameters));
}

rt::Task<Result<CurseForgeResponse<std::vector<File>>>> CurseForge::get_mod_files(
    ModFilesParameters mod_parameters) const {
    auto span = operation_span("get_mod_files", {argument("mod_parameters", mod_parameters)});
    auto body = [this](ModFilesParameters params) -> rt::Task<Result<CurseForgeResponse<std::vector<File>>>> {
        CO_TRY(auto query, params.query.into_query_parameters());
        CO_TRY(auto target, url("mods/" + std::to_string(params.mod_id) + "/files", query));
        auto request = net::HttpRequest::get(std::move(target));
        co_return co_await send<CurseForgeResponse<std::vector<File>>>(std::move(request), "curseforge::get_mod_files");
    };
    co_return co_await log::in_span(std::move(span), body(std::move(mod_parameters)));
}

rt::Task<Result<CurseForgeResponse<std::vector<File>>>> CurseForge::get_files(FilesParameters mod_parameters) const {
    auto span = operation_span("get_files", {argument("mod_parameters", mod_parameters)});
    auto body = [this](FilesParameters params) -> rt::Task<Result<CurseForgeResponse<std::vector<File>>>> {
        CO_TRY(auto target, url("mods/files"));
        auto request = net::HttpRequest::post(std::move(target), serde::to_string(params.body));
        co_return co_await send<CurseForgeResponse<std::vector<File>>>(std::move(request), "curseforge::get_files");
    };
    co_return co_await log::in_span(std::move(span), body(std::move(mod_parameters)));
}

rt::Task<Result<CurseForgeResponse<std::string>>> CurseForge::get_mod_file_changelog(
    ModFileChangelogParameters mod_parameters) const {
    auto span = operation_span("get_mod_file_changelog", {argument("mod_parameters", mod_parameters)});
    auto body = [this](ModFileChangelogParameters params) -> rt::Task<Result<CurseForgeResponse<std::string>>> {
        CO_TRY(auto target, url("mods/" + std::to_string(params.mod_id) + "/files/" + std::to_string(params.file_id) +
                                "/changelog"));
        auto request = net::HttpRequest::get(std::move(target));
        co_return co_await send<CurseForgeResponse<std::string>>(std::move(request), "curseforge::get_mod_file_changelog");
    };
    co_return co_await log::in_span(std::move(span), body(mod_parameters));
}

}  // namespace tarnel::modplatforms::curseforge
