#pragma once
// The game's command line: the arguments that follow the Java executable.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelmora/minecraft/VersionInfo.hpp"
#include "tarnel_app/domain/java/Java.hpp"
#include "tarnel_app/managers/account/AccountTypes.hpp"
#include "tarnel_app/managers/minecraft/Assets.hpp"
#include "tarnel_app/managers/minecraft/VersionRules.hpp"

namespace tarnel::minecraft {

struct WindowSize {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

// Heap limits, the logging configuration, the JVM arguments (the version's or
// the defaults), the extra Java arguments, the main class, the game arguments
// and the window size, with every known placeholder replaced. Rules are
// evaluated for `java`'s architecture on this system; "-XstartOnFirstThread"
// for a version that needs LWJGL 3 is added on macOS only. Never fails; logs
// nothing but unknown placeholders (never a value).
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
                                                  std::uint16_t min_memory_mb);
// The same with the rules evaluated against `rules` (the system and the
// Java runtime's architecture).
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
                                                  std::uint16_t min_memory_mb);

// Splits user-typed Java arguments into words: blanks (Unicode white space)
// separate words outside double quotes; quotes are dropped; `\\` and `\"`
// give the second character; other backslashes stay. No empty words.
std::vector<std::string> parse_extra_java_args(std::string_view text);

}  // namespace tarnel::minecraft
