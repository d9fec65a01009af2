#pragma once
// The client of the CurseForge API (version 1) for the game (id 432). Each
// operation sends one request below the base address, decodes the answer's
// envelope (`data` and an optional `pagination`) and returns it, or an error
// chain: a 400 to 599 status or an answer that does not decode is a
// RequestError naming the URL (a malformed answer is also reported under
// "curseforge::<operation>"). Nothing is retried, paged or cached here; the
// client's own layers add the API key for the CurseForge host and may answer a
// GET from the response cache.

#include <cstdint>
#include <string>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_platforms/curseforge/Filters.hpp"
#include "tarnel_platforms/curseforge/Records.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::modplatforms::curseforge {

using platforms::curseforge::Category;
using platforms::curseforge::CurseForgeResponse;
using platforms::curseforge::File;
using platforms::curseforge::FilesParametersBody;
using platforms::curseforge::FingerprintsMatchesResult;
using platforms::curseforge::Mod;
using platforms::curseforge::ModFilesParametersQuery;
using platforms::curseforge::ModSearchParameters;
using platforms::curseforge::ModsParametersBody;

struct ModParameters {
    std::int32_t mod_id = 0;
};
BOOST_DESCRIBE_STRUCT(ModParameters, (), (mod_id))

struct ModsParameters {
    ModsParametersBody body;
};
BOOST_DESCRIBE_STRUCT(ModsParameters, (), (body))

struct ModDescriptionParameters {
    std::int32_t mod_id = 0;
};
BOOST_DESCRIBE_STRUCT(ModDescriptionParameters, (), (mod_id))

struct ModFileParameters {
    std::int32_t mod_id = 0;
    std::int32_t file_id = 0;
};
BOOST_DESCRIBE_STRUCT(ModFileParameters, (), (mod_id, file_id))

struct ModFilesParameters {
    std::int32_t mod_id = 0;
    ModFilesParametersQuery query;
};
BOOST_DESCRIBE_STRUCT(ModFilesParameters, (), (mod_id, query))

struct FilesParameters {
    FilesParametersBody body;
};
BOOST_DESCRIBE_STRUCT(FilesParameters, (), (body))

struct ModFileChangelogParameters {
    std::int32_t mod_id = 0;
    std::int32_t file_id = 0;
};
BOOST_DESCRIBE_STRUCT(ModFileChangelogParameters, (), (mod_id, file_id))

class CurseForge {
public:
    // `base_url`: an absolute address whose path ends with "/" (CURSEFORGE_API_BASE).
    static Result<CurseForge> create(net::HttpClient http_client, std::string base_url);

    rt::Task<Result<CurseForgeResponse<std::vector<Category>>>> get_categories() const;
    // More than 10 category ids fail before anything is sent.
    rt::Task<Result<CurseForgeResponse<std::vector<Mod>>>> search(ModSearchParameters search_params) const;
    rt::Task<Result<CurseForgeResponse<Mod>>> get_mod(ModParameters mod_parameters) const;
    // An empty id list answers an empty list without a request.
    rt::Task<Result<CurseForgeResponse<std::vector<Mod>>>> get_mods(ModsParameters mod_parameters) const;
    rt::Task<Result<CurseForgeResponse<FingerprintsMatchesResult>>> get_fingerprints(
        std::vector<std::uint32_t> hashes) const;
    rt::Task<Result<CurseForgeResponse<std::string>>> get_mod_description(
        ModDescriptionParameters mod_parameters) const;
    rt::Task<Result<CurseForgeResponse<File>>> get_mod_file(ModFileParameters mod_parameters) const;
    rt::Task<Result<CurseForgeResponse<std::vector<File>>>> get_mod_files(ModFilesParameters mod_parameters) const;
    rt::Task<Result<CurseForgeResponse<std::vector<File>>>> get_files(FilesParameters mod_parameters) const;
    rt::Task<Result<CurseForgeResponse<std::string>>> get_mod_file_changelog(
        ModFileChangelogParameters mod_parameters) const;

    const std::string& base_url() const { return base_url_; }

private:
    CurseForge(net::HttpClient http_client, std::string base_url)
        : http_client_(std::move(http_client)), base_url_(std::move(base_url)) {}

    // `path` resolved below the base address, with `query` (none when empty).
    Result<std::string> url(const std::string& path, const std::string& query = {}) const;
    template <class T>
    rt::Task<Result<T>> send(net::HttpRequest request, const char* context) const;

    net::HttpClient http_client_;
    std::string base_url_;
};

}  // namespace tarnel::modplatforms::curseforge
