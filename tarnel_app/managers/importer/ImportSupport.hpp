#pragma once
// The steps the importers share: naming candidates, listing a scanned folder
// without following links, bounded reads of archive members, resolving files
// a source names inside its own folder, and the creation of the chosen
// candidate with the start of its preparation.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_app/managers/instance/creation/CreateInstance.hpp"
#include "tarnel_app/managers/importer/ImportTypes.hpp"

namespace tarnel::importer {

using instance::InstanceInitializer;
using instance::InstanceVersionSource;
using instance::StagedIcon;

// The log target of the importers.
inline constexpr std::string_view kImportLog = "tarnel_app::managers::instance::importer";

// Largest manifest, index or descriptor read from an archive or a folder.
inline constexpr std::size_t kMaxManifestBytes = 32u << 20;
// Largest icon read from an archive or a folder.
inline constexpr std::size_t kMaxIconBytes = 8u << 20;

// The last component of `path` as text, ill-formed UTF-8 replaced by U+FFFD.
std::string file_name_text(const std::filesystem::path& path);
// The text after the last dot of `name`'s last component; none without a dot,
// for a name whose only dot leads, or for ill-formed UTF-8.
std::optional<std::string> extension_of(std::string_view name);
// "icon." and the extension of `member` ("png" when it has none): the fixed
// name an imported icon gets, whatever the source called it.
std::string icon_file_name(std::string_view member);

enum class ListedKind { RegularFiles, Folders };
// The direct entries of `folder` of one kind, judged without following links
// (a link is never listed). None when the folder cannot be opened; an error
// when reading the next entry or an entry's type fails. Blocking.
Result<std::optional<std::vector<std::filesystem::path>>> list_folder(const std::filesystem::path& folder,
                                                                      ListedKind kind);
rt::Task<Result<std::optional<std::vector<std::filesystem::path>>>> list_folder_async(std::filesystem::path folder,
                                                                                      ListedKind kind);

// One member of a zip archive, read whole but never past `limit` bytes.
enum class MemberStatus { Read, NotAZip, Missing, Unreadable };
struct MemberRead {
    MemberStatus status = MemberStatus::Missing;
    std::string bytes;
};
// Streams the archive's members until the one named exactly `name` (a regular
// file). NotAZip: the file cannot be opened or does not read as a zip archive;
// Unreadable: the member's data fails to read or is longer than `limit`.
MemberRead read_zip_member(const std::filesystem::path& archive, std::string_view name, std::size_t limit);

// The file a descriptor's text names (relative to `folder`, or absolute), when
// it is a regular file that lies inside `folder` once every link on the way is
// resolved. A text with a ".." step is refused.
std::optional<std::filesystem::path> file_inside(const std::filesystem::path& folder, std::string_view text);
// The bytes of such a file as an icon named "icon.<ext>"; none when it is
// missing, outside `folder` or larger than kMaxIconBytes. Blocking.
std::optional<StagedIcon> icon_inside(const std::filesystem::path& folder, std::string_view text);

// "invalid importable instance index", with " <index>" for the importers that name it.
enum class IndexInError { Omitted, Named };
Error invalid_index(IndexInError form, std::uint32_t index);

// Everything an importer decided about the new instance.
struct ImportPlan {
    std::string name;
    InstanceVersionSource version;
    std::optional<StagedIcon> icon;
    std::optional<std::uint32_t> seconds_played;
    std::optional<std::chrono::system_clock::time_point> last_played;
    InstanceInitializer initializer;
    bool deep_check = true;
};
// The default group, the instance creation with the plan's initializer, then
// the preparation (no account): the visual task id of the preparation.
rt::Task<Result<VisualTaskId>> create_and_prepare(AppHandle app, ImportPlan plan);

// The game version a pack names, as a plain version source.
InstanceVersionSource plain_version(domain::StandardVersion version);

}  // namespace tarnel::importer
