/*
 * Forwards CurseForge queries to the client that the manager holds. Each function is a coroutine
 * that first asks self for the client, ends early with that error if there is none, then builds
 * the request task and awaits it. Six of them hand the client's Result back untouched, success or
 * failure, while the description and changelog reads open it to clean the HTML. The arguments are
 * taken by value, so they live in the coroutine frame across the suspension.
 */
#include "tarnel_app/managers/modplatforms/CurseForgeReads.hpp"

#include <utility>

#include "tarnel_parsing/html/HtmlSanitizer.hpp"

namespace tarnel::modplatforms {

CurseForgeAnswer<std::vector<curseforge::Mod>> curseforge_search(ModplatformsManagerRef self,
                                                                 curseforge::ModSearchParameters params) {
    CO_TRY(auto client, self->curseforge_client());
    auto reading = client.get().search(std::move(params));
    co_return co_await std::move(reading);
}

CurseForgeAnswer<curseforge::Mod> curseforge_get_mod(ModplatformsManagerRef self, curseforge::ModParameters params) {
    CO_TRY(auto client, self->curseforge_client());
    // The client gets params without a move, and params stays in this frame until the await ends,
    // so it outlives the request.
    auto reading = client.get().get_mod(params);
    co_return co_await std::move(reading);
}

CurseForgeAnswer<std::vector<curseforge::Mod>> curseforge_get_mods(ModplatformsManagerRef self,
                                                                   curseforge::ModsParameters params) {
    CO_TRY(auto client, self->curseforge_client());
    auto reading = client.get().get_mods(std::move(params));
    // The Result is returned whole, so a failed request reaches the caller with the client's own
    // error.
    co_return co_await std::move(reading);
}

CurseForgeAnswer<std::string> curseforge_get_mod_description(ModplatformsManagerRef self,
                                                             curseforge::ModDescriptionParameters params) {
    CO_TRY(auto client, self->curseforge_client());
    auto reading = client.get().get_mod_description(params);
    // Unlike the plain reads, this one unwraps the answer because the text inside must change; a
    // failed request returns here, before the sanitiser runs.
    CO_TRY(auto answer, co_await std::move(reading));
    // Only data is replaced, so whatever else the response carries reaches the caller as received.
    answer.data = parsing::sanitize_html(answer.data);
    co_return answer;
}

CurseForgeAnswer<curseforge::File> curseforge_get_mod_file(ModplatformsManagerRef self,
                                                           curseforge::ModFileParameters params) {
    CO_TRY(auto client, self->curseforge_client());
    auto reading = client.get().get_mod_file(params);
    co_return co_await std::move(reading);
}

CurseForgeAnswer<std::vector<curseforge::File>> curseforge_get_mod_files(ModplatformsManagerRef self,
                                                                         curseforge::ModFilesParameters params) {
    CO_TRY(auto client, self->curseforge_client());
    auto reading = client.get().get_mod_files(std::move(params));
    co_return co_await std::move(reading);
}

CurseForgeAnswer<std::vector<curseforge::File>> curseforge_get_files(ModplatformsManagerRef self,
                                                                     curseforge::FilesParameters params) {
    CO_TRY(auto client, self->curseforge_client());
    auto reading = client.get().get_files(std::move(params));
    co_return co_await std::move(reading);
}

CurseForgeAnswer<std::string> curseforge_get_mod_file_changelog(ModplatformsManagerRef self,
                                                                curseforge::ModFileChangelogParameters params) {
    CO_TRY(auto client, self->curseforge_client());
    auto reading = client.get().get_mod_file_changelog(params);
    CO_TRY(auto answer, co_await std::move(reading));
    // The changelog is platform HTML like the description and must pass through the sanitiser
    // before it is returned.
    answer.data = parsing::sanitize_html(answer.data);
    co_return answer;
}

}  // namespace tarnel::modplatforms
