#pragma once
// The CurseForge reads the UI makes in the platform's own terms: one request
// each through the manager's CurseForge client (NotAvailableError without
// one), answered as the platform sent it, except that the HTML texts (a mod's
// description, a file's changelog) come back sanitised.

#include <string>
#include <vector>

#include "tarnel_app/managers/modplatforms/ModplatformsManager.hpp"
#include "tarnel_app/managers/modplatforms/curseforge/CurseForge.hpp"

namespace tarnel::modplatforms {

template <class T>
using CurseForgeAnswer = rt::Task<Result<curseforge::CurseForgeResponse<T>>>;

CurseForgeAnswer<std::vector<curseforge::Mod>> curseforge_search(ModplatformsManagerRef self,
                                                                 curseforge::ModSearchParameters params);
CurseForgeAnswer<curseforge::Mod> curseforge_get_mod(ModplatformsManagerRef self, curseforge::ModParameters params);
CurseForgeAnswer<std::vector<curseforge::Mod>> curseforge_get_mods(ModplatformsManagerRef self,
                                                                   curseforge::ModsParameters params);
CurseForgeAnswer<std::string> curseforge_get_mod_description(ModplatformsManagerRef self,
                                                             curseforge::ModDescriptionParameters params);
CurseForgeAnswer<curseforge::File> curseforge_get_mod_file(ModplatformsManagerRef self,
                                                           curseforge::ModFileParameters params);
CurseForgeAnswer<std::vector<curseforge::File>> curseforge_get_mod_files(ModplatformsManagerRef self,
                                                                         curseforge::ModFilesParameters params);
CurseForgeAnswer<std::vector<curseforge::File>> curseforge_get_files(ModplatformsManagerRef self,
                                                                     curseforge::FilesParameters params);
CurseForgeAnswer<std::string> curseforge_get_mod_file_changelog(ModplatformsManagerRef self,
                                                                curseforge::ModFileChangelogParameters params);

}  // namespace tarnel::modplatforms
