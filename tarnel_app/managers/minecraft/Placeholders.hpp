#pragma once
// The "${name}" placeholders of launch arguments: the known names, their
// values for one launch, and the substitution of one argument text.

#include <memory>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Secret.hpp"

namespace re2 {
class RE2;
}

namespace tarnel::minecraft {

inline constexpr std::string_view kLauncherName = "Vexlar";
inline constexpr std::string_view kLauncherVersion = "2.0.40";

enum class ArgPlaceholder {
    AuthPlayerName,
    VersionName,
    GameDirectory,
    AssetsRoot,
    GameAssets,
    AssetsIndexName,
    AuthUuid,
    AuthAccessToken,
    AuthSession,
    UserType,
    VersionType,
    UserProperties,
    Classpath,
    NativesDirectory,
    LauncherName,
    LauncherVersion,
    ClasspathSeparator,
    LibraryDirectory,
};

// The placeholder's name as it stands between "${" and "}".
std::string_view placeholder_name(ArgPlaceholder p);
// Exact, case-sensitive; "Unknown argument placeholder: <text>" otherwise.
Result<ArgPlaceholder> arg_placeholder_try_from(std::string_view text);

// The values of one launch. Paths are already text (ill-formed UTF-8 replaced).
struct ReplacerArgs {
    std::string player_name;
    std::string version_name;  // inheritsFrom, else id
    std::string game_directory;
    std::string assets_root;
    std::string game_assets;
    std::string assets_index_name;
    std::string uuid;
    Secret<std::string> access_token;  // "offline" for an account without one
    std::string version_type;          // "release", "snapshot", "old_alpha", "old_beta"
    std::string classpath;
    std::string natives_directory;  // natives/<version id>
    std::string library_directory;
};

std::string replace_placeholder(const ReplacerArgs& args, ArgPlaceholder p);

// Substitutes the placeholders of argument texts for one launch; the pattern
// is compiled once. Never fails: an unknown placeholder is logged and removed
// (with its flag when it follows one).
class ArgSubstitution {
public:
    // `ignore_list_jar_id`: the id whose jar "-DignoreList=" arguments gain.
    ArgSubstitution(ReplacerArgs args, std::string ignore_list_jar_id);
    ~ArgSubstitution();
    ArgSubstitution(ArgSubstitution&&) noexcept;
    ArgSubstitution& operator=(ArgSubstitution&&) noexcept;

    std::string operator()(std::string_view text) const;

private:
    ReplacerArgs args_;
    std::string ignore_list_suffix_;
    std::unique_ptr<re2::RE2> pattern_;
};

// `\"` becomes `"`, then `\\` becomes `\`, over the whole text.
std::string unescape_argument(std::string_view text);

}  // namespace tarnel::minecraft
