#pragma once
// A resolved version description turned into plain lists: the files to
// download (libraries, client jar, asset objects), the class path, the default
// JVM arguments, and the rule evaluator that decides whether a library or a
// launch argument applies on this system. Pure computations.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelmora/minecraft/VersionInfo.hpp"
#include "platform/HostOs.hpp"
#include "tarnel_app/domain/java/Java.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/download/Downloadable.hpp"

namespace tarnel::minecraft {

// What rules are evaluated against.
struct RuleContext {
    // The rule and natives member of the system and the Java runtime's
    // architecture (os_member_for).
    pelmora::Os os = pelmora::Os::Osx;
    // The operating system's version text; nullopt when it cannot be read.
    std::optional<std::string> os_version;
};

// The member a Java runtime of `arch` matches on `system`: on macOS
// "osx-arm64" for Arm64 and "osx" for every other architecture; on Linux
// "linux-arm64", "linux-arm32", and "linux" for both x86 architectures.
pelmora::Os os_member_for(platform::OsFamily system, domain::java::JavaArch arch);
// The same on the system the service runs on.
pelmora::Os os_member_for(domain::java::JavaArch arch);
// The member the class path looks a library's natives up by: the system's
// plain one ("osx" on macOS whatever the architecture).
pelmora::Os class_path_member(pelmora::Os os);
// macOS members: the game's window needs the process's first thread there.
bool is_macos_member(pelmora::Os os);

// The context of a launch with a Java runtime of `arch` on this system: its
// member and the system's version text (read once per process).
RuleContext rule_context_for(domain::java::JavaArch arch);

// A rule with a version condition matches nothing when the system version is unknown.
bool is_rule_allowed(const pelmora::Rule& rule, const RuleContext& ctx);
bool is_rule_allowed(const pelmora::Rule& rule, domain::java::JavaArch arch);
// A library's rule list: absent applies; otherwise a fold that starts false.
bool rules_apply(const std::optional<std::vector<pelmora::Rule>>& rules, const RuleContext& ctx);

// The downloads of the applying libraries, in order: main file, native
// classifier, maven coordinate file. A target path already listed is not
// listed again (the first entry wins). Library paths that would leave the
// libraries folder are skipped with a warning.
std::vector<net::Downloadable> libraries_into_vec_downloadable(const std::vector<pelmora::Library>& libraries,
                                                               const std::filesystem::path& libraries_dir,
                                                               const RuleContext& ctx);
std::vector<net::Downloadable> libraries_into_vec_downloadable(const std::vector<pelmora::Library>& libraries,
                                                               const std::filesystem::path& libraries_dir,
                                                               domain::java::JavaArch arch);

// The game client jar of `version_id` under the runtime's libraries folder.
net::Downloadable version_download_into_downloadable(pelmora::Download download, std::string_view version_id,
                                                     const std::filesystem::path& runtime_root);

// One download per asset object from `asset_host` (ends with "/"), in the
// index's order; objects whose hash is not a plain digest are skipped with a
// warning, and objects sharing a hash are listed once.
std::vector<net::Downloadable> assets_index_into_vec_downloadable(const pelmora::AssetsIndex& index,
                                                                  const std::filesystem::path& assets_dir,
                                                                  std::string_view asset_host);
// The same downloads, appended to `out`.
void append_asset_downloads(std::vector<net::Downloadable>& out, const pelmora::AssetsIndex& index,
                            const std::filesystem::path& assets_dir, std::string_view asset_host);

enum class ClassPathOnly { No, Yes };

// The class-path entries of the applying libraries, LWJGL group first: one
// per package:artifact:classifier, the newest version winning at the first
// position of its key. With ClassPathOnly::Yes, libraries kept off the class
// path are left out.
std::vector<std::string> chain_lwjgl_libs_with_base_libs(const std::vector<pelmora::Library>& libraries,
                                                         const std::vector<pelmora::Library>& lwjgl_libraries,
                                                         const RuleContext& ctx,
                                                         const std::filesystem::path& libraries_dir,
                                                         ClassPathOnly only);
std::vector<std::string> chain_lwjgl_libs_with_base_libs(const std::vector<pelmora::Library>& libraries,
                                                         const std::vector<pelmora::Library>& lwjgl_libraries,
                                                         domain::java::JavaArch arch,
                                                         const std::filesystem::path& libraries_dir,
                                                         ClassPathOnly only);

// The JVM arguments of a version description without its own list; fresh on each call.
std::vector<pelmora::Argument> get_default_jvm_args();

// True for a relative path without `..` components (stays inside the folder it joins).
bool is_contained_relative(std::string_view path);
// True for one path component: not empty, not `.` or `..`, without `/`, `\` or NUL.
bool is_safe_file_name(std::string_view name);
// Refuses a version whose names that become file or folder names (`id`,
// `inheritsFrom`, the asset index id, the client logging file id) could leave
// their folder.
Result<void> check_version_path_names(const pelmora::VersionInfo& version);

// A natives classifier with "${arch}" read as "64".
std::string replace_arch(std::string_view classifier);

// Drops every entry whose target path an earlier entry already has.
void dedup_by_path(std::vector<net::Downloadable>& list);

// A path as the text of a class path or a launch argument: its bytes, ill-formed UTF-8 replaced.
std::string path_text(const std::filesystem::path& p);

}  // namespace tarnel::minecraft
