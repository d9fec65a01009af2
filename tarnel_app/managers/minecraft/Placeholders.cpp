/*
 * Turns one launch argument template into its final text. ArgSubstitution holds the launch's
 * values and a compiled RE2 pattern; a call scans the text from left to right, looks up each name
 * it finds and puts the value in its place. The output grows in a separate string, so a
 * substituted value is not searched for placeholders itself. Unescaping comes last, over the
 * joined result.
 */
#include "tarnel_app/managers/minecraft/Placeholders.hpp"

#include <array>

#include <re2/re2.h>

#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Replace.hpp"

namespace tarnel::minecraft {
namespace {

constexpr const char* kPlaceholdersLog = "tarnel_app::managers::minecraft::minecraft";

// Indexed by the enumerator's number in both directions, so the order must match ArgPlaceholder:
// entry 2, "game_directory", is GameDirectory.
constexpr std::array<std::string_view, 18> kNames = {
    "auth_player_name", "version_name",     "game_directory",   "assets_root",         "game_assets",
    "assets_index_name", "auth_uuid",       "auth_access_token", "auth_session",       "user_type",
    "version_type",     "user_properties",  "classpath",        "natives_directory",   "launcher_name",
    "launcher_version", "classpath_separator", "library_directory",
};

// A flag, white space and a placeholder inside one text; or a placeholder alone.
// The white-space class is Unicode White_Space.
constexpr const char* kPattern =
    R"(--(?P<arg>[^\t-\r\x{85}\p{Z}]+)[\t-\r\x{85}\p{Z}]+\$\{(?P<value>[^}]+)\}|(\$\{(?P<standalone>[^}]+)\}))";

}  // namespace

std::string_view placeholder_name(ArgPlaceholder p) { return kNames[static_cast<std::size_t>(p)]; }

Result<ArgPlaceholder> arg_placeholder_try_from(std::string_view text) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == text) return static_cast<ArgPlaceholder>(i);
    return Error::msg("Unknown argument placeholder: " + std::string(text));
}

std::string replace_placeholder(const ReplacerArgs& args, ArgPlaceholder p) {
    switch (p) {
        case ArgPlaceholder::AuthPlayerName: return args.player_name;
        case ArgPlaceholder::VersionName: return args.version_name;
        case ArgPlaceholder::GameDirectory: return args.game_directory;
        case ArgPlaceholder::AssetsRoot: return args.assets_root;
        case ArgPlaceholder::GameAssets: return args.game_assets;
        case ArgPlaceholder::AssetsIndexName: return args.assets_index_name;
        case ArgPlaceholder::AuthUuid: return args.uuid;
        // Both names yield the plain token out of its Secret wrapper, so the result must not be
        // logged.
        case ArgPlaceholder::AuthAccessToken:
        case ArgPlaceholder::AuthSession: return args.access_token.expose();
        case ArgPlaceholder::UserType: return "msa";
        case ArgPlaceholder::VersionType: return args.version_type;
        case ArgPlaceholder::UserProperties: return "{}";
        case ArgPlaceholder::Classpath: return args.classpath;
        case ArgPlaceholder::NativesDirectory: return args.natives_directory;
        case ArgPlaceholder::LauncherName: return std::string(kLauncherName);
        case ArgPlaceholder::LauncherVersion: return std::string(kLauncherVersion);
        case ArgPlaceholder::ClasspathSeparator: return ":";
        case ArgPlaceholder::LibraryDirectory: return args.library_directory;
    }
    return {};
}

// The order matters where both escapes meet: \\" first becomes \", which the second pass leaves
// alone.
std::string unescape_argument(std::string_view text) {
    std::string out(text);
    out = text::replace_all(out, "\\\"", "\"");
    out = text::replace_all(out, "\\\\", "\\");
    return out;
}

ArgSubstitution::ArgSubstitution(ReplacerArgs args, std::string ignore_list_jar_id)
    : args_(std::move(args)),
      ignore_list_suffix_("," + ignore_list_jar_id + ".jar"),
      pattern_(std::make_unique<re2::RE2>(kPattern)) {}
// Defaulted here because unique_ptr needs the complete RE2 type to delete the pattern, and the
// header only declares it.
ArgSubstitution::~ArgSubstitution() = default;
ArgSubstitution::ArgSubstitution(ArgSubstitution&&) noexcept = default;
ArgSubstitution& ArgSubstitution::operator=(ArgSubstitution&&) noexcept = default;

std::string ArgSubstitution::operator()(std::string_view text) const {
    std::string input(text);
    // Added before the scan: with id "1.20.1", "-DignoreList=a.jar" becomes
    // "-DignoreList=a.jar,1.20.1.jar".
    if (input.starts_with("-DignoreList=")) input += ignore_list_suffix_;

    std::string out;
    out.reserve(input.size());
    const re2::StringPiece whole(input);
    re2::StringPiece groups[5];
    std::size_t pos = 0;
    // A match holds at least "${x}", so pos advances each time; "${}" does not match and stays as
    // written.
    while (pos < input.size() && pattern_->Match(whole, pos, input.size(), RE2::UNANCHORED, groups, 5)) {
        const auto start = static_cast<std::size_t>(groups[0].data() - input.data());
        out.append(input, pos, start - pos);
        // RE2 gives a group that took no part a null data pointer, which tells the alternatives
        // apart. In "--username ${auth_player_name}" groups 1 and 2 hold flag and name; in a lone
        // "${classpath}" group 4 holds the name.
        const bool flagged = groups[2].data() != nullptr;
        const std::string_view name = flagged ? groups[2] : groups[4];
        if (auto placeholder = arg_placeholder_try_from(name); placeholder.ok()) {
            // The match took in the flag, so it is written back, with one space for whatever white
            // space followed it.
            if (flagged) out.append("--").append(groups[1]).append(" ");
            out += replace_placeholder(args_, *placeholder);
        } else {
            TLOG_WARN(kPlaceholdersLog, "Failed to parse argument: {}", placeholder.error().display());
        }
        pos = start + groups[0].size();
    }
    out.append(input, pos);
    return unescape_argument(out);
}

}  // namespace tarnel::minecraft
