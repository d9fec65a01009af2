/*
 * Builds the argument list that starts the game: memory flags, logging, JVM arguments, the user's
 * extra ones, the main class, then the game's arguments. Placeholder values are collected first
 * and handed to one substitution object, through which the version's JVM and game arguments pass.
 * Versions with structured arguments and those with a single argument string are brought to the
 * same two lists before expansion. The order of the steps is the order of the command, so moving
 * one changes its meaning.
 */
#include "tarnel_app/managers/minecraft/Command.hpp"

#include <algorithm>

#include "tarnel_app/managers/minecraft/Placeholders.hpp"
#include "tarnel_app/managers/minecraft/VersionRules.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"

namespace tarnel::minecraft {
namespace {

using pelmora::Argument;
using pelmora::ArgumentKind;
using pelmora::ArgumentValueKind;

std::string_view version_type_text(pelmora::VersionType t) {
    switch (t) {
        case pelmora::VersionType::Release: return "release";
        case pelmora::VersionType::Snapshot: return "snapshot";
        case pelmora::VersionType::OldAlpha: return "old_alpha";
        case pelmora::VersionType::OldBeta: return "old_beta";
    }
    // Reached only by a value outside the enumerators.
    return "release";
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point at `i` and its length in bytes; an ill-formed byte stands for itself.
std::pair<char32_t, std::size_t> next_char(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The leading bits give the length: 0xC3 is 110xxxxx, so 2. Continuation bytes and impossible
    // lead bytes give 0 and are reported as U+FFFD with length 1. A stray 0xA0 byte is thus not
    // taken for a no-break space.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len <= 1 || i + len > s.size()) return {len == 1 ? b : 0xFFFD, 1};
    // The mask drops the length bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. For E3 80 80 the
    // value starts at 3, becomes 0xC0, then 0x3000, which is the ideographic space.
    char32_t c = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        const auto cont = static_cast<unsigned char>(s[i + k]);
        // Only one byte is consumed, so the byte that broke the sequence is read again on its own.
        if ((cont & 0xC0) != 0x80) return {0xFFFD, 1};
        c = (c << 6) | (cont & 0x3F);
    }
    return {c, len};
}

// Matches the flag and its placeholder separately, because they are usually two arguments;
// dropping only one would leave the other stray.
bool drops_for_resources(const std::string& text) {
    return text.starts_with("--assetsDir") || text.starts_with("${game_assets}");
}

// Matches the text before substitution, hence the `${...}` forms. Arguments with rules are not
// filtered.
bool filtered_game_argument(const Argument& arg) {
    const auto* text = arg.get_if<ArgumentKind::Normal>();
    if (!text) return false;
    for (std::string_view prefix : {"--clientId", "--xuid", "${auth_xuid}", "${clientid}"})
        if (text->starts_with(prefix)) return true;
    return false;
}

}  // namespace

// Splits the user's text into words, with double quotes keeping spaces together and being dropped
// themselves: `-Da="b c" -Xx` gives `-Da=b c` and `-Xx`. A quote may open in the middle of a word,
// and one left open runs to the end of the text.
std::vector<std::string> parse_extra_java_args(std::string_view text) {
    std::vector<std::string> out;
    std::string word;
    bool quoted = false;
    auto emit = [&] {
        // Runs of spaces yield no empty words, and neither does `""`. The clear is needed because
        // a moved-from string has an unspecified value.
        if (!word.empty()) out.push_back(std::move(word));
        word.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            quoted = !quoted;
            ++i;
        } else if (c == '\\') {
            // A backslash escapes only a backslash or a quote, inside quotes or out. Before other
            // characters it is kept, so `C:\dir` comes through unchanged.
            if (i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
                word += text[i + 1];
                i += 2;
            } else {
                word += '\\';
                ++i;
            }
        } else {
            // Works on whole code points, so that multi-byte spaces split words and other
            // multi-byte characters are copied intact.
            auto [cp, len] = next_char(text, i);
            if (!quoted && is_unicode_space(cp))
                emit();
            else
                word.append(text.substr(i, len));
            i += len;
        }
    }
    // The last word has no space after it to trigger this.
    emit();
    return out;
}

std::vector<std::string> generate_startup_command(const assets::AssetsDir& assets_dir,
                                                  const domain::java::JavaComponent& java,
                                                  const account::FullAccount& account,
                                                  const pelmora::VersionInfo& version,
                                                  const std::filesystem::path& instance_path,
                                                  std::string_view extra_java_args,
                                                  const std::filesystem::path& runtime_path,
                                                  const pelmora::LibraryGroup& lwjgl,
                                                  std::optional<WindowSize> window_size,
                                                  std::uint16_t max_memory_mb,
                                                  std::uint16_t min_memory_mb) {
    // The rules are judged for the architecture of the chosen Java, which decides the libraries
    // and arguments that apply.
    return generate_startup_command(assets_dir, rule_context_for(java.arch), account, version,
                                    instance_path, extra_java_args, runtime_path, lwjgl, window_size, max_memory_mb,
                                    min_memory_mb);
}

// Returns the arguments only; the Java executable is not among them. The rules come in ready made,
// so the result depends on the given context, not on a Java component.
std::vector<std::string> generate_startup_command(const assets::AssetsDir& assets_dir,
                                                  const RuleContext& rules,
                                                  const account::FullAccount& account,
                                                  const pelmora::VersionInfo& version,
                                                  const std::filesystem::path& instance_path,
                                                  std::string_view extra_java_args,
                                                  const std::filesystem::path& runtime_path,
                                                  const pelmora::LibraryGroup& lwjgl,
                                                  std::optional<WindowSize> window_size,
                                                  std::uint16_t max_memory_mb,
                                                  std::uint16_t min_memory_mb) {
    namespace dm = ::tarnel::minecraft;
    const rt_path::RuntimePath runtime(runtime_path);
    const auto libraries = runtime.get_libraries();
    // A version that inherits from another uses the parent's client jar and name, while the
    // natives folder below still goes by the version's own id.
    const std::string& client_id = version.inheritsFrom ? *version.inheritsFrom : version.id;

    // Class path: the libraries, then the client jar.
    std::string classpath;
    // Each library brings its own trailing colon, so the jar appended after the loop needs no
    // separator: `a.jar:b.jar:client.jar`.
    for (auto& entry : dm::chain_lwjgl_libs_with_base_libs(version.libraries, lwjgl.libraries, rules,
                                                           libraries.to_path(), dm::ClassPathOnly::Yes))
        classpath.append(entry).append(":");
    classpath += path_text(libraries.get_mc_client(client_id));

    ReplacerArgs values;
    values.player_name = account.username;
    values.version_name = client_id;
    values.game_directory = path_text(instance_path / "instance");
    values.assets_root = path_text(runtime.get_assets().to_path());
    values.game_assets = path_text(assets_dir.to_path_buf());
    values.assets_index_name = version.assets;
    values.uuid = account.uuid;
    // An account without Microsoft data gets the word `offline` as its token.
    values.access_token = Secret<std::string>(account.microsoft ? account.microsoft->access_token.expose() : "offline");
    values.version_type = std::string(version_type_text(version.type));
    values.classpath = std::move(classpath);
    values.natives_directory = path_text(runtime.get_natives().get_versioned(version.id));
    values.library_directory = path_text(libraries.to_path());
    // Takes the values by move, so all of them must be set before this point.
    const ArgSubstitution substitute(std::move(values), client_id);

    std::vector<std::string> command;
    command.push_back("-Xmx" + std::to_string(max_memory_mb) + "m");
    command.push_back("-Xms" + std::to_string(min_memory_mb) + "m");

    if (version.logging)
        if (auto it = version.logging->find("client"); it != version.logging->end()) {
            std::string argument = it->second.argument;
            const std::string path = path_text(runtime.get_logging_configs().get_client_path(it->second.file.id));
            static constexpr std::string_view token = "${path}";
            // The search resumes after the inserted path, so a path that itself contains `${path}`
            // is not expanded again and the loop ends.
            for (auto pos = argument.find(token); pos != std::string::npos; pos = argument.find(token, pos + path.size()))
                argument.replace(pos, token.size(), path);
            command.push_back(std::move(argument));
        }

    std::vector<Argument> jvm, game;
    // With structured arguments, a missing JVM list falls back to the defaults, while a missing
    // game list stays empty.
    if (version.arguments) {
        if (auto it = version.arguments->find(pelmora::ArgumentType::Game); it != version.arguments->end())
            game = it->second;
        if (auto it = version.arguments->find(pelmora::ArgumentType::Jvm); it != version.arguments->end())
            jvm = it->second;
        else
            jvm = dm::get_default_jvm_args();
    } else {
        const std::string_view text = version.minecraftArguments ? std::string_view(*version.minecraftArguments) : "";
        for (std::size_t start = 0;;) {
            const auto space = text.find(' ', start);
            // At the last word `space` is npos; the count is then too large and substr cuts it to
            // the rest of the text.
            game.push_back(Argument::normal(std::string(text.substr(start, space - start))));
            if (space == std::string_view::npos) break;
            start = space + 1;
        }
        jvm = dm::get_default_jvm_args();
    }
    // Must come before the expansion, which replaces the placeholders this filter looks for.
    std::erase_if(game, filtered_game_argument);

    const bool resources = assets_dir.kind == assets::AssetsDirKind::Resources;
    // Appends a list to the command with placeholders filled in. An argument with rules is added
    // only if every rule allows it, so an empty rule list lets it through; its value may be one
    // word or several.
    auto expand = [&](const std::vector<Argument>& list) {
        for (const auto& arg : list) {
            if (const auto* text = arg.get_if<ArgumentKind::Normal>()) {
                // The `resources` layout puts the assets in the instance's own folder, so no
                // assets directory is passed. Only plain arguments are checked for this.
                if (resources && drops_for_resources(*text)) continue;
                command.push_back(substitute(*text));
                continue;
            }
            const auto& ruled = arg.get<ArgumentKind::Ruled>();
            const bool allowed = std::all_of(ruled.rules.begin(), ruled.rules.end(),
                                             [&](const pelmora::Rule& r) { return dm::is_rule_allowed(r, rules); });
            if (!allowed) continue;
            if (const auto* one = ruled.value.get_if<ArgumentValueKind::Single>())
                command.push_back(substitute(*one));
            else
                for (const auto& value : ruled.value.get<ArgumentValueKind::Many>()) command.push_back(substitute(value));
        }
    };

    expand(jvm);
    // Added as typed, without substitution, and after the version's JVM arguments.
    for (auto& word : parse_extra_java_args(extra_java_args)) command.push_back(std::move(word));

    const bool wants_first_thread =
        dm::is_macos_member(rules.os) && version.requires_ && std::any_of(version.requires_->begin(), version.requires_->end(),
                                         [](const pelmora::Dependency& d) { return d.uid == "org.lwjgl3"; });
    // Looks through everything gathered so far, the user's words included, so the flag is not
    // given twice.
    if (wants_first_thread && std::none_of(command.begin(), command.end(), [](const std::string& t) {
            return t.find("XstartOnFirstThread") != std::string::npos;
        }))
        command.push_back("-XstartOnFirstThread");

    // Java hands whatever follows the main class to the program, so JVM options must all be in the
    // list by now.
    command.push_back(version.mainClass);
    expand(game);

    // Without a size no flags are added. A size of 1280 by 720 gives `--width=1280` and
    // `--height=720` after the game's own arguments.
    if (window_size) {
        command.push_back("--width=" + std::to_string(window_size->width));
        command.push_back("--height=" + std::to_string(window_size->height));
    }
    return command;
}

}  // namespace tarnel::minecraft
