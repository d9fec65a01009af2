#pragma once
// A resolved version description turned into plain lists: the files to
// download (libraries, client jar, asset objects), and the rule evaluator that
// decides whether a library applies on this system. Pure computations.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelmora/minecraft/VersionInfo.hpp"
#include "tarnel_net/download/Downloadable.hpp"

namespace tarnel::domain::minecraft {

// What rules are evaluated against.
struct RuleContext {
    // The natives / rule member of this system: on macOS "osx-arm64" for an
    // Arm64 Java runtime, "osx" for every other.
    pelmora::Os os = pelmora::Os::Osx;
    // The operating system's version text; nullopt when it cannot be read.
    std::optional<std::string> os_version;
};

// The member a Java runtime of this architecture matches.
pelmora::Os os_member_for(bool arm64_java);

bool is_rule_allowed(const pelmora::Rule& rule, const RuleContext& ctx);
// A library's rule list: absent applies; otherwise a fold that starts false.
bool rules_apply(const std::optional<std::vector<pelmora::Rule>>& rules, const RuleContext& ctx);

// The downloads of the applying libraries, in order: main file, native
// classifier, maven coordinate file. Library paths that would leave the
// libraries folder are skipped with a warning.
std::vector<net::Downloadable> libraries_into_vec_downloadable(const std::vector<pelmora::Library>& libraries,
                                                               const std::filesystem::path& libraries_dir,
                                                               const RuleContext& ctx);

// The game client jar of `version_id` under the runtime's libraries folder.
net::Downloadable version_download_into_downloadable(pelmora::Download download, std::string_view version_id,
                                                     const std::filesystem::path& runtime_root);

// One download per asset object from `asset_host` (ends with "/"), in the
// index's order; objects whose hash is not a plain digest are skipped with a warning.
std::vector<net::Downloadable> assets_index_into_vec_downloadable(pelmora::AssetsIndex index,
                                                                  const std::filesystem::path& assets_dir,
                                                                  std::string_view asset_host);

// True for a relative path without `..` components (stays inside the folder it joins).
bool is_contained_relative(std::string_view path);

}  // namespace tarnel::domain::minecraft
